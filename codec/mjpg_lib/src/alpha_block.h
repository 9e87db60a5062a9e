// The alpha block appended behind a "BGRA" frame: a 10-byte APP1 header and
// the run-length coded fourth byte of every pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex::mjpg {

// Writes the block at dst; returns its length, or -1 when it does not fit in
// `capacity` bytes.
int64_t AppendAlphaBlock(uint8_t *dst, size_t capacity, const uint8_t *src, ptrdiff_t stride,
                         int width, int height);

}  // namespace vex::mjpg
