#include "lock_bytes.h"

#include <platform/base/errors.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace vex::storage {
namespace {

HRESULT StgError() {
    return static_cast<HRESULT>(0x80030000u | (GetLastError() & 0xFFFF));
}

class LockBytesBase : public vex::ComObject<ILockBytes> {
public:
    HRESULT Stat(STATSTG *stat, DWORD) override {
        if (stat == nullptr) return STG_E_INVALIDPOINTER;
        *stat = {};
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = Size();
        return S_OK;
    }

protected:
    virtual ULONGLONG Size() = 0;
};

class MemoryLockBytes final : public LockBytesBase {
public:
    HRESULT ReadAt(ULARGE_INTEGER offset, void *buffer, ULONG size, ULONG *read) override {
        if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        if (offset.QuadPart < data_.size())
            n = static_cast<ULONG>(std::min<ULONGLONG>(size, data_.size() - offset.QuadPart));
        if (n > 0) std::memcpy(buffer, data_.data() + offset.QuadPart, n);
        if (read) *read = n;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void *buffer, ULONG size,
                    ULONG *written) override {
        if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
        if (offset.QuadPart + size > data_.size()) data_.resize(offset.QuadPart + size);
        if (size > 0) std::memcpy(data_.data() + offset.QuadPart, buffer, size);
        if (written) *written = size;
        return S_OK;
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        data_.resize(size.QuadPart);
        return S_OK;
    }

private:
    ULONGLONG Size() override { return data_.size(); }
    std::vector<BYTE> data_;
};

class FileLockBytes final : public LockBytesBase {
public:
    explicit FileLockBytes(HANDLE file) : file_(file) {}
    ~FileLockBytes() override { CloseHandle(file_); }
    HRESULT ReadAt(ULARGE_INTEGER offset, void *buffer, ULONG size, ULONG *read) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset.QuadPart);
        DWORD n = 0;
        if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
            !ReadFile(file_, buffer, size, &n, nullptr))
            return STG_E_READFAULT;
        if (read) *read = n;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void *buffer, ULONG size,
                    ULONG *written) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset.QuadPart);
        DWORD n = 0;
        if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
            !WriteFile(file_, buffer, size, &n, nullptr))
            return GetLastError() == static_cast<DWORD>(ERROR_DISK_FULL) ? STG_E_MEDIUMFULL
                                                                         : STG_E_WRITEFAULT;
        if (written) *written = n;
        return S_OK;
    }
    HRESULT Flush() override { return FlushFileBuffers(file_) ? S_OK : StgError(); }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(size.QuadPart);
        if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
            return StgError();
        return S_OK;
    }

private:
    ULONGLONG Size() override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
    }
    HANDLE file_;
};

}  // namespace

ILockBytes *NewFileLockBytes(HANDLE file) {
    return new FileLockBytes(file);
}
ILockBytes *NewMemoryLockBytes() {
    return new MemoryLockBytes();
}

}  // namespace vex::storage
