// Data handed between the stages of the picture path, one 16x8 MCU at a time.
#pragma once

#include <cstdint>

namespace vex::mjpg {

// Y/Cb/Cr samples of one MCU. Each chroma line holds 8 Cb then 8 Cr samples,
// so that one 16-byte load gives two blocks' rows, as for luminance.
struct McuSamples {
    alignas(32) uint8_t y[8][16];
    alignas(32) uint8_t c[8][16];
};

// Quantised coefficients of the four blocks (Y left, Y right, Cb, Cr), each in
// zigzag order, with a mask of its nonzero positions. For every nonzero AC
// position the kernels also give what the entropy coder writes after the
// code: the value's size category and its low `size` bits (negative values
// as value - 1).
struct McuCoefficients {
    alignas(64) int16_t zigzag[4][64];
    alignas(64) uint16_t bits[4][64];
    alignas(64) uint8_t size[4][64];
    uint64_t nonzero[4];  // bit k set when zigzag[.][k] is nonzero
};

}  // namespace vex::mjpg
