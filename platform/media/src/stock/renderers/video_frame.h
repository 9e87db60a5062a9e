// The video renderers' picture work: the layouts they take, conversion to RGB32 and scaling, by
// libyuv (measured against libswscale: about half the processor time for 1080p YUY2 to 720p).
#pragma once

#include <platform/media/media_type.h>

#include <cstdint>
#include <vector>

namespace vex::media::detail {

struct VideoLayout {
    GUID subtype{};
    LONG width = 0;
    LONG height = 0;        // always positive
    bool bottomUp = false;  // RGB32 with a positive height
    LONG stride = 0;
    REFERENCE_TIME frameTime = 0;
    LONG aspectX = 0;  // the picture aspect the type carries (the size itself without one)
    LONG aspectY = 0;
    LONG ImageSize() const { return stride * height; }
};

// YUY2, UYVY or RGB32 in a VIDEOINFOHEADER or VIDEOINFOHEADER2; false for anything else.
bool VideoLayoutOf(const AM_MEDIA_TYPE *type, VideoLayout *layout);

// Converts one frame to top-down RGB32 (B, G, R, 255) at its own size: `out` gets
// width * height * 4 bytes (reused when it has the size already). False for a layout with no
// picture.
bool ToRgb32(const VideoLayout &layout, const BYTE *data, std::vector<uint8_t> *out);

// Scales a top-down RGB32 picture into `out` (`outWidth` x `outHeight`, rows `outStride` bytes
// apart): averaging over the covered area when it shrinks, bilinear when it grows, a plain copy
// at the same size. False when a size makes no picture.
bool ScaleRgb32(const uint8_t *picture, int width, int height, uint8_t *out, int outWidth,
                int outHeight, int outStride);

// The same, making only the part `clip` of the `outWidth` x `outHeight` result (clip in its
// coordinates, inside it): `out` gets that part alone, clip width x clip height.
bool ScaleRgb32(const uint8_t *picture, int width, int height, int outWidth, int outHeight,
                const RECT &clip, uint8_t *out, int outStride);

}  // namespace vex::media::detail
