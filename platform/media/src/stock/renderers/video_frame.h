// The video renderers' picture work: the layouts they take, and conversion with scaling to
// RGB32 by libswscale.
#pragma once

#include <platform/media/media_type.h>

#include <cstdint>
#include <vector>

struct SwsContext;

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

// Converts and scales one frame to top-down RGB32 (B, G, R, 255) of the size asked for.
class FrameScaler {
public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler &) = delete;
    FrameScaler &operator=(const FrameScaler &) = delete;

    // `out` gets width * height * 4 bytes; false when the sizes make no picture.
    bool Scale(const VideoLayout &layout, const BYTE *data, int width, int height,
               std::vector<uint8_t> *out);

private:
    SwsContext *context_ = nullptr;
};

}  // namespace vex::media::detail
