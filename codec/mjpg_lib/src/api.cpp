// The exported entry points.
#include <cstring>

#include "alpha_block.h"
#include "frame_encoder.h"
#include "layouts.h"
#include "pl_enc_mjpg.h"
#include "simd_paths.h"

namespace {

// Answers one info item into `out`: texts are copied without a terminating zero, and integers as
// four bytes in host order.
int32_t GetInfo(int32_t item, void *out) {
    if (out == nullptr) return 1;
    auto text = [out](const char *s) {
        const size_t n = std::strlen(s);
        // An empty text counts as a failure.
        if (n == 0) return int32_t{1};
        std::memcpy(out, s, n);
        return int32_t{0};
    };
    auto integer = [out](int32_t v) {
        std::memcpy(out, &v, sizeof v);
        return int32_t{0};
    };
    switch (item) {
        case MJPG_INFO_NAME:
            return text("Palomir MJPG Encoder");
        case MJPG_INFO_ITEM2:
            return integer(4);
        case MJPG_INFO_ITEM3:
            return integer(1);
        case MJPG_INFO_VERSION:
            return text("9.5.7.2154");
        case MJPG_INFO_PLATFORM: {
            // Only the bytes before the array's first zero are copied, not all 64.
            static const char kPlatform[64] = "PLPLATFORM_IA32";
            return text(kPlatform);
        }
        default:
            return 1;
    }
}

}  // namespace

extern "C" {

// Packs the arguments into a FrameRequest and passes it, together with the `scan` routine of the
// path ActiveSimdPath returns, to EncodeFrame, whose result is returned unchanged.
PL_ENC_MJPG_API int32_t CompressBufferMJPEGInternal(void *dst, int32_t dstCapacity, const void *src,
                                                    int32_t srcStride, int32_t width,
                                                    int32_t height, uint32_t flags, uint32_t layout,
                                                    int32_t *state, int32_t quality) {
    const vex::mjpg::FrameRequest request{static_cast<uint8_t *>(dst),
                                          dstCapacity,
                                          static_cast<const uint8_t *>(src),
                                          srcStride,
                                          width,
                                          height,
                                          flags,
                                          layout,
                                          state,
                                          quality};
    return vex::mjpg::EncodeFrame(request, vex::mjpg::ActiveSimdPath().path->scan);
}

PL_ENC_MJPG_API int32_t CompressBuffer_MJPG(const void *src, int32_t srcStride, void *dst,
                                            int32_t dstCapacity, int32_t width, int32_t height,
                                            int32_t quality, uint32_t flags, uint32_t fourcc,
                                            int32_t /*reserved*/, int32_t *state) {
    const uint32_t layout = vex::mjpg::LayoutFromFourcc(fourcc);
    // An unknown fourcc returns 0 before anything is written to dst.
    if (layout == 0) return 0;
    // Record used when the caller passes none; whatever EncodeFrame writes into it is lost when
    // the call returns.
    int32_t local_state[2] = {256, 0};
    int32_t *record = state != nullptr ? state : local_state;
    const int32_t n = CompressBufferMJPEGInternal(dst, dstCapacity, src, srcStride, width, height,
                                                  flags, layout, record, quality);
    // A zero or negative result is returned as it is, and no alpha block is added.
    if (n <= 0) return n;
    // The alpha block is written directly behind the n JPEG bytes, into the dstCapacity - n bytes
    // left, and only for the BGRA layout with MJPG_FLAG_ALPHA set.
    if (layout == MJPG_LAYOUT_BGRA32 && (flags & MJPG_FLAG_ALPHA) != 0) {
        const int64_t alpha = vex::mjpg::AppendAlphaBlock(
            static_cast<uint8_t *>(dst) + n, static_cast<size_t>(dstCapacity - n),
            static_cast<const uint8_t *>(src), srcStride, width, height);
        // If the alpha block does not fit, the whole call reports 0, even though the JPEG bytes
        // are already in dst.
        if (alpha < 0) return 0;
        return static_cast<int32_t>(n + alpha);
    }
    return n;
}

PL_ENC_MJPG_API void *MJPG_Compress_GetAPIExt(int32_t id) {
    // Any id other than MJPG_GETAPI_INFO gives null.
    if (id != MJPG_GETAPI_INFO) return nullptr;
    return reinterpret_cast<void *>(&GetInfo);
}

}  // extern "C"
