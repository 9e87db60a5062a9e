/*
 * Reads a video media type into a layout of size, packed stride, row order, frame time and aspect,
 * and turns pictures into top-down 32-bit pixels with an opaque fourth byte. ToRgb32 needs a
 * layout that VideoLayoutOf accepted. The ScaleRgb32 overloads take ToRgb32's packed result, whose
 * row pitch is width*4, and copy, scale or crop it into a caller's buffer.
 */
#include "video_frame.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
#include <platform/media/guids.h>

#include <cstdint>
#include <cstring>

namespace vex::media::detail {

// Only VideoInfo and VideoInfo2 are read, and only the latter gives an aspect ratio. Sizes up to
// 16384 each way are accepted; a negative height is a top-down picture. Only YUY2, UYVY and RGB32
// pass, and `layout` is written only on success.
bool VideoLayoutOf(const AM_MEDIA_TYPE *type, VideoLayout *layout) {
    if (!type || type->majortype != MEDIATYPE_Video || !type->pbFormat) return false;
    VideoLayout l;
    l.subtype = type->subtype;
    BITMAPINFOHEADER bih{};
    if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, type->pbFormat, sizeof vih);
        bih = vih.bmiHeader;
        l.frameTime = vih.AvgTimePerFrame;
    } else if (type->formattype == FORMAT_VideoInfo2 &&
               type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 vih;
        std::memcpy(&vih, type->pbFormat, sizeof vih);
        bih = vih.bmiHeader;
        l.frameTime = vih.AvgTimePerFrame;
        l.aspectX = static_cast<LONG>(vih.dwPictAspectRatioX);
        l.aspectY = static_cast<LONG>(vih.dwPictAspectRatioY);
    } else {
        return false;
    }
    if (bih.biWidth <= 0 || bih.biHeight == 0 || bih.biWidth > 16384 || bih.biHeight > 16384 ||
        bih.biHeight < -16384)
        return false;
    l.width = bih.biWidth;
    l.height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
    if (l.subtype == MEDIASUBTYPE_YUY2 || l.subtype == MEDIASUBTYPE_UYVY) {
        // Packed 4:2:2 stores two pixels in 4 bytes, so an odd width cannot be described; 640
        // pixels give a stride of 1280.
        if (l.width % 2 != 0) return false;
        l.stride = l.width * 2;
    } else if (l.subtype == MEDIASUBTYPE_RGB32) {
        l.stride = l.width * 4;
        l.bottomUp = bih.biHeight > 0;
    } else {
        return false;
    }
    // A missing or non-positive aspect falls back to the pixel size, so 640x480 reads as 640:480.
    if (l.aspectX <= 0 || l.aspectY <= 0) {
        l.aspectX = l.width;
        l.aspectY = l.height;
    }
    *layout = l;
    return true;
}

namespace {

// Sets the fourth byte of every pixel to 255.
void MakeOpaque(uint8_t *picture, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        uint8_t *row = picture + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;  // whole pixels: this loop vectorises, a byte at a time does not
            std::memcpy(&pixel, row + x * 4, 4);
            pixel |= 0xFF000000u;
            std::memcpy(row + x * 4, &pixel, 4);
        }
    }
}

}  // namespace

// `data` must hold `height` rows of `stride` bytes. The output is always resized first, e.g.
// 320x240 gives 307200 bytes.
bool ToRgb32(const VideoLayout &layout, const BYTE *data, std::vector<uint8_t> *out) {
    const int w = static_cast<int>(layout.width), h = static_cast<int>(layout.height);
    const int stride = static_cast<int>(layout.stride);
    if (w <= 0 || h <= 0 || !data) return false;
    out->resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    uint8_t *target = out->data();
    const int targetStride = w * 4;
    if (layout.subtype == MEDIASUBTYPE_YUY2)
        return libyuv::YUY2ToARGB(data, stride, target, targetStride, w, h) == 0;
    if (layout.subtype == MEDIASUBTYPE_UYVY)
        return libyuv::UYVYToARGB(data, stride, target, targetStride, w, h) == 0;
    if (layout.subtype != MEDIASUBTYPE_RGB32) return false;
    // A negative height reads the rows from the last up (a bottom-up picture).
    if (libyuv::ARGBCopy(data, stride, target, targetStride, w, layout.bottomUp ? -h : h) != 0)
        return false;
    // The fourth byte of RGB32 is padding: make the picture opaque.
    MakeOpaque(target, w, h, targetStride);
    return true;
}

// Scales into the whole output, as the clipping overload with a clip covering every pixel.
bool ScaleRgb32(const uint8_t *picture, int width, int height, uint8_t *out, int outWidth,
                int outHeight, int outStride) {
    return ScaleRgb32(picture, width, height, outWidth, outHeight, RECT{0, 0, outWidth, outHeight},
                      out, outStride);
}

// `clip` is in output coordinates; `out` points at the clip's top-left pixel and `outStride` is
// its row pitch. Same sizes copy the clip straight from the picture. Otherwise a shrink on both
// axes uses the box filter and anything else bilinear.
bool ScaleRgb32(const uint8_t *picture, int width, int height, int outWidth, int outHeight,
                const RECT &clip, uint8_t *out, int outStride) {
    const int clipWidth = static_cast<int>(clip.right - clip.left);
    const int clipHeight = static_cast<int>(clip.bottom - clip.top);
    if (!picture || !out || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 ||
        clip.left < 0 || clip.top < 0 || clipWidth <= 0 || clipHeight <= 0 ||
        clip.right > outWidth || clip.bottom > outHeight || outStride < clipWidth * 4)
        return false;
    const int x = static_cast<int>(clip.left), y = static_cast<int>(clip.top);
    if (width == outWidth && height == outHeight) {
        // Example: x=10, y=2 in a 640-wide picture starts (2*640+10)*4 = 5160 bytes in.
        const uint8_t *from = picture + (static_cast<std::ptrdiff_t>(y) * width + x) * 4;
        return libyuv::ARGBCopy(from, width * 4, out, outStride, clipWidth, clipHeight) == 0;
    }
    const bool shrinks = outWidth <= width && outHeight <= height;
    const auto filter = shrinks ? libyuv::kFilterBox : libyuv::kFilterBilinear;
    int result = 0;
    if (x == 0 && y == 0 && clipWidth == outWidth && clipHeight == outHeight) {
        result = libyuv::ARGBScale(picture, width * 4, width, height, out, outStride, outWidth,
                                   outHeight, filter);
    } else {
        // The clipping scaler writes at the clip's place in the whole result: hand it the
        // address where the whole result would begin.
        const auto origin =
            reinterpret_cast<std::uintptr_t>(out) -
            static_cast<std::uintptr_t>(y) * static_cast<std::uintptr_t>(outStride) -
            static_cast<std::uintptr_t>(x) * 4;
        result = libyuv::ARGBScaleClip(picture, width * 4, width, height,
                                       reinterpret_cast<uint8_t *>(origin), outStride, outWidth,
                                       outHeight, x, y, clipWidth, clipHeight, filter);
    }
    if (result != 0) return false;
    // The scaler's column filter weighs its taps to 127/128 (255 comes out 253, the fourth byte
    // as well): make the picture opaque again, as RGB32 pictures must be for Qt.
    MakeOpaque(out, clipWidth, clipHeight, outStride);
    return true;
}

}  // namespace vex::media::detail
