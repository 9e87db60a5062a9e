// The edges of the call contract: the largest image, the last pixel of an
// odd-width 4:2:2 line, targets of -1 and less, the size counted for an
// image that did not fit, and flag bits that mean nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "jpeg_stream.h"
#include "pl_enc_mjpg.h"
#include "test_frames.h"

namespace vex::mjpg::test {
namespace {

constexpr uint32_t kYuy2 = MJPG_FOURCC('Y', 'U', 'Y', '2');

// The rate correction as the library documents it.
int64_t Corrected(int64_t h, int64_t target, int64_t size) {
    return std::clamp<int64_t>((h * (target + 3 * size) + 2 * target) / (4 * target + 1), 1, 256);
}

struct Output {
    int32_t bytes = 0;
    std::vector<uint8_t> data;
    int32_t root = 0;  // word 1 of the record afterwards
};

Output Compress(const Frame &f, int w, int h, int32_t quality, uint32_t flags, uint32_t fourcc,
                int32_t root, int32_t capacity) {
    Output out;
    out.data.assign(size_t(capacity), 0);
    int32_t state[2] = {256, root};
    out.bytes = CompressBuffer_MJPG(f.origin(), int32_t(f.stride), out.data.data(), capacity, w, h,
                                    quality, flags, fourcc, 0, state);
    out.data.resize(size_t(std::max(out.bytes, 0)));
    out.root = state[1];
    return out;
}

Frame Flat(int w, int h, uint8_t value) {
    Frame f;
    f.stride = ptrdiff_t(w) * 2;
    f.bytes.assign(size_t(f.stride) * size_t(h), value);
    return f;
}

TEST(Boundaries, SixtyFiveThousandFiveHundredThirtyFiveColumnsOrLinesAndNoMore) {
    struct Case {
        int32_t width, height;
        uint32_t flags;
        bool accepted;
    };
    const Case cases[] = {
        {65535, 1, 0, true},
        {65536, 1, 0, false},
        {1, 65535, 0, true},
        {1, 65536, 0, false},
        {2, 131071, MJPG_FLAG_FIELDS, true},  // two fields of 65535 lines
        {2, 131072, MJPG_FLAG_FIELDS, false},
        {2, 131072, MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD, false},
    };
    for (const Case &c : cases) {
        const int32_t lines = (c.flags & MJPG_FLAG_FIELDS) ? c.height / 2 : c.height;
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << c.flags);
        const Output out = Compress(Flat(c.width, c.height, 128), c.width, c.height, 50, c.flags,
                                    kYuy2, 0, 4 << 20);
        if (!c.accepted) {
            EXPECT_EQ(out.bytes, 0);
            continue;
        }
        ASSERT_GT(out.bytes, 0);
        for (const Image &image : SplitImages(out.data)) {
            const Segment *sof = FindSegment(image, 0xC0);
            ASSERT_NE(sof, nullptr);
            EXPECT_EQ((sof->payload[1] << 8) | sof->payload[2], lines);
            EXPECT_EQ((sof->payload[3] << 8) | sof->payload[4], c.width);
        }
    }
}

// The entropy-coded data of a single image, SOS to EOI.
std::vector<uint8_t> ScanData(const std::vector<uint8_t> &out) {
    const auto images = SplitImages(out);
    EXPECT_EQ(images.size(), 1u);
    if (images.empty()) return {};
    const Segment *sos = FindSegment(images[0], 0xDA);
    if (sos == nullptr) return {};
    const auto begin = images[0].bytes.begin() + ptrdiff_t(sos->offset);
    return {begin, images[0].bytes.end()};
}

// An odd-width 4:2:2 line ends in half a pixel pair: the last pixel has its
// luminance and first chroma sample, and takes the second from the pair
// before it (128 when there is none). So it codes exactly like the line one
// pixel wider whose last pair is completed that way.
TEST(Boundaries, LastPixelOfAnOddWidthYuvLineTakesTheSecondChromaOfThePairBefore) {
    struct Layout {
        uint32_t fourcc;
        bool luma_odd;  // Cb Y0 Cr Y1 / Cr Y0 Cb Y1 rather than Y0 Cb Y1 Cr
    };
    const Layout layouts[] = {{kYuy2, false},
                              {MJPG_FOURCC('U', 'Y', 'V', 'Y'), true},
                              {MJPG_FOURCC('V', 'Y', 'U', 'Y'), true}};
    std::mt19937 rng(7);
    for (const Layout &l : layouts) {
        for (int w : {1, 3, 15, 17, 31, 33}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " fourcc " << std::hex << l.fourcc);
            const int h = 11;
            Frame narrow, wide;
            narrow.stride = 2 * w;
            wide.stride = 2 * (w + 1);
            for (int y = 0; y < h; ++y) {
                std::vector<uint8_t> line(size_t(2 * w));
                for (auto &b : line) b = uint8_t(rng());
                narrow.bytes.insert(narrow.bytes.end(), line.begin(), line.end());
                // The half pair starts at 2w - 2; the pair before it at 2w - 6.
                const uint8_t luma = line[size_t(2 * w - 2 + (l.luma_odd ? 1 : 0))];
                const uint8_t second =
                    w >= 3 ? line[size_t(2 * w - 6 + (l.luma_odd ? 2 : 3))] : uint8_t{128};
                if (l.luma_odd) {
                    line.insert(line.end(), {second, luma});
                } else {
                    line.insert(line.end(), {luma, second});
                }
                wide.bytes.insert(wide.bytes.end(), line.begin(), line.end());
            }
            const uint32_t style5 = MJPG_HEADER_STYLE(5);
            const Output a = Compress(narrow, w, h, 95, style5, l.fourcc, 0, 1 << 16);
            const Output b = Compress(wide, w + 1, h, 95, style5, l.fourcc, 0, 1 << 16);
            ASSERT_GT(a.bytes, 0);
            ASSERT_GT(b.bytes, 0);
            EXPECT_EQ(ScanData(a.data), ScanData(b.data));
        }
    }
}

