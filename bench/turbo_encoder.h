// libjpeg-turbo as the reference encoder of the benchmark: baseline 4:2:2,
// fast integer (AAN) DCT, given quantiser tables, from planar Y/Cb/Cr or BGRX.
#pragma once

#include <cstdint>
#include <vector>

#include "decoders.h"

namespace vex::mjpg::bench {

class TurboEncoder {
public:
    // q: luminance and chrominance tables in natural order.
    TurboEncoder(const uint8_t q_luma[64], const uint8_t q_chroma[64]);

    // Encodes planes (every `line_step`-th line from `first_line`); returns bytes.
    size_t EncodePlanes(const vex::mjpg::test::Planes &p, int first_line, int line_step);
    // Encodes a BGRX picture with `stride` bytes per line.
    size_t EncodeBgrx(const uint8_t *bgrx, int width, int height, int stride);

    const std::vector<uint8_t> &output() const { return out_; }

private:
    unsigned int q_[2][64];
    std::vector<uint8_t> out_;
};

}  // namespace vex::mjpg::bench
