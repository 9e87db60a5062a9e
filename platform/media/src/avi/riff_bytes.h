// Little-endian building and reading of RIFF structures: a growing byte buffer with positioned
// patches, and bounds-checked reads from a byte span.
#pragma once

#include <platform/media/types.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vex::media::avi {

constexpr std::uint32_t Fourcc(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24;
}

class ByteBuilder {
public:
    std::size_t Size() const { return bytes_.size(); }
    const std::vector<BYTE> &Bytes() const { return bytes_; }
    std::vector<BYTE> &Bytes() { return bytes_; }

    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Raw(const void *data, std::size_t length) {
        const auto *p = static_cast<const BYTE *>(data);
        bytes_.insert(bytes_.end(), p, p + length);
    }
    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void PatchU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
    }
    // Starts a chunk (or a LIST with its list type); returns where its size goes.
    std::size_t Begin(std::uint32_t id, std::uint32_t listType = 0) {
        U32(id);
        const std::size_t at = Size();
        U32(0);
        if (listType != 0) U32(listType);
        return at;
    }
    // Ends the chunk begun at `at`: writes its size and pads to an even length.
    void End(std::size_t at) {
        PatchU32(at, static_cast<std::uint32_t>(Size() - at - 4));
        if (Size() % 2 != 0) U8(0);
    }

private:
    std::vector<BYTE> bytes_;
};

inline std::uint16_t ReadU16(const BYTE *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t ReadU32(const BYTE *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t ReadU64(const BYTE *p) {
    return static_cast<std::uint64_t>(ReadU32(p)) | static_cast<std::uint64_t>(ReadU32(p + 4))
                                                        << 32;
}

// Reads from a span without ever running past it: a read beyond the end gives zeros and marks
// the reader as overrun.
class SpanReader {
public:
    explicit SpanReader(std::span<const BYTE> bytes) : bytes_(bytes) {}
    bool Overrun() const { return overrun_; }
    std::size_t Left() const { return bytes_.size() - at_; }
    std::size_t Offset() const { return at_; }
    const BYTE *Here() const { return bytes_.data() + at_; }
    bool Skip(std::size_t n) {
        if (n > Left()) {
            overrun_ = true;
            at_ = bytes_.size();
            return false;
        }
        at_ += n;
        return true;
    }
    std::uint16_t U16() { return Has(2) ? ReadU16(Take(2)) : std::uint16_t{0}; }
    std::uint32_t U32() { return Has(4) ? ReadU32(Take(4)) : 0u; }
    std::uint64_t U64() { return Has(8) ? ReadU64(Take(8)) : 0u; }
    std::uint8_t U8() { return Has(1) ? *Take(1) : std::uint8_t{0}; }

private:
    bool Has(std::size_t n) {
        if (n <= Left()) return true;
        overrun_ = true;
        at_ = bytes_.size();
        return false;
    }
    const BYTE *Take(std::size_t n) {
        const BYTE *p = bytes_.data() + at_;
        at_ += n;
        return p;
    }
    std::span<const BYTE> bytes_;
    std::size_t at_ = 0;
    bool overrun_ = false;
};

}  // namespace vex::media::avi
