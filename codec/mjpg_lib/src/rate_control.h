// Rate control: the scale root h (1..256) that sets the quantiser scale,
// its first estimate and its correction after each image.
#pragma once

#include <cstdint>

namespace vex::mjpg {

struct RateWindow {
    uint32_t low;
    uint32_t high;
    // An image misses the window when its size is outside [low, high].
    bool Misses(int64_t size) const {
        const uint32_t s = static_cast<uint32_t>(size);
        return s > high || s < low;
    }
};

// The window for a frame target T, halved per image in two-field mode.
RateWindow MakeRateWindow(int32_t target, bool per_field);

// First estimate from the frame height and the per-image target.
int InitialScaleRoot(int32_t frame_height, int64_t image_target);

// Correction from an image's size (padding included).
int CorrectScaleRoot(int h, int64_t image_target, int64_t size);

}  // namespace vex::mjpg
