/*
 * Provides two byte arrays for compound files, one in memory and one over a file handle, and reads
 * or replaces the whole content of any ILockBytes. ReadContent sizes its buffer from Stat and
 * reads the array in chunks of at most kChunk bytes. ReplaceContent checks whether the target
 * derives from WholeContent, as both classes here do, and if so asks it to swap its content in one
 * step. Any other ILockBytes is written in place, with its old bytes kept so they can be written
 * back on failure. FileLockBytes replaces a file by writing a temporary file beside it and
 * renaming that over the target, after which its handle refers to the new file.
 */
#include "lock_bytes.h"

#include <fcntl.h>
#include <platform/base/errors.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage_trace.h"

namespace vex::storage {
namespace {

// Largest piece read or written in one call (the calls count bytes in 32 bits).
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Keeps the low 16 bits of a Win32 code under the storage-facility prefix; for example,
// ERROR_ACCESS_DENIED (5) becomes 0x80030005, which is STG_E_ACCESSDENIED.
HRESULT StgError(DWORD error) {
    return static_cast<HRESULT>(0x80030000u | (error & 0xFFFF));
}
// Reads the calling thread's last error, so it must be called right after the failing call, before
// anything else can overwrite that error.
HRESULT StgError() {
    return StgError(GetLastError());
}

// Writes from offset 0 in chunks of at most kChunk bytes, and treats a short write as
// STG_E_WRITEFAULT. It never truncates, so a longer old content keeps its tail until SetSize is
// called.
HRESULT WriteContent(ILockBytes *target, const std::vector<BYTE> &bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto n = static_cast<ULONG>(std::min(kChunk, bytes.size() - at));
        ULARGE_INTEGER offset{};
        offset.QuadPart = at;
        ULONG written = 0;
        const HRESULT hr = target->WriteAt(offset, bytes.data() + at, n, &written);
        if (FAILED(hr)) return hr;
        if (written != n) return STG_E_WRITEFAULT;
        at += n;
    }
    return S_OK;
}

// Writes in place; on failure writes the old content back, which fits where it was.
HRESULT ReplaceInPlace(ILockBytes *target, const std::vector<BYTE> &bytes) {
    // The old content is read first so that there is something to write back; if this read fails,
    // nothing has been touched yet.
    std::vector<BYTE> old;
    HRESULT hr = ReadContent(target, old);
    if (FAILED(hr)) return hr;
    hr = WriteContent(target, bytes);
    // SetSize is called only when the length changes, which trims the old tail when the new
    // content is shorter.
    if (SUCCEEDED(hr) && bytes.size() != old.size()) {
        ULARGE_INTEGER size{};
        size.QuadPart = bytes.size();
        hr = target->SetSize(size);
    }
    if (SUCCEEDED(hr)) hr = target->Flush();
    // The old content is restored only when it can be written back; the results of the restoring
    // SetSize and Flush are ignored, and the caller sees the first failure.
    if (FAILED(hr) && SUCCEEDED(WriteContent(target, old))) {
        ULARGE_INTEGER size{};
        size.QuadPart = old.size();
        target->SetSize(size);
        target->Flush();
    }
    return hr;
}

// Our own byte arrays replace their content at once.
class WholeContent {
public:
    // Swaps the whole content in one step and leaves the old content as it was on failure;
    // ReplaceContent finds this method through dynamic_cast.
    virtual HRESULT Replace(const std::vector<BYTE> &bytes) = 0;

protected:
    // Protected and non-virtual, so objects are never deleted through this base.
    ~WholeContent() = default;
};

// Stat is shared by both arrays: it fills in only the type and the size from Size(), and never a
// name, whatever flag asks for.
class LockBytesBase : public vex::ComObject<ILockBytes>, public WholeContent {
public:
    HRESULT Stat(STATSTG *stat, DWORD flag) override {
        return Guarded(
            "ILockBytes::Stat",
            [&] {
                if (stat == nullptr) return STG_E_INVALIDPOINTER;
                *stat = {};
                stat->type = STGTY_LOCKBYTES;
                stat->cbSize.QuadPart = Size();
                return S_OK;
            },
            flag);
    }

protected:
    virtual ULONGLONG Size() = 0;
};

class MemoryLockBytes final : public LockBytesBase {
public:
    // Reading at or past the end succeeds with 0 bytes; otherwise it copies what is available. For
    // example, 10 bytes of data, offset 8 and size 5 give 2 bytes.
    HRESULT ReadAt(ULARGE_INTEGER offset, void *buffer, ULONG size, ULONG *read) override {
        return Guarded(
            "ILockBytes::ReadAt",
            [&] {
                if (read) *read = 0;
                if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
                ULONG n = 0;
                if (offset.QuadPart < data_.size())
                    n = static_cast<ULONG>(
                        std::min<ULONGLONG>(size, data_.size() - offset.QuadPart));
                if (n > 0) std::memcpy(buffer, data_.data() + offset.QuadPart, n);
                if (read) *read = n;
                return S_OK;
            },
            offset.QuadPart, size);
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void *buffer, ULONG size,
                    ULONG *written) override {
        return Guarded(
            "ILockBytes::WriteAt",
            [&] {
                if (written) *written = 0;
                if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
                if (size == 0) return S_OK;
                // The check is written as a subtraction so that offset + size cannot overflow;
                // writing past the end grows the vector, which zero-fills any gap between the old
                // end and offset.
                if (offset.QuadPart > data_.max_size() - size) return STG_E_MEDIUMFULL;
                if (offset.QuadPart + size > data_.size()) data_.resize(offset.QuadPart + size);
                std::memcpy(data_.data() + offset.QuadPart, buffer, size);
                if (written) *written = size;
                return S_OK;
            },
            offset.QuadPart, size);
    }
    HRESULT Flush() override {
        // Memory has nothing to flush.
        return Guarded("ILockBytes::Flush", [] { return S_OK; });
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        return Guarded(
            "ILockBytes::SetSize",
            [&] {
                // A size beyond what the vector can hold is refused with an error rather than
                // thrown; growing zero-fills the new bytes.
                if (size.QuadPart > data_.max_size()) return STG_E_MEDIUMFULL;
                data_.resize(size.QuadPart);
                return S_OK;
            },
            size.QuadPart);
    }
    HRESULT Replace(const std::vector<BYTE> &bytes) override {
        std::vector<BYTE> copy = bytes;  // may throw: the old content is still in place
        // The swap cannot throw, so the content changes completely or not at all.
        data_.swap(copy);
        return S_OK;
    }

private:
    ULONGLONG Size() override { return data_.size(); }
    std::vector<BYTE> data_;
};

// Returns the folder part of a path: "." for a bare name and "/" for a file at the root. For
// example, "/a/b.doc" gives "/a".
std::string ParentFolder(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class FileLockBytes final : public LockBytesBase {
public:
    // Takes ownership of file. path is kept for Replace, and shareMode lets the replacement file
    // be opened with the same sharing.
    FileLockBytes(HANDLE file, std::string path, DWORD shareMode)
        : file_(file), path_(std::move(path)), shareMode_(shareMode) {}
    ~FileLockBytes() override { CloseHandle(file_); }

    HRESULT ReadAt(ULARGE_INTEGER offset, void *buffer, ULONG size, ULONG *read) override {
        return Guarded(
            "ILockBytes::ReadAt",
            [&] {
                if (read) *read = 0;
                LARGE_INTEGER at{};
                at.QuadPart = static_cast<LONGLONG>(offset.QuadPart);
                DWORD n = 0;
                // Seeks, then reads; a read past the end returns fewer bytes, which ReadContent
                // treats as the end of the array.
                if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
                    !ReadFile(file_, buffer, size, &n, nullptr))
                    return STG_E_READFAULT;
                if (read) *read = n;
                return S_OK;
            },
            offset.QuadPart, size);
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void *buffer, ULONG size,
                    ULONG *written) override {
        return Guarded(
            "ILockBytes::WriteAt",
            [&] {
                if (written) *written = 0;
                LARGE_INTEGER at{};
                at.QuadPart = static_cast<LONGLONG>(offset.QuadPart);
                DWORD n = 0;
                // A full disk is reported separately as STG_E_MEDIUMFULL; any other failure
                // becomes STG_E_WRITEFAULT.
                if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
                    !WriteFile(file_, buffer, size, &n, nullptr))
                    return GetLastError() == static_cast<DWORD>(ERROR_DISK_FULL) ? STG_E_MEDIUMFULL
                                                                                 : STG_E_WRITEFAULT;
                if (written) *written = n;
                return S_OK;
            },
            offset.QuadPart, size);
    }
    HRESULT Flush() override {
        return Guarded("ILockBytes::Flush",
                       [&] { return FlushFileBuffers(file_) ? S_OK : StgError(); });
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        return Guarded(
            "ILockBytes::SetSize",
            [&] {
                LARGE_INTEGER at{};
                at.QuadPart = static_cast<LONGLONG>(size.QuadPart);
                // Setting the end of the file at the new pointer position both truncates and
                // extends the file.
                if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
                    return StgError();
                return S_OK;
            },
            size.QuadPart);
    }

