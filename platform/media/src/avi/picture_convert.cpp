/*
 * Converts pictures between the layouts RowBytes measures. DecodeJpeg decodes a JPEG either
 * straight into bottom-up BGR rows or into a YCbCr scratch buffer that it rescales to studio-range
 * packed 4:2:2. PackedYuvToRgb turns packed 4:2:2 into bottom-up BGR. RunDecoder keeps libjpeg's
 * error longjmp within a frame that holds nothing needing destruction.
 */
#include "picture_convert.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace vex::media::avi {
namespace {

// base must stay first: libjpeg hands back a pointer to it, and OnError casts that pointer to the
// whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// RunDecoder.
[[noreturn]] void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}
// Silences libjpeg's warning and trace output.
void OnMessage(j_common_ptr) {}

BYTE Clamp(int v) {
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

// Studio-range BT.601 to BGR, 16.16 fixed point.
void YuvToBgr(int y, int u, int v, BYTE *bgr) {
    // Adding 32768 rounds to nearest: y 235 with u and v 128 gives 255 in every channel, and y 16
    // gives 0.
    const int c = (y - 16) * 76309;
    const int d = u - 128, e = v - 128;
    bgr[2] = Clamp((c + 104597 * e + 32768) >> 16);
    bgr[1] = Clamp((c - 25675 * d - 53279 * e + 32768) >> 16);
    bgr[0] = Clamp((c + 132201 * d + 32768) >> 16);
}

// Runs libjpeg; kept free of objects with destructors because an error leaves by longjmp.
bool RunDecoder(jpeg_decompress_struct *info, ErrorManager *errors, const BYTE *jpeg,
                std::size_t length, LONG width, LONG height, J_COLOR_SPACE space, BYTE **rows) {
    info->err = jpeg_std_error(&errors->base);
    errors->base.error_exit = OnError;
    errors->base.output_message = OnMessage;
    // setjmp returns nonzero when OnError jumps back; libjpeg's state is then torn down and false
    // returned.
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, jpeg, static_cast<unsigned long>(length));
    // The caller's buffer is sized for width by height, so a JPEG of any other size is refused.
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK ||
        static_cast<LONG>(info->image_width) != width ||
        static_cast<LONG>(info->image_height) != height) {
        jpeg_destroy_decompress(info);
        return false;
    }
    info->out_color_space = space;
    info->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(info);
    // One scanline per call, into the row pointer chosen for it, so the caller's row order decides
    // top-down or bottom-up output.
    while (info->output_scanline < info->output_height) {
        const JDIMENSION line = info->output_scanline;
        jpeg_read_scanlines(info, rows + line, 1);
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

}  // namespace

std::size_t RowBytes(PictureLayout layout, LONG width) {
    const auto w = static_cast<std::size_t>(width);
    switch (layout) {
        case PictureLayout::Yuy2:
        case PictureLayout::Uyvy:
            return w * 2;
        case PictureLayout::Rgb24:
            // RGB24 rows are padded to 4 bytes: width 101 gives 303, rounded up to 304.
            return (w * 3 + 3) / 4 * 4;
        case PictureLayout::Rgb32:
            return w * 4;
    }
    // Layouts outside the switch give 0.
    return 0;
}

bool DecodeJpeg(const BYTE *jpeg, std::size_t length, LONG width, LONG height, PictureLayout layout,
                BYTE *out) {
    if (!jpeg || length < 4 || width <= 0 || height <= 0) return false;
    const std::size_t stride = RowBytes(layout, width);
    const auto h = static_cast<std::size_t>(height);
    std::vector<BYTE *> rows(h);
    std::vector<BYTE> ycc;
    J_COLOR_SPACE space = JCS_YCbCr;
    // BGR layouts decode straight into out with rows reversed; the 4:2:2 layouts go through a
    // top-down scratch buffer of 3 bytes a pixel.
    if (layout == PictureLayout::Rgb24 || layout == PictureLayout::Rgb32) {
        space = layout == PictureLayout::Rgb24 ? JCS_EXT_BGR : JCS_EXT_BGRX;
        for (std::size_t y = 0; y < h; ++y) rows[y] = out + (h - 1 - y) * stride;  // bottom-up
    } else {
        ycc.resize(static_cast<std::size_t>(width) * 3 * h);
        for (std::size_t y = 0; y < h; ++y)
            rows[y] = ycc.data() + y * static_cast<std::size_t>(width) * 3;
    }
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    if (!RunDecoder(&info, &errors, jpeg, length, width, height, space, rows.data())) return false;
    if (space != JCS_YCbCr) return true;
    // Full-range JPEG samples to studio-range 4:2:2, chroma of each pair averaged.
    for (std::size_t y = 0; y < h; ++y) {
        const BYTE *src = rows[y];
        BYTE *dst = out + y * stride;
        // Each pair of pixels becomes Y0 Cb Y1 Cr, with the pair's chroma averaged and rounded up.
        for (LONG x = 0; x + 1 < width; x += 2, src += 6, dst += 4) {
            const int cb = (src[1] + src[4] + 1) / 2, cr = (src[2] + src[5] + 1) / 2;
            // Luma 0..255 maps to 16..235, so 255 gives 235; chroma maps to 16..240 around 128,
            // rounding away from it, so 255 gives 240 and 0 gives 16.
            dst[0] = static_cast<BYTE>(16 + (src[0] * 219 + 127) / 255);
            dst[1] = static_cast<BYTE>(128 + ((cb - 128) * 224 + (cb >= 128 ? 127 : -127)) / 255);
            dst[2] = static_cast<BYTE>(16 + (src[3] * 219 + 127) / 255);
            dst[3] = static_cast<BYTE>(128 + ((cr - 128) * 224 + (cr >= 128 ? 127 : -127)) / 255);
        }
    }
    return true;
}

void PackedYuvToRgb(const BYTE *in, PictureLayout from, LONG width, LONG height, PictureLayout to,
                    BYTE *out) {
    const std::size_t inStride = RowBytes(from, width), outStride = RowBytes(to, width);
    // Any target other than Rgb32 is written as 3-byte pixels.
    const std::size_t pixel = to == PictureLayout::Rgb32 ? 4 : 3;
    const bool uyvy = from == PictureLayout::Uyvy;
    const auto h = static_cast<std::size_t>(height);
    for (std::size_t y = 0; y < h; ++y) {
        const BYTE *src = in + y * inStride;
        // Input rows are read top-down and written bottom-up.
        BYTE *dst = out + (h - 1 - y) * outStride;
        for (LONG x = 0; x + 1 < width; x += 2, src += 4) {
            // UYVY stores U Y0 V Y1 and YUY2 stores Y0 U Y1 V; both pixels of a pair share U and
            // V.
            const int y0 = uyvy ? src[1] : src[0], y1 = uyvy ? src[3] : src[2];
            const int u = uyvy ? src[0] : src[1], v = uyvy ? src[2] : src[3];
            YuvToBgr(y0, u, v, dst);
            // Rgb32 pixels get an opaque fourth byte.
            if (pixel == 4) dst[3] = 0xFF;
            dst += pixel;
            YuvToBgr(y1, u, v, dst);
            if (pixel == 4) dst[3] = 0xFF;
            dst += pixel;
        }
    }
}

}  // namespace vex::media::avi
