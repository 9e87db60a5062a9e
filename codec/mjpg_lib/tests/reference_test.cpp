// The SIMD paths against the scalar reference, byte for byte, over every
// layout, edge widths, strides and scales.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "frame_encoder.h"
#include "pl_enc_mjpg.h"
#include "scalar_scan.h"
#include "simd_paths.h"
#include "test_frames.h"

namespace vex::mjpg {
// Test names and messages show a path by its name.
void PrintTo(const SimdPath &path, std::ostream *os) {
    *os << path.name;
}
}  // namespace vex::mjpg

namespace vex::mjpg::test {
namespace {

// Every layout the encoder accepts.
const uint32_t kAllLayouts[] = {
    MJPG_LAYOUT_YUY2,        MJPG_LAYOUT_YUY2_ALT, MJPG_LAYOUT_UYVY,       MJPG_LAYOUT_UYVY_ALT,
    MJPG_LAYOUT_VYUY,        MJPG_LAYOUT_BGR24,    MJPG_LAYOUT_BGRX32,     MJPG_LAYOUT_BGRA32,
    MJPG_LAYOUT_RGB555,      MJPG_LAYOUT_RGB565,   MJPG_LAYOUT_BGR24_FULL, MJPG_LAYOUT_BGRX32_FULL,
    MJPG_LAYOUT_BGRA32_FULL,
};

// Calls EncodeFrame directly with the given scan and a fresh {256, 0} record, so two encodings of
// one frame differ only in the scan function. A failed encode gives an empty vector.
std::vector<uint8_t> Encode(const Frame &f, int w, int h, uint32_t layout, uint32_t flags,
                            int32_t quality, ScanCoderFn scan) {
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 8 + 100000);
    int32_t state[2] = {256, 0};
    const FrameRequest r{
        dst.data(), int32_t(dst.size()), f.origin(), int32_t(f.stride), w, h, flags, layout, state,
        quality};
    const int32_t n = EncodeFrame(r, scan);
    dst.resize(static_cast<size_t>(std::max(n, 0)));
    return dst;
}

// Random bytes in every layout: extreme values, noise and edges at once.
Frame RandomFrame(int w, int h, uint32_t layout, uint32_t seed, bool bottom_up) {
    std::mt19937 rng(seed);
    const int bpp = int(BytesPerPixel(layout));
    Frame f;
    // Rows run 3 bytes past their pixels, so the stride never equals the packed width.
    const ptrdiff_t line = ptrdiff_t(w) * bpp + 3;
    f.bytes.resize(size_t(line) * h);
    // About one byte in four is forced to 0 or 255; the rest are uniform.
    for (auto &b : f.bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() & 1) * 255 : rng());
    f.stride = bottom_up ? -line : line;
    // A bottom-up frame starts at its last row and walks a negative stride.
    f.origin_offset = bottom_up ? size_t(line) * (h - 1) : 0;
    return f;
}

// One instance per path of the table; paths this processor lacks are skipped
// visibly, so that a run says what it did not check.
class Reference : public testing::TestWithParam<SimdPath> {
protected:
    void SetUp() override {
        // Paths whose needed features the processor lacks are skipped, and the report names the
        // missing features.
        if (const CpuFeatures missing = GetParam().Missing(ProcessorFeatures()); missing != 0) {
            GTEST_SKIP() << "the " << GetParam().name
                         << " path is not checked: this processor lacks "
                         << CpuFeatureNames(missing);
        }
    }
};

TEST_P(Reference, MatchesTheScalarReferenceOnRandomFrames) {
    const SimdPath &path = GetParam();
    struct Size {
        int w, h;
    };
    // Includes 1x1 and sizes that are not multiples of 16 or 8, so edge blocks are always covered.
    const Size sizes[] = {{16, 8}, {1, 1}, {17, 9}, {63, 31}, {130, 45}};
    const int32_t qualities[] = {1, 50, 75, 100};
    int seed = 0;
    for (uint32_t layout : kAllLayouts) {
        for (const Size s : sizes) {
            for (int32_t q : qualities) {
                // Bottom-up alternates with the seed. Fields are used for every third seed, but
                // never for a single-row frame.
                const bool bottom_up = (seed & 1) != 0;
                const Frame f = RandomFrame(s.w, s.h, layout, uint32_t(++seed), bottom_up);
                const uint32_t flags = (seed % 3 == 0 && s.h > 1) ? MJPG_FLAG_FIELDS : 0;
                const auto expected = Encode(f, s.w, s.h, layout, flags, q, &CodeScanScalar);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(Encode(f, s.w, s.h, layout, flags, q, path.scan), expected)
                    << path.name << " layout " << std::hex << layout << std::dec << " " << s.w
                    << "x" << s.h << " quality " << q;
            }
        }
    }
}

TEST_P(Reference, MatchesTheScalarReferenceOnNaturalPictures) {
    const SimdPath &path = GetParam();
    for (Content content : {Content::kSmooth, Content::kDetailed, Content::kBars}) {
        const RgbPicture p = MakePicture(content, 250, 120);
        for (uint32_t layout : {MJPG_LAYOUT_YUY2, MJPG_LAYOUT_BGRX32, MJPG_LAYOUT_RGB565}) {
            const LayoutCase c = MakeLayoutCase(p, layout);
            const auto expected = Encode(c.frame, 250, 120, layout, 0, 90, &CodeScanScalar);
            EXPECT_EQ(Encode(c.frame, 250, 120, layout, 0, 90, path.scan), expected) << path.name;
        }
    }
}

// One instance per SimdPaths entry, named after the path.
INSTANTIATE_TEST_SUITE_P(Paths, Reference,
                         testing::ValuesIn(SimdPaths().begin(), SimdPaths().end()),
                         [](const testing::TestParamInfo<SimdPath> &param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vex::mjpg::test
