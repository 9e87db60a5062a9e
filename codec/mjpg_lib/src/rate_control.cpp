#include "rate_control.h"

#include <algorithm>

namespace vex::mjpg {

RateWindow MakeRateWindow(int32_t target, bool per_field) {
    const uint32_t t = static_cast<uint32_t>(target);
    RateWindow w{t - static_cast<uint32_t>(target >> 2), t + static_cast<uint32_t>(target >> 4)};
    if (per_field) {
        w.low >>= 1;
        w.high >>= 1;
    }
    return w;
}

int InitialScaleRoot(int32_t frame_height, int64_t image_target) {
    // A target of -1 or less would divide by zero or flip the sign: take the
    // coarsest scale, the only sensible answer to "no bytes at all".
    if (image_target + 1 <= 0) return 256;
    return static_cast<int>(
        std::clamp<int64_t>(int64_t{frame_height} * 2000 / (image_target + 1), 1, 256));
}

int CorrectScaleRoot(int h, int64_t image_target, int64_t size) {
    const int64_t denominator = 4 * image_target + 1;
    if (denominator <= 0) return 256;
    const int64_t v = (int64_t{h} * (image_target + 3 * size) + 2 * image_target) / denominator;
    return static_cast<int>(std::clamp<int64_t>(v, 1, 256));
}

}  // namespace vex::mjpg
