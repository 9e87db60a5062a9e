// Bit writer of the entropy-coded data: codes packed most significant bit
// first into a 64-bit accumulator, whole bytes written out by FlushBytes,
// every 0xFF byte followed by a stuffed 0x00.
//
// Add does not check for room: the caller flushes often enough that the
// pending bits never pass 63 (FlushBytes leaves at most 7). FlushBytes
// always stores eight bytes, of which it keeps the whole ones, so that it
// needs no branch on the number of pending bits; the caller guarantees room
// for those eight bytes (see EmitMcu).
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
    uint64_t pending_bits() const { return count_; }

    // Appends the low `length` bits of `bits` (higher bits must be clear).
    [[gnu::always_inline]] void Add(uint64_t bits, uint64_t length) {
        acc_ = (acc_ << length) | bits;
        count_ += length;
    }

    // Writes the whole bytes of the pending bits; at most 7 bits stay.
    [[gnu::always_inline]] void FlushBytes() {
        // The pending bits at the top, zeros below: only whole bytes of
        // pending bits can be 0xFF.
        const uint64_t w = (acc_ << (63 - count_)) << 1;
        const uint64_t be = __builtin_bswap64(w);
        std::memcpy(out_, &be, 8);
        // A byte of w is 0xFF exactly when the same byte of ~w is zero.
        const uint64_t inv = ~w;
        if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) != 0) [[unlikely]] {
            out_ = PutStuffed(out_, w, count_ >> 3);
            count_ &= 7;
            return;
        }
        out_ += count_ >> 3;
        count_ &= 7;
    }

    // Completes the last byte with 1-bits and writes every pending byte.
    void FinishWithOnes() {
        if (count_ % 8 != 0) {
            const uint64_t fill = 8 - count_ % 8;
            Add((uint64_t{1} << fill) - 1, fill);
        }
        while (count_ > 0) {
            count_ -= 8;
            PutByte(static_cast<uint8_t>(acc_ >> count_));
        }
        acc_ = 0;
    }

    // At most this many bytes are written by FinishWithOnes (at most 63
    // pending bits, every byte possibly stuffed).
    static constexpr int kMaxPendingBytes = 16;
    // FlushBytes stores this many bytes at the cursor, whatever it keeps.
    static constexpr int kStoreBytes = 8;

private:
    void PutByte(uint8_t b) { out_ = PutStuffed(out_, uint64_t{b} << 56, 1); }

    // Writes the top `n` bytes of w at out, each 0xFF followed by 0x00;
    // returns the new end. Static, so that the writer's state can stay in
    // registers around the call.
    [[gnu::noinline]] static uint8_t *PutStuffed(uint8_t *out, uint64_t w, uint64_t n) {
        for (; n > 0; --n, w <<= 8) {
            const uint8_t b = static_cast<uint8_t>(w >> 56);
            *out++ = b;
            if (b == 0xFF) *out++ = 0;
        }
        return out;
    }

    uint64_t acc_ = 0;
    uint64_t count_ = 0;  // pending bits in the low end of acc_
    uint8_t *out_;
};

}  // namespace
}  // namespace vex::mjpg
