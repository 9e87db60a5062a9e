// Quantiser tables: scale from quality, the per-image tables written in DQT,
// and the reciprocals and biases the transform quantises with.
#pragma once

#include <cstdint>

namespace vex::mjpg {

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
    // The rows of both tables as a whole MCU's vector needs them: row i of
    // the luminance table twice, then row i of the chrominance table twice.
    alignas(64) uint16_t mcu_recip[8][32];
    alignas(64) uint16_t mcu_bias[8][32];
};

// Scale S from a quality value; quality outside 1..100 behaves as its limit.
int ScaleFromQuality(int quality);

// Scale S from a rate-control scale root h (1..256).
inline int ScaleFromRoot(int h) {
    return (h * h + 8) / 16;
}

// Fills both tables for scale S.
void BuildQuantTables(int scale, QuantSet *set);

// Largest magnitude of a quantised coefficient, the limits of baseline coding.
inline constexpr int16_t kDcLimit = 2047;
inline constexpr int16_t kAcLimit = 1023;

}  // namespace vex::mjpg
