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

class EntropyCoder {
public:
    explicit EntropyCoder(uint8_t *out) : bits_(out), codes_(GetStandardCodes()) {}

    BitWriter &bits() { return bits_; }

    // Codes the four blocks of an MCU: Y, Y, Cb, Cr.
    void EncodeMcu(const McuCoefficients &m) {
        EncodeBlock(m.zigzag[0], m.nonzero[0], 0, codes_.luminance);
        EncodeBlock(m.zigzag[1], m.nonzero[1], 0, codes_.luminance);
        EncodeBlock(m.zigzag[2], m.nonzero[2], 1, codes_.chrominance);
        EncodeBlock(m.zigzag[3], m.nonzero[3], 2, codes_.chrominance);
    }

    // Largest number of bytes one MCU can add to the output, stuffing included.
    static constexpr int kMaxMcuBytes = 4 * 2 * ((20 + 63 * 26) / 8 + 1) + 8;

private:
    // The low `size` bits of v, negative values as v - 1.
    static uint32_t ValueBits(int v, uint32_t size) {
        return static_cast<uint32_t>(v + (v >> 31)) & ((1u << size) - 1);
    }
    // Bits needed for |v|, v != 0.
    static uint32_t SizeOf(int v) {
        const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
        return 32 - static_cast<uint32_t>(__builtin_clz(a));
    }

    void EncodeBlock(const int16_t *zz, uint64_t nonzero, int component, const SymbolCodes &codes) {
        const int diff = zz[0] - dc_pred_[component];
        dc_pred_[component] = zz[0];
        {
            const uint32_t size = diff == 0 ? 0 : SizeOf(diff);
            const CodeWord &c = codes.dc[size];
            bits_.Put(c.prefix | ValueBits(diff, size), int(c.length));
        }
        uint64_t m = nonzero >> 1;  // AC positions 1..63 as bits 0..62
        int next = 1;               // zigzag position after the last one coded
        while (m != 0) {
            const int skip = __builtin_ctzll(m);
            const int k = next + skip;
            int run = skip;
            m = (m >> skip) >> 1;
            next = k + 1;
            while (run >= 16) {
                bits_.Put(codes.ac[0xF0].prefix, int(codes.ac[0xF0].length));
                run -= 16;
            }
            const int v = zz[k];
            const uint32_t size = SizeOf(v);
            const CodeWord &c = codes.ac[(uint32_t(run) << 4) | size];
            bits_.Put(c.prefix | ValueBits(v, size), int(c.length));
        }
        if (next != 64) bits_.Put(codes.ac[0x00].prefix, int(codes.ac[0x00].length));
    }

    BitWriter bits_;
    const StandardCodes &codes_;
    int dc_pred_[3] = {0, 0, 0};
};

}  // namespace
}  // namespace mjpg
