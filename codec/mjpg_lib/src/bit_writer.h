// Bit writer of the entropy-coded data: codes packed most significant bit
// first, 0xFF bytes followed by a stuffed 0x00. The caller guarantees room
// for what it writes between checks (see ScanOutput).
#pragma once

#include <cstdint>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace mjpg {
namespace {

class BitWriter {
public:
    explicit BitWriter(uint8_t *out) : out_(out) {}

    uint8_t *cursor() const { return out_; }
    void set_cursor(uint8_t *out) { out_ = out; }

    // Appends the low `length` bits of `bits`; length <= 32.
    void Put(uint32_t bits, int length) {
        acc_ = (acc_ << length) | bits;
        count_ += length;
        if (count_ >= 32) Flush32();
    }

    // Completes the last byte with 1-bits and writes every pending byte.
    void FinishWithOnes() {
        while (count_ >= 8) {
            count_ -= 8;
            PutByte(static_cast<uint8_t>(acc_ >> count_));
        }
        if (count_ > 0) {
            const int fill = 8 - count_;
            PutByte(static_cast<uint8_t>((acc_ << fill) | ((1u << fill) - 1)));
        }
        acc_ = 0;
        count_ = 0;
    }

    // At most this many bytes are written by FinishWithOnes.
    static constexpr int kMaxPendingBytes = 8;

private:
    void PutByte(uint8_t b) {
        *out_++ = b;
        if (b == 0xFF) *out_++ = 0;
    }

    void Flush32() {
        count_ -= 32;
        const uint32_t w = static_cast<uint32_t>(acc_ >> count_);
        // A byte of w is 0xFF exactly when the same byte of ~w is zero.
        const uint32_t inv = ~w;
        if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
            out_[0] = static_cast<uint8_t>(w >> 24);
            out_[1] = static_cast<uint8_t>(w >> 16);
            out_[2] = static_cast<uint8_t>(w >> 8);
            out_[3] = static_cast<uint8_t>(w);
            out_ += 4;
        } else {
            PutByte(static_cast<uint8_t>(w >> 24));
            PutByte(static_cast<uint8_t>(w >> 16));
            PutByte(static_cast<uint8_t>(w >> 8));
            PutByte(static_cast<uint8_t>(w));
        }
    }

    uint64_t acc_ = 0;
    int count_ = 0;
    uint8_t *out_;
};

}  // namespace
}  // namespace mjpg
