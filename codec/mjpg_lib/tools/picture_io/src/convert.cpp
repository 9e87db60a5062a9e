// Laying a picture out in one of the library's packed input formats.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "checked.h"
#include "mjpg_picture_io.h"

namespace vex::mjpg::picture {

namespace {

// Frames above 4 GiB are refused in blank_frame, after the overflow-checked size is known.
constexpr size_t kMaxFrameBytes = size_t{1} << 32;

uint8_t to_byte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// BT.601 studio range, 8-bit fixed point.
uint8_t luma(const uint8_t *bgra) {
    // Fixed point with weights scaled by 256 and rounded by +128. For example, white gives (220 *
    // 255 + 128) >> 8 = 219, plus 16 = 235. Black gives 16.
    return to_byte(((66 * bgra[2] + 129 * bgra[1] + 25 * bgra[0] + 128) >> 8) + 16);
}

// Cb and Cr of the mean of two pixels.
void chroma(const uint8_t *a, const uint8_t *b, uint8_t &cb, uint8_t &cr) {
    // The sums of two pixels are used, so shifting right by 9 (not 8) also halves them into their
    // mean. For example, a white pair gives a zero weighted sum, and both Cb and Cr come out as
    // 128.
    const int r = a[2] + b[2];
    const int g = a[1] + b[1];
    const int bl = a[0] + b[0];
    cb = to_byte(((-38 * r - 74 * g + 112 * bl + 256) >> 9) + 128);
    cr = to_byte(((112 * r - 94 * g - 18 * bl + 256) >> 9) + 128);
}

// Writes the 16-bit word low byte first, giving the little-endian RGB555 and RGB565 layouts.
void put16(uint8_t *dst, unsigned v) {
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
}

// One line of a 4:2:2 format: per pixel pair a group of Y0, Y1 and the pair's Cb, Cr.
void yuv_line(const uint8_t *src, int32_t width, uint8_t *dst, PixelFormat format) {
    const size_t line_bytes = static_cast<size_t>(width) * 2;
    for (int32_t x = 0; x < width; x += 2) {
        const uint8_t *p0 = src + static_cast<size_t>(x) * 4;
        // With an odd width, the last pixel pairs with itself. Its chroma is then its own, and
        // both Y values are equal.
        const uint8_t *p1 = x + 1 < width ? p0 + 4 : p0;
        uint8_t cb = 0;
        uint8_t cr = 0;
        chroma(p0, p1, cb, cr);
        const uint8_t y0 = luma(p0);
        const uint8_t y1 = luma(p1);
        uint8_t group[4];
        switch (format) {
            case PixelFormat::YUYV:
                group[0] = y0, group[1] = cb, group[2] = y1, group[3] = cr;
                break;
            case PixelFormat::UYVY:
                group[0] = cb, group[1] = y0, group[2] = cr, group[3] = y1;
                break;
            default:  // VYUY
                group[0] = cr, group[1] = y0, group[2] = cb, group[3] = y1;
                break;
        }
        const size_t at = static_cast<size_t>(x) * 2;
        // The copy is cut to what remains of the line. For example, at width 3 the last group at
        // byte 4 gets only 2 of its 4 bytes, so nothing is written past width * 2.
        std::memcpy(dst + at, group, std::min<size_t>(4, line_bytes - at));
    }
}

void rgb_line(const uint8_t *src, int32_t width, uint8_t *dst, PixelFormat format) {
    for (int32_t x = 0; x < width; ++x, src += 4) {
        const unsigned b = src[0];
        const unsigned g = src[1];
        const unsigned r = src[2];
        switch (format) {
            case PixelFormat::BGR24:
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
                dst += 3;
                break;
            case PixelFormat::BGRX32:
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
                dst += 4;
                break;
            case PixelFormat::BGRA32:
                std::memcpy(dst, src, 4);
                dst += 4;
                break;
            case PixelFormat::RGB555:
                // Each channel keeps its top 5 bits. For example, 255 becomes 31.
                put16(dst, (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
                dst += 2;
                break;
            default:  // RGB565
                // Green keeps 6 bits and sits in bits 10-5. Red and blue keep 5 bits each.
                put16(dst, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                dst += 2;
                break;
        }
    }
}

}  // namespace

int32_t bytes_per_pixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::BGR24:
            return 3;
        case PixelFormat::BGRX32:
        case PixelFormat::BGRA32:
            return 4;
        // The three 4:2:2 formats and both 16-bit RGB formats use 2 bytes per pixel.
        default:
            return 2;
    }
}

size_t frame_bytes(int32_t width, int32_t height, int32_t stride, PixelFormat format) {
    if (width <= 0 || height <= 0) {
        throw Error("frame size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is empty");
    }
    const int64_t line = int64_t{width} * bytes_per_pixel(format);
    // The magnitude is taken in int64 so that negating INT32_MIN cannot overflow. Stride 0 stands
    // for packed lines.
    const int64_t step = stride == 0 ? line : (stride < 0 ? -int64_t{stride} : int64_t{stride});
    if (step < line) {
        throw Error("stride " + std::to_string(stride) + " is shorter than a line of " +
                    std::to_string(width) + " pixels (" + std::to_string(line) + " bytes)");
    }
    // The last line needs no gap after it. For example, width 100 in BGR24 with stride -320 and
    // height 3 gives 320 * 2 + 300 = 940.
    const auto total = detail::mul_add(static_cast<size_t>(step), static_cast<size_t>(height) - 1,
                                       static_cast<size_t>(line));
    if (!total) throw Error("frame size overflows");
    return *total;
}

Frame blank_frame(int32_t width, int32_t height, int32_t stride, PixelFormat format) {
    const size_t total = frame_bytes(width, height, stride, format);
    const int64_t line = int64_t{width} * bytes_per_pixel(format);
    // Stride 0 is replaced by the packed line length. It must fit in int32 because it is stored in
    // Frame::stride.
    if (stride == 0) {
        if (line > std::numeric_limits<int32_t>::max()) throw Error("line too long for a stride");
        stride = static_cast<int32_t>(line);
    }
    Frame f;
    f.format = format;
    f.width = width;
    f.height = height;
    f.stride = stride;
    f.first_line = stride < 0 ? total - static_cast<size_t>(line) : 0;
    if (total > kMaxFrameBytes) {
        throw Error("a frame of " + std::to_string(total) + " bytes (stride " +
                    std::to_string(stride) + ") is larger than the 4 GiB this tool handles");
    }
    const size_t with_slack = total + kFrameSlack;
    // The buffer is zero-filled, which gives the zero bytes between lines and the trailing slack.
    f.bytes.assign(with_slack, 0);
    return f;
}

Frame convert_picture(const Picture &picture, PixelFormat format, int32_t stride) {
    Frame f = blank_frame(picture.width, picture.height, stride, format);
    const bool yuv =
        format == PixelFormat::YUYV || format == PixelFormat::UYVY || format == PixelFormat::VYUY;
    for (int32_t y = 0; y < picture.height; ++y) {
        // The offset is signed, so a negative stride walks backwards from line0 towards the start
        // of the buffer.
        uint8_t *dst = f.line0() + static_cast<ptrdiff_t>(y) * f.stride;
        if (yuv) {
            yuv_line(picture.pixel(0, y), picture.width, dst, format);
        } else {
            rgb_line(picture.pixel(0, y), picture.width, dst, format);
        }
    }
    return f;
}

}  // namespace vex::mjpg::picture
