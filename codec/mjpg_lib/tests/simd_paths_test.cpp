// The choice of the instruction-set path: the widest the processor runs,
// or the one VEX_MJPG_PATH names when the processor runs it.
#include "simd_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vex::mjpg::test {
namespace {

constexpr CpuFeatures kBitOps = kCpuBmi | kCpuBmi2 | kCpuLzcnt;
constexpr CpuFeatures kAvx2 = kBitOps | kCpuAvx2;
constexpr CpuFeatures kAvx512 = kAvx2 | kCpuAvx512f | kCpuAvx512bw | kCpuAvx512vl | kCpuAvx512cd;
constexpr CpuFeatures kAll = kAvx512 | kCpuAvx512fp16;

TEST(SimdPaths, ChoiceFollowsTheRequestWhenTheProcessorRunsIt) {
    struct Case {
        const char *requested;
        CpuFeatures features;
        const char *chosen;
        const char *ignored_because;  // "" when honoured or nothing asked for
    };
    const Case cases[] = {
        {nullptr, kAll, "avx512fp16", ""},
        {nullptr, kAvx512, "avx512", ""},
        {nullptr, kAvx2, "avx2", ""},
        {nullptr, 0, "sse2", ""},
        {"", kAvx512, "avx512", ""},
        // An AVX-512 processor without the bit-manipulation set runs none of
        // the wider paths: they are all built with it.
        {nullptr, kAvx512 & ~kCpuBmi2, "sse2", ""},
        {"sse2", kAll, "sse2", ""},
        {"avx2", kAll, "avx2", ""},
        {"avx512", kAll, "avx512", ""},
        {"avx512fp16", kAll, "avx512fp16", ""},
        {"avx512fp16", kAvx512, "avx512", "this processor lacks avx512fp16"},
        {"avx512", kAvx2, "avx2", "this processor lacks avx512f avx512bw avx512vl avx512cd"},
        {"avx2", kCpuAvx2 | kCpuBmi | kCpuBmi2, "sse2", "this processor lacks lzcnt"},
        {"AVX2", kAll, "avx512fp16", "no such path"},
        {"best", kAvx2, "avx2", "no such path"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.requested ? c.requested : "(none)") << " on "
                                        << CpuFeatureNames(c.features));
        const PathChoice choice = ChooseSimdPath(c.requested, c.features);
        EXPECT_EQ(choice.path->name, c.chosen);
        EXPECT_EQ(choice.ignored_because, c.ignored_because);
        EXPECT_EQ(choice.requested, c.requested ? c.requested : "");
    }
}

// Each path needs at least what the one before it needs, so that "the widest
// path the processor runs" is well defined, and every name is found.
TEST(SimdPaths, TableRunsFromTheBaselineToTheWidest) {
    const auto paths = SimdPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0].name, "sse2");
    EXPECT_EQ(paths[0].needs, 0u);
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(FindSimdPath(paths[i].name), &paths[i]);
        EXPECT_NE(paths[i].scan, nullptr);
        if (i > 0) {
            EXPECT_EQ(paths[i].needs & paths[i - 1].needs, paths[i - 1].needs);
        }
    }
    EXPECT_EQ(FindSimdPath("avx3"), nullptr);
}

// The path this process runs is the choice for its environment. The test
// runs once as it is and once more under ctest with VEX_MJPG_PATH=sse2.
TEST(SimdPaths, ActivePathIsTheChoiceForTheEnvironment) {
    const char *requested = std::getenv(kPathVariable);
    const PathChoice &active = ActiveSimdPath();
    const PathChoice expected = ChooseSimdPath(requested, ProcessorFeatures());
    EXPECT_EQ(active.path, expected.path);
    EXPECT_EQ(active.ignored_because, expected.ignored_because);
    if (requested != nullptr && std::string(requested) == "sse2") {
        EXPECT_EQ(active.path->name, "sse2");
    }
}

}  // namespace
}  // namespace vex::mjpg::test
