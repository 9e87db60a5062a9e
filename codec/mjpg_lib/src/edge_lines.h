// The last MCU of a line when the width is not a multiple of 16: the valid
// pixels are copied into a small buffer and the last column is repeated, so
// that no converter reads past the end of a source line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layouts.h"

namespace vex::mjpg {

class EdgeLines {
public:
    // lines: the eight line pointers of the MCU row; offset: byte offset of the
    // last MCU; pixels: valid pixels in it (1..15). Fills out[8] with lines
    // holding 16 whole pixels.
    void Build(const uint8_t *const lines[8], size_t offset, int pixels, const LayoutInfo &layout,
               const uint8_t *out[8]);

private:
    alignas(32) uint8_t buf_[8][80];
};

}  // namespace vex::mjpg