    // Writes the new content to a file beside the old one (same owner and permissions, locked
    // like the old one), flushes it and renames it over the old file, which stays untouched
    // until then. A symbolic link is followed and stays a link. A file with several names, or
    // in a folder we may not write in, is written in place instead.
    HRESULT Replace(const std::vector<BYTE> &bytes) override {
        // Links are resolved first, so the rename replaces the real file and a symbolic link keeps
        // pointing at it.
        char *resolved = ::realpath(path_.c_str(), nullptr);
        if (resolved == nullptr) return StgError(Win32ErrorFromErrno(errno));
        const std::string target = resolved;
        std::free(resolved);
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0) return StgError(Win32ErrorFromErrno(errno));
        // A rename would give the new content to only one of the file's names, so a hard-linked
        // file is rewritten in place.
        if (st.st_nlink > 1) return ReplaceInPlace(this, bytes);

        // The counter is shared by all instances and threads; together with the process id it
        // keeps temporary names distinct within a process and across processes.
        static std::atomic<unsigned> counter{0};
        const std::string folder = ParentFolder(target);
        const std::string base = target.substr(target.find_last_of('/') + 1);
        std::string temp;
        HANDLE file = INVALID_HANDLE_VALUE;
        // Up to 100 names are tried. Only ERROR_FILE_EXISTS moves on to the next name, because
        // CREATE_NEW never opens an existing file.
        for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
            temp = folder + "/." + base + "." + std::to_string(::getpid()) + "." +
                   std::to_string(counter++) + ".tmp";
            const std::u16string wide = vex::Utf8ToUtf16(temp);
            // The temporary name must come back unchanged through the platform's path mapping;
            // otherwise CreateFile would open a different path.
            if (vex::MapPath(wide) != temp) return ReplaceInPlace(this, bytes);  // not mappable
            file = CreateFile(wide.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode_, nullptr,
                              CREATE_NEW, 0, nullptr);
            // When the folder does not allow creating a file, the content is written in place
            // instead, which needs only the file itself to be writable.
            if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
                return ReplaceInPlace(this, bytes);
            if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                return StgError();
        }
        if (file == INVALID_HANDLE_VALUE) return StgError();

        // Every failure after the temporary file exists closes and removes it, leaving the target
        // untouched.
        auto fail = [&](HRESULT hr) {
            CloseHandle(file);
            ::unlink(temp.c_str());
            return hr;
        };
        // Owner first: changing it may clear the set-id bits that chmod then restores.
        if (::chown(temp.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
            return fail(StgError(Win32ErrorFromErrno(errno)));
        // An EPERM from chown is tolerated, so a user who cannot give the file to its owner still
        // replaces it. The mask keeps the permission, set-id and sticky bits and drops the
        // file-type bits.
        if (::chmod(temp.c_str(), st.st_mode & 07777) != 0)
            return fail(StgError(Win32ErrorFromErrno(errno)));
        for (std::size_t at = 0; at < bytes.size();) {
            const auto n = static_cast<DWORD>(std::min(kChunk, bytes.size() - at));
            DWORD written = 0;
            if (!WriteFile(file, bytes.data() + at, n, &written, nullptr)) return fail(StgError());
            at += n;
        }
        // The content is flushed before the rename, so the new name never points at unwritten
        // data.
        if (!FlushFileBuffers(file)) return fail(StgError());
        // rename replaces the target atomically: readers see either the old file or the new one,
        // never a mix.
        if (::rename(temp.c_str(), target.c_str()) != 0)
            return fail(StgError(Win32ErrorFromErrno(errno)));
        // Make the new name durable too; the content already is.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Failing to open or sync the folder is ignored, because the content has already been
        // replaced.
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        // The old handle refers to the now-unlinked old file; from here on, reads and writes go to
        // the new one.
        CloseHandle(file_);
        file_ = file;
        return S_OK;
    }

private:
    // Returns 0 when the size cannot be read, so Stat then reports an empty array.
    ULONGLONG Size() override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
    }
    HANDLE file_;
    std::string path_;
    DWORD shareMode_;
};

}  // namespace

