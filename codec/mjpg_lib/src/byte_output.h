// Bounded byte output for marker segments: every write checks the capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vex::mjpg {

// Each write is all-or-nothing: when fewer bytes remain than requested, nothing is written, the
// cursor stays where it is, and the write returns false.
class ByteOutput {
public:
    ByteOutput(uint8_t *begin, uint8_t *end) : begin_(begin), cur_(begin), end_(end) {}

    uint8_t *cursor() const { return cur_; }
    uint8_t *end() const { return end_; }
    // The cursor is moved without checks; written() is then measured from begin.
    void set_cursor(uint8_t *p) { cur_ = p; }
    size_t written() const { return static_cast<size_t>(cur_ - begin_); }

    bool Put(const uint8_t *data, size_t n) {
        if (static_cast<size_t>(end_ - cur_) < n) return false;
        std::memcpy(cur_, data, n);
        cur_ += n;
        return true;
    }
    bool Byte(uint8_t b) { return Put(&b, 1); }
    // High byte first, as JPEG segment lengths are stored; e.g. 0x0108 becomes 01 08.
    bool Word(uint16_t w) {
        const uint8_t b[2] = {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
        return Put(b, 2);
    }
    bool Fill(uint8_t b, size_t n) {
        if (static_cast<size_t>(end_ - cur_) < n) return false;
        std::memset(cur_, b, n);
        cur_ += n;
        return true;
    }

private:
    uint8_t *begin_;
    uint8_t *cur_;
    uint8_t *end_;
};

}  // namespace vex::mjpg
