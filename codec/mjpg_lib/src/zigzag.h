// Zigzag order and the transform's store order (see StoreIndex).
#pragma once

#include <array>
#include <cstdint>

#include "jpeg_constants.h"
#include "quant_tables.h"

namespace mjpg {

// Store position of each zigzag position, and the reverse.
inline constexpr std::array<uint8_t, 64> kZigzagToStore = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[k] = static_cast<uint8_t>(StoreIndex(kZigzagToNatural[k]));
    return t;
}();
inline constexpr std::array<uint8_t, 64> kStoreToZigzag = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[kZigzagToStore[k]] = static_cast<uint8_t>(k);
    return t;
}();

// Internal linkage: compiled into translation units for different
// instruction sets.
namespace {

// Reorders a block from store order into zigzag order, touching only its
// nonzero positions; returns the zigzag-order nonzero mask.
inline uint64_t StoreToZigzag(const int16_t *store, uint64_t nonzero_store, int16_t *zz) {
    for (int i = 0; i < 64; ++i) zz[i] = 0;
    uint64_t mask = 0;
    for (uint64_t m = nonzero_store; m != 0; m &= m - 1) {
        const int s = __builtin_ctzll(m);
        const int k = kStoreToZigzag[s];
        zz[k] = store[s];
        mask |= uint64_t{1} << k;
    }
    return mask;
}

}  // namespace
}  // namespace mjpg
