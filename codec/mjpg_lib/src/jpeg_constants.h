// Fixed tables of the baseline coder: zigzag order, the transform's output
// scale, the base quantiser tables and the standard Huffman tables.
#pragma once

#include <array>
#include <cstdint>

namespace vex::mjpg {

// Natural (row-major) index of each zigzag position.
inline constexpr std::array<uint8_t, 64> kZigzagToNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Output scale F(u, v) of the forward transform: y = DCT * F / 2048.
extern const uint16_t kTransformScale[64];

// Base quantiser tables in natural order (0 luminance, 1 chrominance).
extern const uint8_t kBaseQuant[2][64];

// A Huffman table in its marker form: code counts per length 1..16, symbols.
struct HuffmanSpec {
    uint8_t counts[16];
    const uint8_t *symbols;
    int symbol_count;
};

extern const HuffmanSpec kDcLuminance;    // class 0, id 0
extern const HuffmanSpec kAcLuminance;    // class 1, id 0
extern const HuffmanSpec kDcChrominance;  // class 0, id 1
extern const HuffmanSpec kAcChrominance;  // class 1, id 1

}  // namespace vex::mjpg