class RateEdges : public testing::Test {
protected:
    static constexpr int kW = 320, kH = 240;
    void SetUp() override {
        frame_ = MakeLayoutCase(MakePicture(Content::kDetailed, kW, kH, 3), MJPG_LAYOUT_YUY2).frame;
    }
    Output Code(int32_t target, uint32_t flags, int32_t root, int32_t capacity = 1 << 20) const {
        return Compress(frame_, kW, kH, target, flags | MJPG_FLAG_RATE_CONTROL, kYuy2, root,
                        capacity);
    }
    Frame frame_;
};

// With no room at all (a target of -1 or less) rate control starts at the
// coarsest root, 256: the frame is the one coded from a stored root of 256.
TEST_F(RateEdges, TargetsOfMinusOneAndLessStartAtTheCoarsestRoot) {
    for (int32_t target : {-1, -2, -3, -5000, INT_MIN}) {
        for (uint32_t flags :
             {0u, uint32_t{MJPG_FLAG_FIELDS}, uint32_t{MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD}}) {
            SCOPED_TRACE(testing::Message() << "target " << target << " flags " << flags);
            const Output fresh = Code(target, flags, 0);
            const Output coarsest = Code(target, flags, 256);
            ASSERT_GT(fresh.bytes, 0);
            EXPECT_EQ(fresh.data, coarsest.data);
            EXPECT_EQ(fresh.root, 256);
        }
    }
}

