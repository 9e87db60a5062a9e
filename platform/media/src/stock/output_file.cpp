#include "output_file.h"

#include <fcntl.h>
#include <platform/base/errors.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/paths.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vex::media {
namespace {

HRESULT FromErrno(int error) {
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
}

}  // namespace

// Hands what was appended to the kernel for writing, a stretch at a time, and waits for it on
// its own thread; the first failure is kept for the writer.
class OutputFile::WriteBehind {
public:
    explicit WriteBehind(int fd) : fd_(fd), thread_([this] { Loop(); }) {}
    ~WriteBehind() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // The file holds data up to `end`.
    void Grown(LONGLONG end) {
        {
            std::lock_guard lock(mutex_);
            if (end <= end_) return;
            end_ = end;
            if (end_ - done_ < kWriteBehindStretch) return;
        }
        wake_.notify_one();
    }
    HRESULT Failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || end_ - done_ >= kWriteBehindStretch; });
            if (stop_) return;
            const LONGLONG from = done_;
            // Whole stretches only: the last, still growing one is left for later.
            const LONGLONG to = from + (end_ - from) / kWriteBehindStretch * kWriteBehindStretch;
            lock.unlock();
            const int result = ::sync_file_range(
                fd_, from, to - from,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            const int error = result == 0 ? 0 : errno;
            lock.lock();
            if (error == EINTR) continue;
            done_ = to;
            if (error == EIO || error == ENOSPC || error == EDQUOT) {
                failure_ = FromErrno(error);
                return;
            }
            // A file system that cannot do this leaves all of it to the flush at close.
            if (error != 0) return;
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Under mutex_:
    LONGLONG end_ = 0;
    LONGLONG done_ = 0;
    bool stop_ = false;
    HRESULT failure_ = S_OK;
    std::thread thread_;  // last: starts when everything else is ready
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    Close();
}

HRESULT OutputFile::Open(const std::u16string &name, bool empty) {
    Close();
    // The platform's open decides what may be opened and how it is shared; the descriptor is
    // for the data.
    const HANDLE handle =
        CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                   empty ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD mapError = 0;
    const auto path = MapPath(std::u16string_view(name), &mapError);
    if (!path) {
        CloseHandle(handle);
        return HRESULT_FROM_WIN32(mapError);
    }
    const int fd = ::open(path->c_str(), O_RDWR | O_CLOEXEC);
    struct stat opened {
    }, named{};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        const HRESULT hr = FromErrno(errno);
        if (fd >= 0) ::close(fd);
        CloseHandle(handle);
        return hr;
    }
    // Someone replaced the file between the two opens: not the one we hold.
    if (::stat(path->c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        ::close(fd);
        CloseHandle(handle);
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    }
    handle_ = handle;
    fd_ = fd;
    if (S_ISREG(opened.st_mode)) writeBehind_ = std::make_unique<WriteBehind>(fd_);
    return S_OK;
}

HRESULT OutputFile::WriteAt(LONGLONG offset, const void *data, std::size_t length) {
    if (fd_ < 0) return E_UNEXPECTED;
    if (writeBehind_)
        if (const HRESULT hr = writeBehind_->Failure(); FAILED(hr)) return hr;
    const auto *p = static_cast<const BYTE *>(data);
    LONGLONG at = offset;
    while (length > 0) {
        const ssize_t n = ::pwrite(fd_, p, length, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        if (n == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        p += n;
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    if (writeBehind_) writeBehind_->Grown(at);
    return S_OK;
}

HRESULT OutputFile::ReadAt(LONGLONG offset, void *data, std::size_t length, std::size_t *got) {
    *got = 0;
    if (fd_ < 0) return E_UNEXPECTED;
    auto *p = static_cast<BYTE *>(data);
    while (*got < length) {
        const ssize_t n =
            ::pread(fd_, p + *got, length - *got, offset + static_cast<LONGLONG>(*got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return S_OK;
}

HRESULT OutputFile::Size(LONGLONG *size) const {
    if (fd_ < 0) return E_UNEXPECTED;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return FromErrno(errno);
    *size = st.st_size;
    return S_OK;
}

HRESULT OutputFile::Truncate(LONGLONG size) {
    if (fd_ < 0) return E_UNEXPECTED;
    if (::ftruncate(fd_, size) != 0) return FromErrno(errno);
    return S_OK;
}

HRESULT OutputFile::Flush() {
    if (fd_ < 0) return S_OK;
    HRESULT hr = writeBehind_ ? writeBehind_->Failure() : S_OK;
    // The data and the size that finds it; the file's times need not wait for the disk.
    // A device without storage behind it (the null device) cannot be flushed and has nothing
    // to lose.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS && SUCCEEDED(hr))
        hr = FromErrno(errno);
    return hr;
}

HRESULT OutputFile::Close() {
    if (fd_ < 0) return S_OK;
    writeBehind_.reset();
    const HRESULT hr = Flush();
    ::close(fd_);
    fd_ = -1;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return hr;
}

}  // namespace vex::media
