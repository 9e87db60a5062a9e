// Pictures for the Motion-JPEG tools, tests and benchmarks: reading PPM/PGM and
// BMP files, the built-in demonstration frame, and laying a picture out in one
// of the packed pixel formats the compression library takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vex::mjpg::picture {

// Any problem with a file or an argument; what() is a complete sentence for the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 8-bit picture, 4 bytes per pixel in the order B G R A, top line first, no gaps.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;
    bool has_alpha = false;  // false: every alpha byte is 255
    std::string format;      // what it was read from, e.g. "PPM (P6)", "BMP 24-bit bottom-up"

    // Allocates width x height pixels (overflow-checked; throws Error).
    static Picture blank(int32_t width, int32_t height);
    uint8_t *pixel(int32_t x, int32_t y) {
        return bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
    }
    const uint8_t *pixel(int32_t x, int32_t y) const {
        return bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
    }
};

// Largest width or height a reader accepts (what a JPEG frame header can carry).
inline constexpr int32_t kMaxDimension = 65535;

// Whole file into memory. Throws Error naming the file and the reason.
std::vector<uint8_t> read_file(const std::filesystem::path &path);

// True when the bytes start like a PPM/PGM (P2, P3, P5, P6) or a BMP file.
bool looks_like_pnm(std::span<const uint8_t> bytes);
bool looks_like_bmp(std::span<const uint8_t> bytes);

// Decoders. They never read outside `bytes` and throw Error on anything
// malformed, truncated or unsupported.
//   PNM: P2, P3, P5, P6; maxval 1..65535 (scaled to 8 bits); '#' comments.
//   BMP: 24-bit and 32-bit, bottom-up and top-down; BI_RGB, and for 32-bit
//        BI_BITFIELDS / BI_ALPHABITFIELDS (alpha kept when a mask names it).
Picture decode_pnm(std::span<const uint8_t> bytes);
Picture decode_bmp(std::span<const uint8_t> bytes);
// By content: PNM or BMP, else Error.
Picture decode_picture(std::span<const uint8_t> bytes);
Picture read_picture(const std::filesystem::path &path);

// Packed pixel formats of the compression library's input.
enum class PixelFormat {
    YUYV,    // Y0 Cb Y1 Cr, 4:2:2
    UYVY,    // Cb Y0 Cr Y1, 4:2:2
    VYUY,    // Cr Y0 Cb Y1, 4:2:2
    BGR24,   // B G R
    BGRX32,  // B G R X (X written as 255)
    BGRA32,  // B G R A
    RGB555,  // little-endian 16-bit word, R in bits 14-10, G 9-5, B 4-0
    RGB565,  // little-endian 16-bit word, R in bits 15-11, G 10-5, B 4-0
};

int32_t bytes_per_pixel(PixelFormat format);

// A picture laid out as the compression library reads it: line 0 (the top
// line) at bytes[first_line], the next line `stride` bytes further (a
// negative stride stores the picture bottom-up). Bytes between lines are zero.
// 64 zero bytes follow the last line in memory, as slack for readers that
// fetch whole groups of pixels.
struct Frame {
    PixelFormat format = PixelFormat::BGRX32;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    size_t first_line = 0;
    std::vector<uint8_t> bytes;

    const uint8_t *line0() const { return bytes.data() + first_line; }
    uint8_t *line0() { return bytes.data() + first_line; }
};

inline constexpr size_t kFrameSlack = 64;

// Bytes a frame buffer of this shape needs: |stride| x (height - 1) plus one
// line of width x bytes-per-pixel. Throws Error when |stride| is shorter than a
// line or the size does not fit in memory arithmetic.
size_t frame_bytes(int32_t width, int32_t height, int32_t stride, PixelFormat format);

// An all-zero frame of the given shape; stride 0 means packed lines, top-down.
Frame blank_frame(int32_t width, int32_t height, int32_t stride, PixelFormat format);

// Converts `picture` into `format`. RGB formats keep the colours (5-bit and
// 6-bit fields keep the top bits); the YUV formats use BT.601 studio range
// (Y 16-235, chroma 16-240), each chroma sample from the mean of a pixel pair
// (the last pixel of an odd width is paired with itself).
Frame convert_picture(const Picture &picture, PixelFormat format, int32_t stride = 0);

// The built-in demonstration picture: colour bars, grey and colour ramps, fine
// line patterns and text, scaled to any size from 16 x 16 up.
Picture make_demo_picture(int32_t width, int32_t height);

// Draws `text` with the built-in 5x7 font (capital letters, digits, a few
// signs; other characters are drawn as blanks) with its top-left corner at
// (x, y), each font dot `scale` pixels square. Clipped at the picture edges.
void draw_text(Picture &picture, int32_t x, int32_t y, std::string_view text, int32_t scale,
               uint8_t b, uint8_t g, uint8_t r);

}  // namespace vex::mjpg::picture
