/*
 * Loads a raw frame file into a frame buffer of the requested shape, rejecting files shorter than
 * the frame and counting the trailing bytes left unread.
 */
#include "raw_frame.h"

#include <cstring>
#include <string>

namespace vex::tools::mjpgenc {

using vex::mjpg::picture::Error;

RawFrame read_raw_frame(const std::filesystem::path &path, int32_t width, int32_t height,
                        int32_t stride, vex::mjpg::picture::PixelFormat format) {
    // Check the shape before reading a possibly large file.
    const size_t need = vex::mjpg::picture::frame_bytes(width, height, stride, format);
    // The whole file is read. A file longer than the frame is accepted, and only its first `need`
    // bytes are used.
    const auto bytes = vex::mjpg::picture::read_file(path);
    if (bytes.size() < need) {
        // Only the error text uses this line length. A stride of 0 is reported as that same
        // length, because stride 0 means packed lines.
        const int64_t line = int64_t{width} * vex::mjpg::picture::bytes_per_pixel(format);
        throw Error("'" + path.string() + "' holds " + std::to_string(bytes.size()) + " bytes; a " +
                    std::to_string(width) + "x" + std::to_string(height) + " frame of " +
                    std::to_string(line) + "-byte lines, " +
                    std::to_string(stride == 0 ? line : stride) + " bytes apart, needs " +
                    std::to_string(need));
    }
    RawFrame raw;
    raw.frame = vex::mjpg::picture::blank_frame(width, height, stride, format);
    // The copy starts at byte 0 of the buffer, not at first_line, so the file is taken in memory
    // order. The buffer holds `need` bytes plus slack, so the copy fits.
    std::memcpy(raw.frame.bytes.data(), bytes.data(), need);
    raw.file_bytes = bytes.size();
    raw.unused_bytes = bytes.size() - need;
    return raw;
}

}  // namespace vex::tools::mjpgenc
