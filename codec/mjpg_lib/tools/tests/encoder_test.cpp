// The default output buffer holds any frame: noise at the finest quality in
// every shape, the extreme ones included.
#include "encoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "layouts.h"
#include "pl_enc_mjpg.h"

namespace {

using vex::tools::mjpgenc::default_capacity;
using vex::tools::mjpgenc::encode_frame;
using vex::tools::mjpgenc::EncodeSettings;
using vex::tools::mjpgenc::find_layout;

// Each case fills a blank frame with pseudo-random bytes, which compress poorly, and encodes it at
// quality 100 with no buffer passed in. The result must report the default capacity for that shape
// and flag word, no overrun, and a non-empty last run.
TEST(DefaultCapacity, HoldsNoiseAtTheFinestQualityInEveryShape) {
    struct Case {
        int32_t width, height;
        const char *layout;
        uint32_t flags;
    };
    const Case cases[] = {
        {1, 65535, "BGR4", 0},
        {65535, 1, "BGR4", 0},
        {1, 65535, "YUY2", MJPG_FLAG_FIELDS | MJPG_FLAG_DHT},
        {17, 9, "BGR3", MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD},
        {1, 1, "R565", MJPG_FLAG_DHT},
        {64, 48, "BGRA", MJPG_FLAG_ALPHA | MJPG_FLAG_FIELDS},
        {300, 200, "UYVY", 0},
    };
    // A fixed seed gives the same noise, and so the same encoded sizes, on every run.
    std::mt19937 rng(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.layout);
        const auto *layout = find_layout(c.layout);
        ASSERT_NE(layout, nullptr);
        auto frame = vex::mjpg::picture::blank_frame(c.width, c.height, 0, layout->format);
        for (auto &b : frame.bytes) b = static_cast<uint8_t>(rng());
        EncodeSettings settings;
        settings.layout = layout;
        settings.flags = c.flags;
        settings.quality = 100;
        const auto result = encode_frame(frame, settings, nullptr);
        EXPECT_EQ(result.capacity, default_capacity(c.width, c.height, c.flags));
        EXPECT_FALSE(result.overrun);
        EXPECT_GT(result.runs.back().bytes, 0);
    }
}

// The first two sizes give products far beyond 32 bits, so default_capacity must clamp to
// INT32_MAX rather than wrap. A small frame must still get a positive capacity.
TEST(DefaultCapacity, StopsAtTheLargestBufferACallCanTake) {
    EXPECT_EQ(default_capacity(65535, 65535, 0), INT32_MAX);
    EXPECT_EQ(default_capacity(INT32_MAX, INT32_MAX, MJPG_FLAG_ALPHA), INT32_MAX);
    EXPECT_GT(default_capacity(16, 8, 0), 0);
}

}  // namespace
