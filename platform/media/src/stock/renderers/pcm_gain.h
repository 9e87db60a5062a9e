// Volume and balance applied to interleaved little-endian PCM in place.
#pragma once

#include <platform/media/types.h>

#include <cstddef>

namespace vex::media::detail {

// Scales 16- or 24-bit samples: channel 0 by `left`, channel 1 by `right` (further channels by
// `left`), saturating. Gains of 1 leave the data untouched.
void ApplyGain(BYTE *data, std::size_t length, int bits, int channels, float left, float right);

}  // namespace vex::media::detail
