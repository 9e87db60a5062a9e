// Picture allocation, file reading and format detection.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "checked.h"
#include "mjpg_picture_io.h"

namespace vex::mjpg::picture {

namespace {

// Files larger than this are refused: no frame the library can take needs more.
constexpr size_t kMaxFileBytes = size_t{1} << 31;

// Deleter for the unique_ptr in read_file, so the file is closed on every way out of that
// function, including the throws after a successful open.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

// Size limits are checked first, so the byte count multiplied by detail::mul starts from two
// positive values of at most kMaxDimension. Every byte is set to 255, so each pixel starts white
// and fully opaque.
Picture Picture::blank(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) {
        throw Error("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is outside 1.." + std::to_string(kMaxDimension));
    }
    auto bytes = detail::mul(static_cast<size_t>(width) * static_cast<size_t>(height), 4);
    if (!bytes) throw Error("picture too large");
    Picture p;
    p.width = width;
    p.height = height;
    p.bgra.assign(*bytes, 255);
    return p;
}

std::vector<uint8_t> read_file(const std::filesystem::path &path) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing here; such a path
    // reaches fopen, whose errno then gives the message.
    if (std::filesystem::is_directory(path, ec)) {
        throw Error("cannot read '" + path.string() + "': it is a directory");
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw Error("cannot open '" + path.string() + "': " + std::strerror(errno));
    }
    std::vector<uint8_t> data;
    constexpr size_t kChunk = size_t{1} << 20;
    // The buffer grows by 1 MiB, fread fills what it can, and the buffer shrinks back to the bytes
    // read. A short read ends the loop, and ferror below tells end of file from a failure. A file
    // of exactly 2 GiB is refused too: its last full chunk sends the loop round once more, with
    // old equal to the limit.
    for (;;) {
        const size_t old = data.size();
        if (old >= kMaxFileBytes) {
            throw Error("'" + path.string() + "' is larger than 2 GiB; refusing to read it");
        }
        data.resize(old + kChunk);
        const size_t got = std::fread(data.data() + old, 1, kChunk, file.get());
        data.resize(old + got);
        if (got < kChunk) break;
    }
    if (std::ferror(file.get())) {
        throw Error("cannot read '" + path.string() + "': " + std::strerror(errno));
    }
    return data;
}

// P1, P4 and P7 count as matches as well, so decode_pnm can reject them with a message naming the
// format instead of the generic one below.
bool looks_like_pnm(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P') return false;
    switch (bytes[1]) {
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
            return true;
        default:
            return false;
    }
}

bool looks_like_bmp(std::span<const uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

Picture decode_picture(std::span<const uint8_t> bytes) {
    if (looks_like_pnm(bytes)) return decode_pnm(bytes);
    if (looks_like_bmp(bytes)) return decode_bmp(bytes);
    throw Error("not a PPM/PGM or BMP picture (it starts with neither 'P2'..'P6' nor 'BM')");
}

Picture read_picture(const std::filesystem::path &path) {
    const auto bytes = read_file(path);
    try {
        return decode_picture(bytes);
    } catch (const Error &e) {
        throw Error("'" + path.string() + "': " + e.what());
    }
}

}  // namespace vex::mjpg::picture
