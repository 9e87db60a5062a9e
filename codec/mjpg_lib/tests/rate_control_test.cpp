// Rate control with and without the caller's record, the retry, and output
// that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "pl_enc_mjpg.h"
#include "test_frames.h"

namespace vex::mjpg::test {
namespace {

constexpr uint32_t kYuy2 = MJPG_FOURCC('Y', 'U', 'Y', '2');

// Every test encodes the same detailed 320x240 YUY2 frame (seed 11) with MJPG_FLAG_RATE_CONTROL
// added. The value passed in the quality position serves as a byte target.
class RateControl : public ::testing::Test {
protected:
    static constexpr int kW = 320, kH = 240;
    void SetUp() override {
        const RgbPicture p = MakePicture(Content::kDetailed, kW, kH, 11);
        frame_ = MakeLayoutCase(p, MJPG_LAYOUT_YUY2).frame;
    }
    std::vector<uint8_t> Encode(int32_t target, uint32_t flags, int32_t *state) {
        std::vector<uint8_t> dst(1 << 20);
        const int32_t n = CompressBuffer_MJPG(frame_.origin(), int32_t(frame_.stride), dst.data(),
                                              int32_t(dst.size()), kW, kH, target,
                                              flags | MJPG_FLAG_RATE_CONTROL, kYuy2, 0, state);
        EXPECT_GT(n, 0);
        // A failed encode gives an empty vector instead of a negative resize.
        dst.resize(size_t(std::max(n, 0)));
        return dst;
    }
    Frame frame_;
};

bool InWindow(size_t size, int32_t t) {
    // Accepts sizes from three quarters of the target up to one sixteenth over it. For a target of
    // 12000 that is 9000 to 12750.
    return size >= size_t(t - (t >> 2)) && size <= size_t(t + (t >> 4));
}

TEST_F(RateControl, ConvergesOverFramesWithTheCallersRecord) {
    for (uint32_t flags : {0u, uint32_t{MJPG_FLAG_FIELDS}}) {
        const int32_t target = 12000;
        // Word 0 is left as given and word 1 holds the root the encoder reads and rewrites. With 0
        // in word 1 the encode matches one with no record at all, as checked below.
        int32_t state[2] = {256, 0};
        size_t size = 0;
        for (int frame = 0; frame < 12; ++frame) {
            size = Encode(target, flags, state).size();
            // After every frame the stored root stays within 1..256.
            EXPECT_GE(state[1], 1);
            EXPECT_LE(state[1], 256);
        }
        EXPECT_TRUE(InWindow(size, target)) << size;
        EXPECT_EQ(state[0], 256);  // word 0 is not touched
        // Without a record every frame starts from the first estimate again.
        const auto first = Encode(target, flags, nullptr);
        EXPECT_EQ(Encode(target, flags, nullptr), first);
        int32_t fresh[2] = {256, 0};
        EXPECT_EQ(Encode(target, flags, fresh), first);
    }
}

TEST_F(RateControl, StoresTheCorrectedScaleRoot) {
    // Single image without retry: the stored root is the correction of the
    // first estimate by the size of the (only) attempt.
    const int32_t target = 9000;
    int32_t state[2] = {256, 0};
    const int64_t size = int64_t(Encode(target, 0, state).size());
    // First estimate from height and target. For 9000 it is 240 * 2000 / 9001 = 53 in integer
    // arithmetic.
    const int64_t h0 = std::clamp<int64_t>(int64_t(kH) * 2000 / (target + 1), 1, 256);
    // Corrected root weighs the actual size three to one against the target. If the size equalled
    // the target, (53 * 36000 + 18000) / 36001 = 53 would leave the root unchanged; a larger size
    // raises it.
    const int64_t h1 =
        std::clamp<int64_t>((h0 * (target + 3 * size) + 2 * target) / (4 * target + 1), 1, 256);
    EXPECT_EQ(state[1], h1);

    // A given root is used as it is: the same root gives the same image.
    int32_t a[2] = {256, 40}, b[2] = {0, 40};
    // Word 0 differs (256 versus 0) yet the output and stored root match, so word 0 does not steer
    // the encode.
    EXPECT_EQ(Encode(target, 0, a), Encode(target, 0, b));
    EXPECT_EQ(a[1], b[1]);
}

TEST_F(RateControl, RetryRecodesAMissedImage) {
    const int32_t target = 15000;
    int32_t plain[2] = {256, 0}, retried[2] = {256, 0};
    const size_t first = Encode(target, 0, plain).size();
    const size_t second = Encode(target, MJPG_FLAG_RETRY, retried).size();
    // Asserted first so that the comparison only runs when the plain attempt actually misses the
    // window.
    ASSERT_FALSE(InWindow(first, target));
    EXPECT_LT(std::abs(int64_t(second) - target), std::abs(int64_t(first) - target));
}

TEST_F(RateControl, AnyTargetGivesAValidFrame) {
    // Zero, negative and both extreme targets must still yield a positive size, since Encode
    // expects one, and must leave the root within 1..256.
    for (int32_t target : {0, 1, -1, -5000, INT_MIN, INT_MAX, 100}) {
        for (uint32_t flags : {0u, uint32_t{MJPG_FLAG_FIELDS | MJPG_FLAG_RETRY}}) {
            int32_t state[2] = {256, 0};
            Encode(target, flags, state);
            EXPECT_GE(state[1], 1) << target;
            EXPECT_LE(state[1], 256) << target;
        }
    }
    // A record holding nonsense is read as the nearest valid root.
    int32_t wild[2] = {256, 99999}, max[2] = {256, 256};
    // A stored root of 99999 encodes exactly like 256, the top of the range.
    EXPECT_EQ(Encode(5000, 0, wild), Encode(5000, 0, max));
}

// Output that does not fit: 0, and nothing written past the capacity.
TEST(Capacity, NeverWritesPastTheEnd) {
    const int w = 100, h = 60;
    const RgbPicture p = MakePicture(Content::kDetailed, w, h, 5);
    const LayoutCase c = MakeLayoutCase(p, MJPG_LAYOUT_BGRA32);
    const uint32_t kBgra = MJPG_FOURCC('B', 'G', 'R', 'A');
    for (uint32_t flags : {0u, uint32_t{MJPG_FLAG_FIELDS}, uint32_t{MJPG_FLAG_ALPHA},
                           uint32_t{MJPG_HEADER_STYLE(5) | MJPG_FLAG_DHT}}) {
        std::vector<uint8_t> full(1 << 20);
        const int32_t n =
            CompressBuffer_MJPG(c.frame.origin(), int32_t(c.frame.stride), full.data(),
                                int32_t(full.size()), w, h, 90, flags, kBgra, 0, nullptr);
        ASSERT_GT(n, 0);
        // Steps by one for capacities near 0 and again once past n - 64, and by 97 in between, so
        // both boundaries are covered byte by byte.
        for (int32_t cap = 0; cap <= n; cap += (cap < 64 || cap > n - 64) ? 1 : 97) {
            // Sixty-four guard bytes of 0xEE past n. Any changed byte at or beyond cap shows a
            // write past the capacity.
            std::vector<uint8_t> dst(size_t(n) + 64, 0xEE);
            const int32_t m =
                CompressBuffer_MJPG(c.frame.origin(), int32_t(c.frame.stride), dst.data(), cap, w,
                                    h, 90, flags, kBgra, 0, nullptr);
            // Only the exact size n succeeds; every smaller capacity returns 0.
            EXPECT_EQ(m, cap == n ? n : 0) << "capacity " << cap;
            EXPECT_TRUE(
                std::all_of(dst.begin() + cap, dst.end(), [](uint8_t b) { return b == 0xEE; }))
                << "capacity " << cap;
            if (cap == n) {
                // At exactly n bytes the output matches the unconstrained encode.
                EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + n, full.begin()));
            }
        }
    }
}

}  // namespace
}  // namespace vex::mjpg::test
