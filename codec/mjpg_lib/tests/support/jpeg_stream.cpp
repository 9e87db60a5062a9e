/*
 * Walks a buffer of back-to-back JPEG images and records, for each image, its marker segments with
 * their offset, length and payload, so tests can check what the encoder wrote. SplitImages does
 * the parsing: an outer loop starts at each FF D8, and an inner loop reads length-prefixed
 * segments up to EOI, skipping entropy-coded bytes after SOS, then counts trailing 0xFF padding.
 * Payloads and image bytes are spans into the caller's buffer, so that buffer must outlive the
 * returned images. SegmentOrder and FindSegment only read the segment list.
 */
#include "jpeg_stream.h"

#include <stdexcept>

namespace vex::mjpg::test {

namespace {

// Unknown markers come out as "?", so an unexpected segment still shows at its place in
// SegmentOrder's string.
const char *MarkerName(uint8_t m) {
    switch (m) {
        case 0xD8:
            return "SOI";
        case 0xD9:
            return "EOI";
        case 0xE0:
            return "APP0";
        case 0xE1:
            return "APP1";
        case 0xFE:
            return "COM";
        case 0xDD:
            return "DRI";
        case 0xDB:
            return "DQT";
        case 0xC0:
            return "SOF0";
        case 0xC4:
            return "DHT";
        case 0xDA:
            return "SOS";
        default:
            return "?";
    }
}

}  // namespace

// p must point at four readable bytes; the first is the most significant.
uint32_t ReadBigEndian32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::vector<Image> SplitImages(std::span<const uint8_t> data, size_t *end_offset) {
    std::vector<Image> images;
    size_t pos = 0;
    // Stops without error at the first position that is not FF D8, such as the byte after the last
    // image's padding or the start of a trailing block.
    while (pos + 1 < data.size() && data[pos] == 0xFF && data[pos + 1] == 0xD8) {
        Image image;
        const size_t start = pos;
        // SOI has no length field, hence length 0 and an empty payload.
        image.segments.push_back({0xD8, 0, 0, {}});
        pos += 2;
        bool in_scan = false;
        for (;;) {
            if (pos + 1 >= data.size()) throw std::runtime_error("truncated image");
            if (in_scan) {
                // Entropy-coded data: skip to the next marker that is not a
                // stuffed zero.
                if (data[pos] == 0xFF && data[pos + 1] != 0x00) {
                    in_scan = false;
                    continue;
                }
                ++pos;
                continue;
            }
            if (data[pos] != 0xFF) throw std::runtime_error("marker expected");
            const uint8_t m = data[pos + 1];
            if (m == 0xD9) {
                image.segments.push_back({m, pos - start, 0, {}});
                pos += 2;
                break;
            }
            // The length counts its own two bytes but not FF xx, so a DQT with length 67 has a
            // 65-byte payload from pos + 4 and the next marker at pos + 69.
            if (pos + 3 >= data.size()) throw std::runtime_error("truncated segment");
            const uint16_t len = static_cast<uint16_t>((data[pos + 2] << 8) | data[pos + 3]);
            if (pos + 2 + len > data.size()) throw std::runtime_error("segment past the end");
            image.segments.push_back(
                {m, pos - start, len, data.subspan(pos + 4, static_cast<size_t>(len) - 2)});
            pos += 2 + len;
            // The scan data after the SOS header has no length, so the loop switches to byte-wise
            // skipping.
            if (m == 0xDA) in_scan = true;
        }
        image.bytes = data.subspan(start, pos - start);
        // 0xFF fill after EOI is padding unless it starts the next SOI: FF FF D8 counts one
        // padding byte and begins a new image at the second FF.
        while (pos < data.size() && data[pos] == 0xFF &&
               !(pos + 1 < data.size() && data[pos + 1] == 0xD8)) {
            ++image.padding;
            ++pos;
        }
        images.push_back(std::move(image));
    }
    // This is 0 when data does not begin with FF D8.
    if (end_offset != nullptr) *end_offset = pos;
    return images;
}

std::string SegmentOrder(const Image &image) {
    std::string s;
    for (const Segment &seg : image.segments) {
        if (!s.empty()) s += ' ';
        s += MarkerName(seg.marker);
    }
    return s;
}

// Returns the first segment with that marker, or nullptr when there is none; the pointer lives as
// long as the image.
const Segment *FindSegment(const Image &image, uint8_t marker) {
    for (const Segment &seg : image.segments) {
        if (seg.marker == marker) return &seg;
    }
    return nullptr;
}

}  // namespace vex::mjpg::test
