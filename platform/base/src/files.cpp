/*
 * Implements file handles on POSIX descriptors. CreateFile maps the path and checks existence,
 * write bits and the disposition itself so that it can report the designed error codes. It then
 * opens the file, takes a non-blocking flock to enforce the share mode, and enters a File in the
 * handle table. The other handle functions look the File up again on every call, check the access
 * recorded at open time and work on its descriptor; the path functions map and stat their path
 * directly.
 */
#include <fcntl.h>
#include <platform/base/errors.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/paths.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Owns the descriptor. The descriptor and its flock are released when the last shared_ptr goes,
// which can be after CloseHandle if another thread still holds a looked-up pointer. canRead and
// canWrite record the access that was asked for, which can be narrower than the descriptor's open
// mode.
class File final : public vex::KernelObject {
public:
    File(int fd, bool canRead, bool canWrite) : fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
    ~File() override { ::close(fd_); }
    int fd() const { return fd_; }
    bool canRead() const { return canRead_; }
    bool canWrite() const { return canWrite_; }

private:
    int fd_;
    bool canRead_;
    bool canWrite_;
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Examples: "/a/b" gives "/a", "/x" gives "/", "x" gives ".", and "/a/b/" gives "/a/b".
std::string ParentFolder(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool Exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file or folder without any write permission bit refuses writing to everyone, the
// superuser included, as a read-only file does on the system the suite was designed for.
bool HasNoWriteBit(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Used once a path is known to be missing. A parent that is absent or not a folder means the path
// is missing, not just the file.
DWORD ErrorForMissing(const std::string &path) {
    const std::string parent = ParentFolder(path);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

std::shared_ptr<File> FileFromHandle(HANDLE handle) {
    return vex::LookUpHandleAs<File>(handle);
}

}  // namespace

HANDLE CreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                  DWORD creationDisposition, DWORD, HANDLE) {
    DWORD mapError = 0;
    const auto mapped = vex::MapPath(fileName, &mapError);
    if (!mapped) return FailHandle(mapError);
    const std::string &path = *mapped;
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
        return FailHandle(ERROR_INVALID_PARAMETER);

    const bool wantRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool wantWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // Truncation needs write access, so TRUNCATE_EXISTING with read-only access is refused before
    // the disk is touched.
    if (creationDisposition == TRUNCATE_EXISTING && !wantWrite)
        return FailHandle(ERROR_INVALID_PARAMETER);

    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) return FailHandle(ERROR_ACCESS_DENIED);
    if (existed && creationDisposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
    if (!existed &&
        (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING))
        return FailHandle(ErrorForMissing(path));
    const bool truncates =
        creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    // This refuses writes even for the superuser, whom open() alone would let through. Likewise, a
    // folder without write bits refuses new files inside it.
    if (existed && (wantWrite || truncates) && (st.st_mode & 0222) == 0)
        return FailHandle(ERROR_ACCESS_DENIED);
    if (!existed && HasNoWriteBit(ParentFolder(path))) return FailHandle(ERROR_ACCESS_DENIED);

    int flags = O_CLOEXEC;
    // Truncating without asking for write access still opens O_RDWR, because ftruncate needs a
    // writable descriptor. Example: CREATE_ALWAYS with GENERIC_READ opens O_RDWR and truncates,
    // but WriteFile stays refused because canWrite follows wantWrite only.
    if (wantWrite || truncates)
        flags |= wantRead || !wantWrite ? O_RDWR : O_WRONLY;
    else
        flags |= O_RDONLY;
    // O_EXCL makes CREATE_NEW fail with ERROR_FILE_EXISTS if the file appears between the stat
    // above and this open.
    if (!existed) flags |= O_CREAT | (creationDisposition == CREATE_NEW ? O_EXCL : 0);
    if (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
        flags |= O_CREAT;

    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        // ENOENT here (the file vanished, or a parent is missing for a create) is refined the same
        // way as in the earlier check.
        if (err == ENOENT) return FailHandle(ErrorForMissing(path));
        return FailHandle(Win32ErrorFromErrno(err));
    }
    // Without any sharing the file is held exclusively; shared opens coexist with each other.
    const int lockKind = shareMode == 0 ? LOCK_EX : LOCK_SH;
    // LOCK_NB makes a conflicting lock fail at once instead of waiting. The lock comes before
    // truncation, so a refused open never empties a file that another handle holds. Shared locks
    // coexist with each other but conflict with an exclusive holder, and non-zero share modes are
    // not told apart.
    if (::flock(fd, lockKind | LOCK_NB) != 0) {
        ::close(fd);
        return FailHandle(ERROR_SHARING_VIOLATION);
    }
    if (truncates && existed && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return FailHandle(Win32ErrorFromErrno(err));
    }
    SetLastError(
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
            ? static_cast<DWORD>(ERROR_ALREADY_EXISTS)
            : ERROR_SUCCESS);
    // The value meant for the caller is saved around AddHandle, so nothing AddHandle sets can
    // replace it.
    const DWORD lastError = GetLastError();
    HANDLE handle = vex::AddHandle(std::make_shared<File>(fd, wantRead, wantWrite));
    SetLastError(lastError);
    return handle;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              void *overlapped) {
    // The count is cleared first, so every failure reports zero bytes, even after a partial read.
    if (bytesRead) *bytesRead = 0;
    if (overlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->canRead()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytesToRead > 0) return Fail(ERROR_NOACCESS);
    DWORD done = 0;
    auto *out = static_cast<char *>(buffer);
    // Loops over short reads until the request is met or the end of the file is reached. Reaching
    // the end early still succeeds with the smaller count, and a read at the end gives TRUE with
    // zero.
    while (done < bytesToRead) {
        const ssize_t n = ::read(file->fd(), out + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(Win32ErrorFromErrno(errno));
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               void *overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    if (overlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytesToWrite > 0) return Fail(ERROR_NOACCESS);
    DWORD done = 0;
    const auto *in = static_cast<const char *>(buffer);
    while (done < bytesToWrite) {
        const ssize_t n = ::write(file->fd(), in + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Unlike ReadFile, a failed write reports how many bytes had already gone out.
            if (bytesWritten) *bytesWritten = done;
            return Fail(Win32ErrorFromErrno(errno));
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten) *bytesWritten = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER *newPosition,
                      DWORD moveMethod) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    int whence = SEEK_SET;
    switch (moveMethod) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    // The end is found by seeking, and the pointer is then put back so that a refused move below
    // leaves it unchanged. Example: at position 10, FILE_CURRENT with -20 gives -10 and
    // ERROR_NEGATIVE_SEEK, and the pointer stays at 10.
    const off_t current = ::lseek(file->fd(), 0, SEEK_CUR);
    const off_t end = ::lseek(file->fd(), 0, SEEK_END);
    ::lseek(file->fd(), current, SEEK_SET);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : end;
    if (base + distance.QuadPart < 0) return Fail(ERROR_NEGATIVE_SEEK);
    const off_t pos = ::lseek(file->fd(), base + distance.QuadPart, SEEK_SET);
    if (pos < 0) return Fail(Win32ErrorFromErrno(errno));
    if (newPosition) newPosition->QuadPart = pos;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER *size) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) return Fail(Win32ErrorFromErrno(errno));
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
    // Cuts or extends the file to the current pointer and leaves the pointer where it is.
    const off_t pos = ::lseek(file->fd(), 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(file->fd(), pos) != 0) return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (::fsync(file->fd()) != 0) return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

DWORD GetFileAttributes(LPCWSTR fileName) {
    DWORD mapError = 0;
    const auto path = vex::MapPath(fileName, &mapError);
    if (!path) {
        SetLastError(mapError);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? ErrorForMissing(*path) : Win32ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // A writable plain file has no flags and is reported as FILE_ATTRIBUTE_NORMAL alone. A folder
    // without write bits reports both DIRECTORY and READONLY.
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

BOOL DeleteFile(LPCWSTR fileName) {
    DWORD mapError = 0;
    const auto path = vex::MapPath(fileName, &mapError);
    if (!path) return Fail(mapError);
    struct stat st {};
    // Folders are refused before unlink, so their error is always ERROR_ACCESS_DENIED.
    if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path->c_str()) != 0)
        return Fail(errno == ENOENT ? ErrorForMissing(*path) : Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL CreateDirectory(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    DWORD mapError = 0;
    const auto path = vex::MapPath(pathName, &mapError);
    if (!path) return Fail(mapError);
    // Any existing entry, file or folder, makes this fail with ERROR_ALREADY_EXISTS.
    if (Exists(*path)) return Fail(ERROR_ALREADY_EXISTS);
    if (HasNoWriteBit(ParentFolder(*path))) return Fail(ERROR_ACCESS_DENIED);
    if (::mkdir(path->c_str(), 0777) != 0)
        return Fail(errno == ENOENT ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND)
                                    : Win32ErrorFromErrno(errno));
    return TRUE;
}