// Stat gives the expected length, which sizes the buffer up front. Reading stops at the first
// short read and the buffer is trimmed to what arrived: if Stat says 10 and ReadAt returns 6, out
// holds 6 bytes and the result is S_OK.
HRESULT ReadContent(ILockBytes *source, std::vector<BYTE> &out) {
    STATSTG stat{};
    HRESULT hr = source->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    out.resize(stat.cbSize.QuadPart);  // a size beyond memory throws, for the barrier
    std::size_t total = 0;
    while (total < out.size()) {
        const auto n = static_cast<ULONG>(std::min(kChunk, out.size() - total));
        ULARGE_INTEGER offset{};
        offset.QuadPart = total;
        ULONG read = 0;
        hr = source->ReadAt(offset, out.data() + total, n, &read);
        if (FAILED(hr)) return hr;
        total += read;
        if (read < n) break;  // the array is shorter than it said
    }
    out.resize(total);
    return S_OK;
}

// The byte arrays from this file are recognised through their WholeContent base; any other
// ILockBytes goes through ReplaceInPlace.
HRESULT ReplaceContent(ILockBytes *target, const std::vector<BYTE> &bytes) {
    if (auto *own = dynamic_cast<WholeContent *>(target)) return own->Replace(bytes);
    return ReplaceInPlace(target, bytes);
}

ILockBytes *NewFileLockBytes(HANDLE file, std::string path, DWORD shareMode) {
    return new FileLockBytes(file, std::move(path), shareMode);
}
ILockBytes *NewMemoryLockBytes() {
    return new MemoryLockBytes();
}

}  // namespace vex::storage
