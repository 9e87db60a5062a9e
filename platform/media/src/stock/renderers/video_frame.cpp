#include "video_frame.h"

#include <platform/media/guids.h>

#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace vex::media::detail {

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
        if (l.width % 2 != 0) return false;
        l.stride = l.width * 2;
    } else if (l.subtype == MEDIASUBTYPE_RGB32) {
        l.stride = l.width * 4;
        l.bottomUp = bih.biHeight > 0;
    } else {
        return false;
    }
    if (l.aspectX <= 0 || l.aspectY <= 0) {
        l.aspectX = l.width;
        l.aspectY = l.height;
    }
    *layout = l;
    return true;
}

FrameScaler::~FrameScaler() {
    sws_freeContext(context_);
}

bool FrameScaler::Scale(const VideoLayout &layout, const BYTE *data, int width, int height,
                        std::vector<uint8_t> *out) {
    if (width <= 0 || height <= 0 || layout.width <= 0) return false;
    const AVPixelFormat from = layout.subtype == MEDIASUBTYPE_YUY2   ? AV_PIX_FMT_YUYV422
                               : layout.subtype == MEDIASUBTYPE_UYVY ? AV_PIX_FMT_UYVY422
                                                                     : AV_PIX_FMT_BGR0;
    context_ = sws_getCachedContext(context_, static_cast<int>(layout.width),
                                    static_cast<int>(layout.height), from, width, height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context_) return false;
    out->resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const uint8_t *source[4] = {data, nullptr, nullptr, nullptr};
    int sourceStride[4] = {static_cast<int>(layout.stride), 0, 0, 0};
    if (layout.bottomUp) {
        // Read the rows from the last up.
        source[0] = data + static_cast<std::ptrdiff_t>(layout.stride) * (layout.height - 1);
        sourceStride[0] = -static_cast<int>(layout.stride);
    }
    uint8_t *target[4] = {out->data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {width * 4, 0, 0, 0};
    sws_scale(context_, source, sourceStride, 0, static_cast<int>(layout.height), target,
              targetStride);
    return true;
}

}  // namespace vex::media::detail