// An image that does not fit counts as larger than the room it had and at
// least twice the top of its window, so that the stored root moves towards
// coarser quantisation, also when the buffer is smaller than the target.
TEST_F(RateEdges, AnImageThatDidNotFitCountsAsAboveItsWindow) {
    const int32_t h = 4;  // the finest scale: about 100 KB per frame
    const Output whole = Code(10000, 0, h);
    const Output fields = Code(10000, MJPG_FLAG_FIELDS, h);
    ASSERT_GT(whole.bytes, 30000);
    const auto images = SplitImages(fields.data);
    ASSERT_EQ(images.size(), 2u);
    const int64_t first = int64_t(images[0].bytes.size() + images[0].padding);
    const int64_t second = int64_t(images[1].bytes.size() + images[1].padding);
    ASSERT_GT(first, 15000);
    // Windows: 7500..10625 for the frame, 3750..5312 for each of two fields.
    struct Case {
        int32_t target;
        uint32_t flags;
        int64_t capacity;
        int64_t counted;  // the size the correction uses
        int64_t root_before;
    };
    const Case cases[] = {
        // More room than twice the window: the room plus one.
        {10000, 0, 30000, 30001, h},
        {10000, MJPG_FLAG_FIELDS, 15000, 15001, h},
        // Less room: twice the top of the window.
        {10000, 0, 2000, 21252, h},
        {10000, 0, 15000, 21252, h},
        {10000, MJPG_FLAG_FIELDS, 2000, 10626, h},
        {10000, MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD, 2000, 21252, h},
        // The second field has the room behind the first, and a root already
        // corrected by the first field's size.
        {10000, MJPG_FLAG_FIELDS, first + second - 1, std::max<int64_t>(second, 10626),
         Corrected(h, 5000, first)},
        {10000, MJPG_FLAG_FIELDS, first + 100, 10626, Corrected(h, 5000, first)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " capacity " << c.capacity);
        const Output out = Code(c.target, c.flags, h, int32_t(c.capacity));
        EXPECT_EQ(out.bytes, 0);
        const bool per_field = (c.flags & MJPG_FLAG_FIELDS) && !(c.flags & MJPG_FLAG_ONE_FIELD);
        const int64_t image_target = per_field ? c.target / 2 : c.target;
        EXPECT_EQ(out.root, Corrected(c.root_before, image_target, c.counted));
        EXPECT_GT(out.root, c.root_before);
    }
}

// Bits of the flag word without a meaning change nothing, alone or together,
// whatever else is set.
TEST(Boundaries, UnknownFlagBitsAreIgnored) {
    const uint32_t known = MJPG_FLAG_DHT | MJPG_FLAG_ONE_FIELD | MJPG_FLAG_FIELD_ORDER |
                           MJPG_FLAG_SWAP_POLARITY | MJPG_FLAG_RETRY | MJPG_FLAG_RATE_CONTROL |
                           MJPG_FLAG_FIELDS | MJPG_FLAG_ALPHA | MJPG_HEADER_STYLE_MASK;
    const int w = 40, h = 22;
    const LayoutCase c =
        MakeLayoutCase(MakePicture(Content::kDetailed, w, h, 9), MJPG_LAYOUT_BGRA32);
    const uint32_t bgra = MJPG_FOURCC('B', 'G', 'R', 'A');
    struct Base {
        uint32_t flags;
        int32_t quality;
    };
    const Base bases[] = {
        {0, 75},
        {MJPG_FLAG_FIELDS | MJPG_FLAG_DHT | MJPG_FLAG_FIELD_ORDER, 60},
        {MJPG_FLAG_FIELDS | MJPG_FLAG_SWAP_POLARITY | MJPG_HEADER_STYLE(3), 60},
        {MJPG_FLAG_RATE_CONTROL | MJPG_FLAG_RETRY | MJPG_FLAG_ALPHA, 900},
        {MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD | MJPG_HEADER_STYLE(7), 20},
    };
    std::vector<uint32_t> extras = {~known};
    for (int bit = 0; bit < 32; ++bit) {
        if ((known & (1u << bit)) == 0) extras.push_back(1u << bit);
    }
    for (const Base &b : bases) {
        const Output expected = Compress(c.frame, w, h, b.quality, b.flags, bgra, 0, 1 << 16);
        ASSERT_GT(expected.bytes, 0);
        for (uint32_t extra : extras) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << "flags " << b.flags << " extra " << extra);
            const Output out =
                Compress(c.frame, w, h, b.quality, b.flags | extra, bgra, 0, 1 << 16);
            EXPECT_EQ(out.data, expected.data);
            EXPECT_EQ(out.root, expected.root);
        }
    }
}

}  // namespace
}  // namespace vex::mjpg::test
