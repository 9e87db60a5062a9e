// Quantiser tables: scale from quality, the per-image tables written in DQT,
// and the reciprocals and biases the transform quantises with.
#pragma once

#include <array>
#include <cstdint>

namespace mjpg {

// The transform writes its coefficients column by column: position
// v * 8 + u holds vertical frequency u, horizontal frequency v. Every table
// the transform reads is kept in that order.
constexpr int StoreIndex(int natural) {
    return (natural % 8) * 8 + natural / 8;
}

struct QuantTable {
    uint8_t q[64];                   // natural order, 1..255
    alignas(32) uint16_t recip[64];  // store order
    alignas(32) uint16_t bias[64];   // store order
};

struct QuantSet {
    QuantTable table[2];  // 0 luminance, 1 chrominance
};

// Scale S from a quality value; quality outside 1..100 behaves as its limit.
int ScaleFromQuality(int quality);

// Scale S from a rate-control scale root h (1..256).
inline int ScaleFromRoot(int h) {
    return (h * h + 8) / 16;
}

// Fills both tables for scale S.
void BuildQuantTables(int scale, QuantSet *set);

// Small corrections added to each transform output before quantisation
// (store order); they cancel the average truncation of the fixed-point
// multiplications.
alignas(32) inline constexpr std::array<int16_t, 64> kTransformCorrection{};

// Largest magnitude a quantised coefficient may take (store order): 2047 for
// DC, 1023 for AC, the limits of baseline coding.
alignas(32) inline constexpr std::array<int16_t, 64> kCoefficientLimit = [] {
    std::array<int16_t, 64> limits{};
    limits.fill(1023);
    limits[0] = 2047;
    return limits;
}();

}  // namespace mjpg
