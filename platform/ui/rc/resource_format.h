// The compiled form of a resource module: the bytes the resource compiler writes and the loader
// decodes. All numbers are little-endian; docs/resources.md describes the layout.
//
//   header   "VEXRES01" (8 bytes), u32 size of the records that follow
//   record   u16 kind (RT_*), u32 id, u32 payload size, payload
//
// Text is u32 unit count + UTF-16 units. The data of a module lives in the section
// kResourceSection of its file, behind the exported C symbol kResourceSymbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vex::rc {

inline constexpr char kMagic[8] = {'V', 'E', 'X', 'R', 'E', 'S', '0', '1'};
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr const char *kResourceSection = "vex_resources";
inline constexpr const char *kResourceSymbol = "vex_resource_data";

// The version record's id (a module has at most one).
inline constexpr std::uint32_t kVersionRecordId = 1;

class ByteWriter {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Text(std::u16string_view text) {
        U32(static_cast<std::uint32_t>(text.size()));
        for (char16_t c : text) U16(static_cast<std::uint16_t>(c));
    }
    void Bytes(const std::vector<unsigned char> &data) {
        U32(static_cast<std::uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void Append(const std::vector<unsigned char> &data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    std::size_t Size() const { return bytes_.size(); }
    std::vector<unsigned char> &Data() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Reads what ByteWriter wrote; every read is checked against the end, and a read past it
// leaves the reader failed (every later read gives 0 or empty).
class ByteReader {
public:
    ByteReader(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}

    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == size_; }
    std::size_t Remaining() const { return size_ - pos_; }

    std::uint8_t U8() { return Take(1) ? data_[pos_ - 1] : 0; }
    std::uint16_t U16() {
        if (!Take(2)) return 0;
        return static_cast<std::uint16_t>(data_[pos_ - 2] | (data_[pos_ - 1] << 8));
    }
    std::uint32_t U32() {
        const std::uint32_t low = U16();
        const std::uint32_t high = U16();
        return low | (high << 16);
    }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::u16string Text() {
        const std::uint32_t count = U32();
        if (!ok_ || count > Remaining() / 2) return Fail(), std::u16string{};
        std::u16string text(count, u'\0');
        for (auto &c : text) c = static_cast<char16_t>(U16());
        return text;
    }
    std::vector<unsigned char> Bytes() {
        const std::uint32_t count = U32();
        if (!ok_ || count > Remaining()) return Fail(), std::vector<unsigned char>{};
        std::vector<unsigned char> out(data_ + pos_, data_ + pos_ + count);
        pos_ += count;
        return out;
    }
    // A count of elements each at least minBytes long: refused when they cannot fit.
    std::uint32_t Count(std::size_t minBytes) {
        const std::uint32_t count = U32();
        if (!ok_ || (minBytes != 0 && count > Remaining() / minBytes)) return Fail(), 0;
        return count;
    }
    // A sub-reader over the next `count` bytes.
    ByteReader Sub(std::size_t count) {
        if (!Take(count)) {
            ByteReader failed(nullptr, 0);
            failed.ok_ = false;
            return failed;
        }
        return ByteReader(data_ + pos_ - count, count);
    }
    void Fail() { ok_ = false; }

private:
    bool Take(std::size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }

    const unsigned char *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace vex::rc
