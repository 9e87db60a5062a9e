// Reading what the encoder wrote: the images of a Motion-JPEG frame and the
// marker segments of one image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vex::mjpg::test {

struct Segment {
    uint8_t marker;                    // the byte after 0xFF
    size_t offset;                     // of the 0xFF byte, from the start of the image
    uint16_t length;                   // the length field (0 for SOI, EOI)
    std::span<const uint8_t> payload;  // bytes after the length field
};

struct Image {
    std::span<const uint8_t> bytes;  // SOI through EOI
    size_t padding = 0;              // 0xFF bytes after EOI
    std::vector<Segment> segments;   // SOI .. SOS, then EOI
};

// Splits `data` into its images; stops at anything that is not an image
// (an alpha block, for example) and returns the offset where it stopped.
std::vector<Image> SplitImages(std::span<const uint8_t> data, size_t *end_offset = nullptr);

// The marker names of an image's segments in order, e.g. "SOI APP0 DQT SOF0 SOS EOI".
std::string SegmentOrder(const Image &image);

const Segment *FindSegment(const Image &image, uint8_t marker);

uint32_t ReadBigEndian32(const uint8_t *p);

}  // namespace vex::mjpg::test
