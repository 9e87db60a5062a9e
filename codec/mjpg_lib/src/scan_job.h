// What the MCU loop of one image needs, and the signature of its
// instantiations for each kernel set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layouts.h"
#include "quant_tables.h"

namespace vex::mjpg {

struct ScanJob {
    const uint8_t *src;  // line 0 of the image
    ptrdiff_t pitch;     // bytes from one image line to the next (may be negative)
    int width;
    int height;  // lines of this image (before rounding up to 8)
    LayoutInfo layout;
    const QuantSet *quant;
};

// Codes the entropy-coded data of one image (everything between SOS and EOI,
// the final byte completed with 1-bits) at *cursor. Returns false when it
// does not fit before `end`; nothing is written at or past `end`.
using ScanCoderFn = bool (*)(const ScanJob &job, uint8_t **cursor, uint8_t *end);

}  // namespace vex::mjpg
