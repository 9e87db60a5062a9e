// Zigzag order and the transform's store order (see StoreIndex).
#pragma once

#include <array>
#include <cstdint>

#include "jpeg_constants.h"
#include "mcu.h"
#include "quant_tables.h"

namespace vex::mjpg {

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

// Size category of a nonzero value (bits needed for its magnitude).
inline uint32_t SizeCategory(int v) {
    const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    return 32 - static_cast<uint32_t>(__builtin_clz(a));
}

// The low `size` bits written after a code, negative values as value - 1.
inline uint32_t ValueBits(int v, uint32_t size) {
    return static_cast<uint32_t>(v + (v >> 31)) & ((1u << size) - 1);
}

// Reorders block `b` from store order into zigzag order, touching only its
// nonzero positions, and fills their sizes and value bits.
inline void StoreToZigzag(const int16_t *store, uint64_t nonzero_store, McuCoefficients *c, int b) {
    int16_t *zz = c->zigzag[b];
    for (int i = 0; i < 64; ++i) zz[i] = 0;
    uint64_t mask = 0;
    for (uint64_t m = nonzero_store; m != 0; m &= m - 1) {
        const int s = __builtin_ctzll(m);
        const int k = kStoreToZigzag[s];
        const int v = store[s];
        const uint32_t size = SizeCategory(v);
        zz[k] = static_cast<int16_t>(v);
        c->size[b][k] = static_cast<uint8_t>(size);
        c->bits[b][k] = static_cast<uint16_t>(ValueBits(v, size));
        mask |= uint64_t{1} << k;
    }
    c->nonzero[b] = mask;
}

}  // namespace
}  // namespace vex::mjpg
