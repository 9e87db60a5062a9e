// Kernel-level timings of the picture path on 1080p frames, for every
// instruction-set path of simd_paths.h. Paths this processor lacks are listed
// as skipped, with the features they need.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pl_enc_mjpg.h"
#include "simd_paths.h"
#include "test_frames.h"

namespace {

using vex::mjpg::test::Content;

// Times the path's scan over one whole 1920x1080 YUY2 picture at quality 75, writing into an 8 MiB
// buffer. The cursor is reset every iteration, so each pass writes from the start of the buffer.
void BM_Scan(benchmark::State &state, const vex::mjpg::SimdPath &path, Content content) {
    // A path needing features this processor lacks is marked skipped with those feature names; the
    // empty loop still walks the state, which after SkipWithError ends at once.
    if (const auto missing = path.Missing(vex::mjpg::ProcessorFeatures()); missing != 0) {
        state.SkipWithError(
            ("this processor lacks " + vex::mjpg::CpuFeatureNames(missing)).c_str());
        for (auto _ : state) {
        }
        return;
    }
    const auto picture = vex::mjpg::test::MakePicture(content, 1920, 1080);
    const auto c = vex::mjpg::test::MakeLayoutCase(picture, MJPG_LAYOUT_YUY2);
    vex::mjpg::QuantSet q;
    vex::mjpg::BuildQuantTables(vex::mjpg::ScaleFromQuality(75), &q);
    vex::mjpg::LayoutInfo layout;
    vex::mjpg::DescribeLayout(MJPG_LAYOUT_YUY2, &layout);
    std::vector<uint8_t> out(8 << 20);
    const vex::mjpg::ScanJob job{c.frame.origin(), c.frame.stride, 1920, 1080, layout, &q};
    for (auto _ : state) {
        uint8_t *cursor = out.data();
        benchmark::DoNotOptimize(path.scan(job, &cursor, out.data() + out.size()));
    }
    // Each iteration covers 2.0736 megapixels; as a rate the total is divided by elapsed time, so
    // 500 iterations in 1 s report about 1036.8 MP/s.
    state.counters["MP/s"] = benchmark::Counter(1920.0 * 1080 * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

}  // namespace

// Registers one benchmark per path and content pair, named like BM_Scan/<path>_<content>,
// including paths this processor lacks so they appear as skipped.
int main(int argc, char **argv) {
    struct Source {
        const char *name;
        Content content;
    };
    const Source sources[] = {{"smooth", Content::kSmooth}, {"detailed", Content::kDetailed}};
    for (const vex::mjpg::SimdPath &path : vex::mjpg::SimdPaths()) {
        for (const Source &s : sources) {
            const std::string name = "BM_Scan/" + std::string(path.name) + "_" + s.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_Scan, path, s.content);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Arguments the benchmark library did not consume make the program exit with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
