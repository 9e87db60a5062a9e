// Huffman coding of quantised blocks with the standard tables.
#pragma once

#include <array>
#include <cstdint>

#include "bit_writer.h"
#include "huffman_codes.h"
#include "jpeg_constants.h"
#include "mcu.h"
#include "quant_tables.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace mjpg {
namespace {

namespace detail {
// Zigzag position of each store position, and the reverse.
inline constexpr std::array<uint8_t, 64> kStoreToZigzag = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[StoreIndex(kZigzagToNatural[k])] = static_cast<uint8_t>(k);
    return t;
}();
inline constexpr std::array<uint8_t, 64> kZigzagToStore = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[k] = static_cast<uint8_t>(StoreIndex(kZigzagToNatural[k]));
    return t;
}();
}  // namespace detail

class EntropyCoder {
public:
    explicit EntropyCoder(uint8_t *out) : bits_(out), codes_(GetStandardCodes()) {}

    BitWriter &bits() { return bits_; }

    // Codes the four blocks of an MCU: Y, Y, Cb, Cr.
    void EncodeMcu(const McuCoefficients &m) {
        EncodeBlock(m.block[0], m.nonzero[0], 0, 0);
        EncodeBlock(m.block[1], m.nonzero[1], 0, 0);
        EncodeBlock(m.block[2], m.nonzero[2], 1, 1);
        EncodeBlock(m.block[3], m.nonzero[3], 2, 1);
    }

    // Largest number of bytes one MCU can add to the output, stuffing included.
    static constexpr int kMaxMcuBytes = 4 * 2 * ((20 + 63 * 26) / 8 + 1) + 8;

private:
    // Bits needed for |v|, v != 0.
    static uint32_t SizeOf(int v) {
        const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
        return 32 - static_cast<uint32_t>(__builtin_clz(a));
    }

    void EncodeBlock(const int16_t *block, uint64_t nonzero_store, int component, int table) {
        const HuffmanCodes &dc = codes_.dc[table];
        const HuffmanCodes &ac = codes_.ac[table];

        const int dc_value = block[0];
        const int diff = dc_value - dc_pred_[component];
        dc_pred_[component] = dc_value;
        {
            const uint32_t size = diff == 0 ? 0 : SizeOf(diff);
            const uint32_t value = static_cast<uint32_t>(diff + (diff >> 31)) & ((1u << size) - 1);
            bits_.Put((uint32_t{dc.code[size]} << size) | value, dc.length[size] + int(size));
        }

        // Nonzero AC positions in zigzag order.
        uint64_t zz = 0;
        for (uint64_t m = nonzero_store & ~uint64_t{1}; m != 0; m &= m - 1) {
            zz |= uint64_t{1} << detail::kStoreToZigzag[__builtin_ctzll(m)];
        }
        int last = 0;
        while (zz != 0) {
            const int k = __builtin_ctzll(zz);
            zz &= zz - 1;
            int run = k - last - 1;
            last = k;
            while (run >= 16) {
                bits_.Put(ac.code[0xF0], ac.length[0xF0]);
                run -= 16;
            }
            const int v = block[detail::kZigzagToStore[k]];
            const uint32_t size = SizeOf(v);
            const uint32_t value = static_cast<uint32_t>(v + (v >> 31)) & ((1u << size) - 1);
            const uint32_t symbol = (uint32_t(run) << 4) | size;
            bits_.Put((uint32_t{ac.code[symbol]} << size) | value, ac.length[symbol] + int(size));
        }
        if (last != 63) bits_.Put(ac.code[0x00], ac.length[0x00]);
    }

    BitWriter bits_;
    const StandardCodes &codes_;
    int dc_pred_[3] = {0, 0, 0};
};

}  // namespace
}  // namespace mjpg
