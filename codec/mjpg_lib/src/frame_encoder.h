// One compression call: field selection, rate control with the caller's
// record, and the images of the frame, each coded by a scan coder.
#pragma once

#include <cstdint>

#include "scan_job.h"

namespace vex::mjpg {

struct FrameRequest {
    uint8_t *dst;
    int32_t capacity;
    const uint8_t *src;
    int32_t stride;
    int32_t width;
    int32_t height;
    uint32_t flags;
    uint32_t layout;
    int32_t *state;  // rate-control record {unused, scale root}
    int32_t quality;
};

// Returns the bytes written, or 0 when the request cannot be coded or the
// output does not fit.
int32_t EncodeFrame(const FrameRequest &r, ScanCoderFn scan);

}  // namespace vex::mjpg
