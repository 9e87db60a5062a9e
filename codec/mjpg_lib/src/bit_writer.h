// Bit writer of the entropy-coded data: codes packed most significant bit
// first into a 64-bit accumulator, written eight bytes at a time, every 0xFF
// byte followed by a stuffed 0x00. The caller guarantees room for what it
// writes between checks (see EmitMcu).
#pragma once

#include <cstdint>
#include <cstring>

// Internal linkage: this header is compiled into translation units built for
// different instruction sets, whose copies must never be merged by the linker.
namespace vex::mjpg {
namespace {

class BitWriter {
public:
    explicit BitWriter(uint8_t *out) : out_(out) {}

    uint8_t *cursor() const { return out_; }
    void set_cursor(uint8_t *out) { out_ = out; }

    // Appends the low `length` bits of `bits` (higher bits must be clear);
    // length <= 32.
    [[gnu::always_inline]] void Put(uint32_t bits, int length) {
        if (length < free_) [[likely]] {
            acc_ = (acc_ << length) | bits;
            free_ -= length;
            return;
        }
        // Fill the accumulator with the top bits, write it, keep the rest.
        const int rest = length - free_;
        Flush64((acc_ << free_) | (uint64_t{bits} >> rest));
        acc_ = bits;
        free_ = 64 - rest;
    }

    // Completes the last byte with 1-bits and writes every pending byte.
    void FinishWithOnes() {
        int pending = 64 - free_;
        if (pending % 8 != 0) {
            const int fill = 8 - pending % 8;
            acc_ = (acc_ << fill) | ((1u << fill) - 1);
            pending += fill;
        }
        while (pending > 0) {
            pending -= 8;
            PutByte(static_cast<uint8_t>(acc_ >> pending));
        }
        acc_ = 0;
        free_ = 64;
    }

    // At most this many bytes are written by FinishWithOnes.
    static constexpr int kMaxPendingBytes = 16;

private:
    void PutByte(uint8_t b) {
        *out_++ = b;
        if (b == 0xFF) *out_++ = 0;
    }

    void Flush64(uint64_t w) {
        // A byte of w is 0xFF exactly when the same byte of ~w is zero.
        const uint64_t inv = ~w;
        if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) [[likely]] {
            const uint64_t be = __builtin_bswap64(w);
            std::memcpy(out_, &be, 8);
            out_ += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8) PutByte(static_cast<uint8_t>(w >> shift));
    }

    uint64_t acc_ = 0;
    int free_ = 64;
    uint8_t *out_;
};

}  // namespace
}  // namespace vex::mjpg
