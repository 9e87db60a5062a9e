// Bit writer of the entropy-coded data: codes packed most significant bit
// first into a 64-bit accumulator, whole bytes written out by FlushBytes,
// every 0xFF byte followed by a stuffed 0x00.
//
// Add does not check for room: the caller flushes often enough that the
// pending bits never pass 63 (FlushBytes leaves at most 7). FlushBytes
// always stores eight bytes, of which it keeps the whole ones, so that it
// needs no branch on the number of pending bits, and it does not stuff:
// the caller runs StuffSince over what it wrote (once per MCU), which finds
// the rare 0xFF bytes with vector compares and inserts the zeros. The caller
// guarantees room for the eight bytes, for the stuffing and for the 16-byte
// reads of StuffSince (see EntropyCoder::kMaxMcuBytes).
#pragma once

#include <emmintrin.h>

#include <cstddef>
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

    // Writes the whole bytes of the pending bits, unstuffed; at most 7 bits
    // stay.
    [[gnu::always_inline]] void FlushBytes() {
        const uint64_t w = (acc_ << (63 - count_)) << 1;  // pending bits at the top
        const uint64_t be = __builtin_bswap64(w);
        std::memcpy(out_, &be, 8);
        out_ += count_ >> 3;
        count_ &= 7;
    }

    // Stuffs the bytes FlushBytes wrote from `from` on. Reads whole 16-byte
    // blocks from `from`, up to 15 bytes past the cursor.
    [[gnu::always_inline]] void StuffSince(uint8_t *from) {
        const __m128i ff = _mm_set1_epi8(-1);
        for (uint8_t *p = from; p < out_; p += 16) {
            uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), ff)));
            const ptrdiff_t left = out_ - p;
            if (left < 16) hits &= (1u << left) - 1;
            if (hits != 0) [[unlikely]] {
                out_ = InsertStuffing(p + __builtin_ctz(hits), out_);
                return;
            }
        }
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
    void PutByte(uint8_t b) {
        *out_++ = b;
        if (b == 0xFF) *out_++ = 0;
    }

    // Inserts a 0x00 behind every 0xFF in [first, end), where `first` is the
    // first 0xFF; returns the new end. Moves the bytes from the back, so that
    // nothing is overwritten before it is moved. Static, so that the
    // writer's state can stay in registers around the call.
    [[gnu::noinline]] static uint8_t *InsertStuffing(uint8_t *first, uint8_t *end) {
        ptrdiff_t count = 0;
        for (const uint8_t *p = first; p < end; ++p) count += *p == 0xFF;
        uint8_t *src = end;
        uint8_t *dst = end + count;
        while (src > first) {
            const uint8_t b = *--src;
            if (b == 0xFF) *--dst = 0;
            *--dst = b;
        }
        return end + count;
    }

    uint64_t acc_ = 0;
    uint64_t count_ = 0;  // pending bits in the low end of acc_
    uint8_t *out_;
};

}  // namespace
}  // namespace vex::mjpg
