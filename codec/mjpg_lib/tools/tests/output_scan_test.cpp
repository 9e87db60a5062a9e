// Finding the images in encoder output: two field images with padding and an
// alpha block, entropy data with stuffed bytes and restart markers, unpadded
// JFIF images, and output that is cut off.
#include "output_scan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vex::tools::mjpgenc::scan_output;

using Bytes = std::vector<uint8_t>;

// Joins stream pieces; the left operand is taken by value and extended.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An APP0 segment with the AVI1 tag, a polarity byte, a zero byte, and two big-endian 32-bit
// sizes. The length 16 counts its own two bytes and the fourteen that follow.
Bytes avi1(uint8_t polarity, uint32_t size, uint32_t size_to_eoi) {
    auto b = [](uint32_t v, int s) { return static_cast<uint8_t>(v >> s); };
    return {0xFF,
            0xE0,
            0,
            16,
            'A',
            'V',
            'I',
            '1',
            polarity,
            0,
            b(size, 24),
            b(size, 16),
            b(size, 8),
            b(size, 0),
            b(size_to_eoi, 24),
            b(size_to_eoi, 16),
            b(size_to_eoi, 8),
            b(size_to_eoi, 0)};
}

const Bytes kJfif = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
const Bytes kDri = {0xFF, 0xDD, 0, 4, 0, 8};
const Bytes kCom = {0xFF, 0xFE, 0, 4, 'h', 'i'};
const Bytes kDht = {0xFF, 0xC4, 0, 3, 0};

// A baseline frame header with three components, giving height before width, each as two
// big-endian bytes.
Bytes sof(uint16_t width, uint16_t height) {
    return {0xFF,
            0xC0,
            0,
            17,
            8,
            static_cast<uint8_t>(height >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(width),
            3,
            0,
            0x21,
            0,
            1,
            0x11,
            1,
            2,
            0x11,
            1};
}

// SOS header and entropy data holding a stuffed 0xFF and a restart marker.
const Bytes kScan = {0xFF, 0xDA, 0, 12,   3,    0,    0,    1,    0x11, 2,    0x11,
                     0,    63,   0, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0x78};
const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

// Two field images separated by 0xFF padding, then an APP1 block. bytes counts each image with the
// padding after it, while bytes_to_eoi stops at its EOI.
TEST(ScanOutput, FindsFieldImagesPaddingAndAlphaBlock) {
    const Bytes first = kSoi + avi1(1, 0, 0) + kDri + kDht + sof(720, 240) + kScan + kEoi;
    const Bytes second = kSoi + avi1(2, 0, 0) + kCom + sof(720, 240) + kScan + kEoi;
    const Bytes pad9(9, 0xFF);
    const Bytes pad8(8, 0xFF);
    const Bytes alpha = {0xFF, 0xE1, 0, 8, 'A', 'L', 'P', 'H', 1, 0, 0x55, 0xFF, 0xD8};
    const Bytes out = first + pad9 + second + pad8 + alpha;

    const auto scan = scan_output(out);
    EXPECT_EQ(scan.problem, "");
    ASSERT_EQ(scan.images.size(), 2u);
    const auto &a = scan.images[0];
    const auto &b = scan.images[1];
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(a.bytes_to_eoi, first.size());
    EXPECT_EQ(a.bytes, first.size() + 9);
    EXPECT_EQ(b.offset, first.size() + 9);
    EXPECT_EQ(b.bytes, second.size() + 8);
    EXPECT_EQ(a.width, 720);
    EXPECT_EQ(a.height, 240);
    EXPECT_EQ(a.app0, "AVI1");
    EXPECT_EQ(a.polarity, 1);
    EXPECT_EQ(b.polarity, 2);
    EXPECT_TRUE(a.avi1_sizes);
    EXPECT_TRUE(a.dri && a.dht && !a.com);
    EXPECT_TRUE(b.com && !b.dri && !b.dht);
    // The alpha block is reported on its own rather than as a third image, even though its payload
    // ends in FF D8.
    EXPECT_EQ(scan.alpha_offset, out.size() - alpha.size());
    EXPECT_EQ(scan.alpha_bytes, alpha.size());
}

// Two JFIF images back to back, with no padding, must each measure exactly one image.
TEST(ScanOutput, CountsUnpaddedImagesAndReportsDamage) {
    const Bytes image = kSoi + kJfif + sof(16, 8) + kScan + kEoi;
    const auto two = scan_output(image + image);
    EXPECT_EQ(two.problem, "");
    ASSERT_EQ(two.images.size(), 2u);
    EXPECT_EQ(two.images[0].app0, "JFIF 1.02");
    EXPECT_EQ(two.images[1].offset, image.size());
    EXPECT_EQ(two.images[1].bytes, image.size());

    // Cut anywhere inside the image: one image found, and a problem named.
    for (size_t n = 2; n < image.size(); ++n) {
        const auto cut = scan_output(std::span(image).first(n));
        EXPECT_EQ(cut.images.size(), 1u) << n;
        EXPECT_NE(cut.problem, "") << n;
    }
    // Trailing bytes that are neither padding nor a known block are reported by offset, while the
    // complete image before them still counts.
    const auto junk = scan_output(image + Bytes{0xFF, 0xFF, 0x12});
    EXPECT_EQ(junk.images.size(), 1u);
    EXPECT_NE(junk.problem.find("unrecognised bytes at offset"), std::string::npos);
    EXPECT_EQ(scan_output(Bytes{}).images.size(), 0u);
}

}  // namespace
