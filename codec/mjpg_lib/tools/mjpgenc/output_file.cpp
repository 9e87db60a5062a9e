/*
 * Writes output files through a temporary file beside the target that is then renamed into place,
 * and compares paths by the file they name. Failures throw vex::mjpg::picture::Error with the path
 * and the system's reason.
 */
#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mjpg_picture_io.h"

namespace vex::tools::mjpgenc {

using vex::mjpg::picture::Error;

void write_output_file(const std::filesystem::path &path, std::span<const uint8_t> bytes) {
    std::filesystem::path temp = path;
    // The process id keeps two concurrent runs aimed at one path from sharing a temporary file.
    temp += ".tmp" + std::to_string(::getpid());
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        throw Error("cannot write '" + path.string() + "': " + std::strerror(errno));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved before fclose can change errno, so a failed write reports the write's error rather
    // than the close's.
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        const int err = written ? errno : write_errno;
        std::remove(temp.c_str());
        throw Error("cannot write '" + path.string() + "': " + std::strerror(err));
    }
    std::error_code ec;
    // On failure the temporary file is removed, so no stray file is left beside the target.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw Error("cannot write '" + path.string() + "': " + ec.message());
    }
}

bool same_file(const std::filesystem::path &a, const std::filesystem::path &b) {
    std::error_code ec;
    // Any error, such as a missing file, counts as not the same rather than throwing.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace vex::tools::mjpgenc
