// The entropy coder against a plain coder written here bit by bit: the
// scalar reference of the picture path shares the library's entropy coder,
// so this is what pins its bytes.
#include "entropy_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "huffman_codes.h"
#include "jpeg_constants.h"
#include "mcu.h"

namespace vex::mjpg::test {
namespace {

// Huffman coding as T.81 F.1.2 describes it, one bit at a time.
class PlainCoder {
public:
    // Encodes random MCUs with both the library's EntropyCoder and PlainCoder, a straightforward
    // coder defined here, and requires their byte streams to be identical. PlainCoder derives the
    // four tables through DeriveHuffmanCodes, keeps one DC predictor per component and writes each
    // code bit by bit, stuffing a 0x00 after each 0xFF byte. Prepare turns the same zigzag blocks
    // into the McuCoefficients form that EncodeMcu takes: values, a nonzero mask, size categories
    // and value bits. Each round starts both coders fresh and feeds them 200 MCUs. Both streams
    // are then padded to a whole byte with 1 bits and compared.
    PlainCoder() {
        DeriveHuffmanCodes(kDcLuminance, &dc_[0]);
        DeriveHuffmanCodes(kAcLuminance, &ac_[0]);
        DeriveHuffmanCodes(kDcChrominance, &dc_[1]);
        DeriveHuffmanCodes(kAcChrominance, &ac_[1]);
    }

    // Blocks Y, Y, Cb, Cr in zigzag order.
    void Mcu(const int16_t blocks[4][64]) {
        // Blocks 0 and 1 use table 0 and share predictor 0. Blocks 2 and 3 use table 1 with
        // predictors 1 and 2, since b - 1 maps 2 to 1 and 3 to 2.
        for (int b = 0; b < 4; ++b) {
            const int table = b < 2 ? 0 : 1;
            int &pred = pred_[b < 2 ? 0 : b - 1];
            // DC is coded as the difference from the previous block of the same component, always
            // with run 0.
            const int diff = blocks[b][0] - pred;
            pred = blocks[b][0];
            Value(dc_[table], diff, 0);
            int run = 0;
            for (int k = 1; k < 64; ++k) {
                const int v = blocks[b][k];
                if (v == 0) {
                    ++run;
                    continue;
                }
                // A run of 16 or more zeros before a nonzero value is broken into ZRL symbols
                // (0xF0) of 16 each. For example, a run of 35 emits two ZRLs and then codes the
                // value with run 3.
                for (; run >= 16; run -= 16) Symbol(ac_[table], 0xF0);
                Value(ac_[table], v, run);
                run = 0;
            }
            // Trailing zeros end with EOB (0x00); a block whose coefficient 63 is nonzero gets no
            // EOB.
            if (run > 0) Symbol(ac_[table], 0x00);
        }
    }

    std::vector<uint8_t> Finish() {
        while (filled_ != 0) Bit(1);
        return out_;
    }

private:
    // size is the bit count of |v|. A negative v sends the low size bits of v - 1, its one's
    // complement. For v = -5: size 3, v - 1 = -6, low three bits 010.
    void Value(const HuffmanCodes &codes, int v, int run) {
        int size = 0;
        for (int a = v < 0 ? -v : v; a != 0; a >>= 1) ++size;
        Symbol(codes, (run << 4) | size);
        const int bits = v < 0 ? v - 1 : v;
        for (int i = size - 1; i >= 0; --i) Bit((bits >> i) & 1);
    }
    void Symbol(const HuffmanCodes &codes, int symbol) {
        // A symbol with no code length would emit no bits at all, so the test fails here rather
        // than letting the two streams drift apart.
        ASSERT_NE(codes.length[symbol], 0) << symbol;
        for (int i = codes.length[symbol] - 1; i >= 0; --i) Bit((codes.code[symbol] >> i) & 1);
    }
    void Bit(int bit) {
        // Bits fill byte_ from the top down; each completed 0xFF byte is followed by a stuffed
        // 0x00.
        byte_ = (byte_ << 1) | bit;
        if (++filled_ < 8) return;
        out_.push_back(static_cast<uint8_t>(byte_));
        if (byte_ == 0xFF) out_.push_back(0);
        byte_ = 0;
        filled_ = 0;
    }

    HuffmanCodes dc_[2], ac_[2];
    int pred_[3] = {0, 0, 0};
    int byte_ = 0, filled_ = 0;
    std::vector<uint8_t> out_;
};

// The coefficients as the kernels hand them over.
McuCoefficients Prepare(const int16_t blocks[4][64]) {
    McuCoefficients c{};
    for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 64; ++k) {
            const int v = blocks[b][k];
            c.zigzag[b][k] = static_cast<int16_t>(v);
            if (v == 0) continue;
            // Bit k of nonzero marks a nonzero coefficient at zigzag position k. Zero coefficients
            // keep size and bits at 0 from the value initialisation.
            c.nonzero[b] |= uint64_t{1} << k;
            const uint32_t size = SizeCategory(v);
            c.size[b][k] = static_cast<uint8_t>(size);
            c.bits[b][k] = static_cast<uint16_t>(ValueBits(v, size));
        }
    }
    return c;
}

TEST(EntropyCoder, MatchesAPlainBitByBitCoder) {
    // Kinds of blocks: empty, sparse with long runs (runs of 16 and more),
    // dense, the largest values (codes of all ones: stuffing), last position
    // only, every position.
    std::mt19937 rng(21);
    auto value = [&](int limit) {
        const int v = static_cast<int>(rng() % static_cast<uint32_t>(limit)) + 1;
        return rng() % 2 ? v : -v;
    };
    for (int round = 0; round < 40; ++round) {
        PlainCoder plain;
        std::vector<uint8_t> out(1 << 20);
        EntropyCoder coder(out.data());
        for (int mcu = 0; mcu < 200; ++mcu) {
            int16_t blocks[4][64] = {};
            for (auto &block : blocks) {
                const int kind = static_cast<int>(rng() % 7);
                // DC values are ±1 to ±1023 and never zero, since value(limit) returns 1..limit
                // with a random sign.
                block[0] = static_cast<int16_t>(value(1023));
                for (int k = 1; k < 64; ++k) {
                    int v = 0;
                    switch (kind) {
                        case 0:
                            break;
                        case 1:
                            v = rng() % 23 == 0 ? value(30) : 0;
                            break;
                        case 2:
                            v = rng() % 3 != 0 ? value(200) : 0;
                            break;
                        case 3:
                            v = rng() % 2 ? (rng() % 2 ? kAcLimit : -kAcLimit) : 0;
                            break;
                        case 4:
                            v = k == 63 ? value(5) : 0;
                            break;
                        case 5:
                            v = value(kAcLimit);
                            break;
                        default:
                            // Values sit at positions 17 and 50 only, which gives zero runs of 16
                            // (positions 1 to 16) and 32 (positions 18 to 49), so the ZRL path is
                            // exercised.
                            v = (k == 17 || k == 50) ? value(3) : 0;
                            break;
                    }
                    block[k] = static_cast<int16_t>(v);
                }
            }
            plain.Mcu(blocks);
            coder.EncodeMcu(Prepare(blocks));
        }
        coder.bits().FinishWithOnes();
        // The coder writes straight into out; its cursor after FinishWithOnes gives the number of
        // bytes produced.
        out.resize(static_cast<size_t>(coder.bits().cursor() - out.data()));
        ASSERT_EQ(out, plain.Finish()) << "round " << round;
    }
}

}  // namespace
}  // namespace vex::mjpg::test
