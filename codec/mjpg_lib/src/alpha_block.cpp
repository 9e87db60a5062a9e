/*
 * Writes a 10-byte APP1 header tagged 'ALPH', then codes the fourth byte of every pixel, line by
 * line, as its difference from the previous pixel's byte. Zero differences are counted into runs,
 * and every other difference gets its own code. AlphaBits packs the codes most significant bit
 * first and drops any byte that would pass the capacity, only flagging the overflow.
 * AppendAlphaBlock checks that flag after the last code and then returns -1 instead of a length.
 */
#include "alpha_block.h"

#include <cstring>

namespace vex::mjpg {

namespace {

// Bit packer that never writes past `capacity`: out-of-room bytes are lost, and overflow() reports
// that any were.
class AlphaBits {
public:
    AlphaBits(uint8_t *out, size_t capacity) : out_(out), capacity_(capacity) {}

    void Put(uint32_t bits, int length) {
        // acc_ is never masked; only its low count_ bits are read, and count_ stays below 8
        // between calls.
        acc_ = (acc_ << length) | bits;
        count_ += length;
        while (count_ >= 8) {
            count_ -= 8;
            Byte(static_cast<uint8_t>(acc_ >> count_));
        }
    }
    // Completes the last byte with 0-bits.
    void Finish() {
        // Pads with zeros; e.g. 3 pending bits 101 become the byte 10100000.
        if (count_ > 0) Byte(static_cast<uint8_t>(acc_ << (8 - count_)));
        count_ = 0;
    }
    bool overflow() const { return overflow_; }
    size_t written() const { return n_; }

private:
    void Byte(uint8_t b) {
        if (n_ < capacity_) {
            out_[n_++] = b;
        } else {
            overflow_ = true;
        }
    }

    uint8_t *out_;
    size_t capacity_;
    size_t n_ = 0;
    uint64_t acc_ = 0;
    int count_ = 0;
    bool overflow_ = false;
};

// Runs of 1 to 8 are coded as 110 plus 3 bits of run-1, longer ones as 111 plus 12 bits of run-1;
// e.g. run 5 gives 110 100.
void PutRun(AlphaBits &bits, uint32_t run) {
    if (run == 0) return;
    if (run <= 8) {
        bits.Put((0b110u << 3) | (run - 1), 6);
    } else {
        bits.Put((0b111u << 12) | (run - 1), 15);
    }
}

}  // namespace

int64_t AppendAlphaBlock(uint8_t *dst, size_t capacity, const uint8_t *src, ptrdiff_t stride,
                         int width, int height) {
    static const uint8_t kHeader[10] = {0xFF, 0xE1, 0x00, 0x08, 'A', 'L', 'P', 'H', 0x01, 0x00};
    if (capacity < sizeof kHeader) return -1;
    std::memcpy(dst, kHeader, sizeof kHeader);
    AlphaBits bits(dst + sizeof kHeader, capacity - sizeof kHeader);
    // previous starts at 0 and is kept across line ends, so each line's first pixel is coded
    // against the last pixel of the line above.
    uint32_t previous = 0;
    uint32_t run = 0;
    for (int y = 0; y < height && !bits.overflow(); ++y) {
        const uint8_t *line = src + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t a = line[4 * x + 3];
            // A full run is flushed before another zero is counted, so run-1 always fits the
            // 12-bit field.
            if (run == 4096) {
                bits.Put((0b111u << 12) | 4095, 15);
                run = 0;
            }
            // Taken modulo 256: alpha 9 after 10 gives 255 (code 01), and alpha 200 after 10 gives
            // 190 (literal 10 plus 8 bits).
            const uint32_t d = (a - previous) & 0xFF;
            previous = a;
            if (d == 0) {
                ++run;
                continue;
            }
            PutRun(bits, run);
            run = 0;
            if (d == 1) {
                bits.Put(0b00, 2);
            } else if (d == 255) {
                bits.Put(0b01, 2);
            } else {
                bits.Put((0b10u << 8) | d, 10);
            }
        }
    }
    PutRun(bits, run);
    bits.Finish();
    if (bits.overflow()) return -1;
    return static_cast<int64_t>(sizeof kHeader + bits.written());
}

}  // namespace vex::mjpg
