// Kernel-level timings of the picture path on a detailed 1080p frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "pl_enc_mjpg.h"
#include "scan_coders.h"
#include "test_frames.h"

namespace {

void BM_Scan(benchmark::State &state, mjpg::ScanCoderFn scan, mjpg::test::Content content) {
    const auto picture = mjpg::test::MakePicture(content, 1920, 1080);
    const auto c = mjpg::test::MakeLayoutCase(picture, MJPG_LAYOUT_YUY2);
    mjpg::QuantSet q;
    mjpg::BuildQuantTables(mjpg::ScaleFromQuality(75), &q);
    mjpg::LayoutInfo layout;
    mjpg::DescribeLayout(MJPG_LAYOUT_YUY2, &layout);
    std::vector<uint8_t> out(8 << 20);
    const mjpg::ScanJob job{c.frame.origin(), c.frame.stride, 1920, 1080, layout, &q};
    for (auto _ : state) {
        uint8_t *cursor = out.data();
        benchmark::DoNotOptimize(scan(job, &cursor, out.data() + out.size()));
    }
    state.counters["MP/s"] = benchmark::Counter(1920.0 * 1080 * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Scan, sse2_smooth, &mjpg::CodeScanSse2, mjpg::test::Content::kSmooth);
BENCHMARK_CAPTURE(BM_Scan, avx2_smooth, &mjpg::CodeScanAvx2, mjpg::test::Content::kSmooth);
BENCHMARK_CAPTURE(BM_Scan, sse2_detailed, &mjpg::CodeScanSse2, mjpg::test::Content::kDetailed);
BENCHMARK_CAPTURE(BM_Scan, avx2_detailed, &mjpg::CodeScanAvx2, mjpg::test::Content::kDetailed);
BENCHMARK_CAPTURE(BM_Scan, avx512_smooth, &mjpg::CodeScanAvx512, mjpg::test::Content::kSmooth);
BENCHMARK_CAPTURE(BM_Scan, avx512_detailed, &mjpg::CodeScanAvx512, mjpg::test::Content::kDetailed);
BENCHMARK_CAPTURE(BM_Scan, avx512fp16_smooth, &mjpg::CodeScanAvx512Fp16,
                  mjpg::test::Content::kSmooth);
BENCHMARK_CAPTURE(BM_Scan, avx512fp16_detailed, &mjpg::CodeScanAvx512Fp16,
                  mjpg::test::Content::kDetailed);

}  // namespace

BENCHMARK_MAIN();
