/*
 * Helpers for rewriting a profile file on disk; each reports failure as a Win32 error code
 * converted from errno. ResolveLinks follows symbolic links to the file they lead to.
 * CheckWritable decides access up front from mode bits and access(). ReadWholeFile loads the
 * bytes. ReplaceFile writes the new bytes to a temporary file beside the target and renames it
 * over the target. Links must be resolved before ReplaceFile, because a rename onto a link's path
 * replaces the link itself.
 */
#include "ini_file.h"

#include <fcntl.h>
#include <platform/base/errors.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vex::profile {
namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// Checks owner, group and other write bits together. This is tested apart from access(), which
// grants write to the superuser, so a file with no write bits is refused for everyone.
bool HasNoWriteBit(const struct stat &st) {
    return (st.st_mode & 0222) == 0;
}

// write may take fewer bytes than asked, so the loop continues from `done`. An interrupted call is
// retried, and a write of zero bytes is reported as disk full rather than looping forever.
DWORD WriteAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Win32ErrorFromErrno(errno);
        if (n == 0) return static_cast<DWORD>(ERROR_DISK_FULL);
        done += static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

}  // namespace

// For example, "name" gives ".", "/a" gives "/", and "/x/y" gives "/x".
std::string ParentFolder(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Rewrites `path` in place until it names something that is not a link. A missing path ends the
// walk with success, so a new file can be created where the last link points. A relative target is
// taken from the folder of the link that holds it.
DWORD ResolveLinks(std::string &path) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
        if (!S_ISLNK(st.st_mode)) return ERROR_SUCCESS;
        // A link's st_size is its target's length; when it reads as 0 the buffer starts at 255.
        // The extra byte lets a completely full buffer signal that the target was cut.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0) return Win32ErrorFromErrno(errno);
            // readlink does not terminate the text, and a count smaller than the buffer means the
            // whole target fitted.
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);  // the link changed since lstat
        }
        if (target.empty()) return static_cast<DWORD>(ERROR_BAD_PATHNAME);
        path = target.front() == '/' ? target : ParentFolder(path) + "/" + target;
    }
    // More hops than kMaxLinks, as in a loop of links, is reported as a bad path.
    return static_cast<DWORD>(ERROR_BAD_PATHNAME);
}

DWORD ReadWholeFile(const std::string &path, std::string &bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Win32ErrorFromErrno(errno);
    bytes.clear();
    char buffer[64 * 1024];
    for (;;) {
        // The whole file is read in 64 KiB pieces; an interrupted read is retried.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const DWORD error = Win32ErrorFromErrno(errno);
            ::close(fd);
            return error;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ERROR_SUCCESS;
}

DWORD CheckWritable(const std::string &path) {
    struct stat st {};
    // For an existing path, a folder or a file with no write bit is denied. access() then catches
    // permission and read-only mounts (EROFS).
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || HasNoWriteBit(st))
            return static_cast<DWORD>(ERROR_ACCESS_DENIED);
        if (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
            return static_cast<DWORD>(ERROR_ACCESS_DENIED);
        return ERROR_SUCCESS;
    }
    if (errno != ENOENT) return Win32ErrorFromErrno(errno);
    // A new file needs its parent to exist as a folder with some write bit.
    const std::string folder = ParentFolder(path);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return static_cast<DWORD>(ERROR_PATH_NOT_FOUND);
    if (HasNoWriteBit(st)) return static_cast<DWORD>(ERROR_ACCESS_DENIED);
    return ERROR_SUCCESS;
}

DWORD ReplaceFile(const std::string &path, const std::string &bytes) {
    // The process id in the temporary name keeps two processes writing the same file from sharing
    // one temporary file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Win32ErrorFromErrno(errno);
    DWORD error = WriteAll(fd, bytes);
    if (error == ERROR_SUCCESS) {
        struct stat st {};
        // The new file takes the old file's permission bits; a new file keeps 0666 as narrowed by
        // the umask.
        if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
        // fsync puts the bytes on disk before the rename makes them the file, so a crash leaves
        // either the old content or the complete new content.
        if (::fsync(fd) != 0) error = Win32ErrorFromErrno(errno);
    }
    // An error on close also fails the write, since the data may not have been stored.
    if (::close(fd) != 0 && error == ERROR_SUCCESS) error = Win32ErrorFromErrno(errno);
    if (error == ERROR_SUCCESS && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = Win32ErrorFromErrno(errno);
    // On any failure the temporary file is removed, and the original file is left untouched.
    if (error != ERROR_SUCCESS) ::unlink(temporary.c_str());
    return error;
}

}  // namespace vex::profile
