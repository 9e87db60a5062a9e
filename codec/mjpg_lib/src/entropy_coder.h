// Huffman coding of quantised blocks with the standard tables.
#pragma once

#include <array>
#include <cstdint>

#include "bit_writer.h"
#include "huffman_codes.h"
#include "jpeg_constants.h"
#include "mcu.h"
#include "quant_tables.h"
#include "zigzag.h"

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg {
namespace {

class EntropyCoder {
public:
    explicit EntropyCoder(uint8_t *out) : bits_(out), codes_(GetStandardCodes()) {}

    BitWriter &bits() { return bits_; }

    // Codes the four blocks of an MCU: Y, Y, Cb, Cr.
    // The writer and the predictors are copied into locals for the MCU: the
    // output bytes could alias the members, which would keep the compiler
    // from holding them in registers.
    [[gnu::always_inline]] void EncodeMcu(const McuCoefficients &m) {
        BitWriter bits = bits_;
        uint8_t *const start = bits.cursor();
        int pred_y = dc_pred_[0], pred_cb = dc_pred_[1], pred_cr = dc_pred_[2];
        EncodeBlock(bits, m, 0, pred_y, codes_.luminance);
        EncodeBlock(bits, m, 1, pred_y, codes_.luminance);
        EncodeBlock(bits, m, 2, pred_cb, codes_.chrominance);
        EncodeBlock(bits, m, 3, pred_cr, codes_.chrominance);
        bits.StuffSince(start);
        bits_ = bits;
        dc_pred_[0] = pred_y;
        dc_pred_[1] = pred_cb;
        dc_pred_[2] = pred_cr;
    }

    // Longest block: a DC code of 11 + 11 bits and 63 AC codes of 16 + 10 bits.
    static constexpr int kMaxBlockBits = 22 + 63 * 26;
    // Room one MCU needs in the output: its bits and what the bit writer held
    // before, every byte possibly stuffed, and the bytes FlushBytes stores
    // beyond what it keeps (the 16-byte reads of StuffSince, before the
    // stuffing, stay within the same room).
    static constexpr int kMaxMcuBytes =
        2 * ((4 * kMaxBlockBits + 64) / 8 + 1) + BitWriter::kStoreBytes;

private:
    // Every code of a block is added without a check for room; the pending
    // bits are flushed after the DC code and the first AC coefficient, after
    // every second one from there, after the last one, and around runs of 16
    // zeros, which keeps them below 64: at most 7 + 4 (EOB) + 22 (DC) + 26
    // after the first coefficient, at most 7 + 2 x 26 after two more.
    [[gnu::always_inline]] static void EncodeBlock(BitWriter &bits, const McuCoefficients &m, int b,
                                                   int &pred, const SymbolCodes &codes) {
        const int dc = m.zigzag[b][0];
        const int diff = dc - pred;
        pred = dc;
        {
            // Without a branch on diff == 0, which is hard to predict.
            const uint32_t magnitude = static_cast<uint32_t>(diff < 0 ? -diff : diff);
            const uint32_t size = (32 - static_cast<uint32_t>(__builtin_clz(magnitude | 1))) *
                                  static_cast<uint32_t>(magnitude != 0);
            const CodeWord &c = codes.dc[size];
            bits.Add(c.prefix | ValueBits(diff, size), c.length);
        }
        const uint8_t *sizes = m.size[b];
        const uint16_t *values = m.bits[b];
        uint64_t rest = m.nonzero[b] & ~uint64_t{1};  // nonzero AC positions
        uint64_t next = 1;                            // zigzag position after the last one coded
        // The code of the next nonzero coefficient, after any runs of 16 zeros.
        auto code_next = [&] {
            const uint64_t k = static_cast<uint64_t>(__builtin_ctzll(rest));
            rest &= rest - 1;
            uint64_t run = k - next;
            next = k + 1;
            if (run >= 16) [[unlikely]] {
                bits.FlushBytes();
                for (; run >= 16; run -= 16) bits.Add(codes.ac[0xF0].prefix, codes.ac[0xF0].length);
                bits.FlushBytes();
            }
            const CodeWord &c = codes.ac[(run << 4) | sizes[k]];
            bits.Add(c.prefix | values[k], c.length);
        };
        // The DC code and the first AC coefficient, then two at a time.
        if (rest != 0) code_next();
        bits.FlushBytes();
        while (rest != 0) {
            code_next();
            if (rest != 0) code_next();
            bits.FlushBytes();
        }
        if (next != 64) bits.Add(codes.ac[0x00].prefix, codes.ac[0x00].length);
    }

    BitWriter bits_;
    const StandardCodes &codes_;
    int dc_pred_[3] = {0, 0, 0};
};

}  // namespace
}  // namespace vex::mjpg
