// Encodes the same 1920x1080 frames with the compression library and with
// libjpeg-turbo (same quantiser tables, fast integer DCT, 4:2:2), in one run,
// and prints megapixels per second for both and their ratio.
//
//   mjpg_bench [--seconds S]   time per measurement (default 1.5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pl_enc_mjpg.h"
#include "quant_tables.h"
#include "test_frames.h"
#include "turbo_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using mjpg::test::Content;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kQuality = 75;

// Best frames per second over a few rounds of about `seconds` / 3 each.
double FramesPerSecond(const std::function<void()> &encode, double seconds) {
    encode();  // warm up
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        int frames = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            encode();
            ++frames;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < seconds / 3);
        best = std::max(best, frames / elapsed);
    }
    return best;
}

struct Row {
    std::string frame, mode;
    double ours, turbo;
    size_t our_bytes, turbo_bytes;
};

}  // namespace

int main(int argc, char **argv) {
    double seconds = 1.5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: mjpg_bench [--seconds S]\n");
            return 2;
        }
    }

    mjpg::QuantSet q;
    mjpg::BuildQuantTables(mjpg::ScaleFromQuality(kQuality), &q);
    bench::TurboEncoder turbo(q.table[0].q, q.table[1].q);
    std::vector<uint8_t> dst(16 << 20);
    const double mpix = kWidth * kHeight / 1e6;

    struct Source {
        const char *name;
        Content content;
    };
    const Source sources[] = {
        {"smooth", Content::kSmooth}, {"detailed", Content::kDetailed}, {"bars", Content::kBars}};
    std::vector<Row> rows;
    for (const Source &s : sources) {
        const auto picture = mjpg::test::MakePicture(s.content, kWidth, kHeight);
        const auto yuy2 = mjpg::test::MakeLayoutCase(picture, MJPG_LAYOUT_YUY2);
        const auto bgrx = mjpg::test::PackRgb(picture, MJPG_LAYOUT_BGRX32);
        const mjpg::test::Planes &planes = yuy2.expected;

        auto ours = [&](const mjpg::test::Frame &f, uint32_t fourcc, uint32_t flags) {
            return [&, fourcc, flags] {
                const int32_t n = CompressBuffer_MJPG(f.origin(), int32_t(f.stride), dst.data(),
                                                      int32_t(dst.size()), kWidth, kHeight,
                                                      kQuality, flags, fourcc, 0, nullptr);
                if (n <= 0) std::abort();
            };
        };
        auto our_size = [&](const mjpg::test::Frame &f, uint32_t fourcc, uint32_t flags) {
            return size_t(CompressBuffer_MJPG(f.origin(), int32_t(f.stride), dst.data(),
                                              int32_t(dst.size()), kWidth, kHeight, kQuality, flags,
                                              fourcc, 0, nullptr));
        };
        const uint32_t yuy2_cc = MJPG_FOURCC('Y', 'U', 'Y', '2');
        const uint32_t bgr4_cc = MJPG_FOURCC('B', 'G', 'R', '4');

        Row single{s.name, "YUY2 single image", 0, 0, 0, 0};
        single.ours = FramesPerSecond(ours(yuy2.frame, yuy2_cc, 0), seconds) * mpix;
        single.turbo = FramesPerSecond([&] { turbo.EncodePlanes(planes, 0, 1); }, seconds) * mpix;
        single.our_bytes = our_size(yuy2.frame, yuy2_cc, 0);
        single.turbo_bytes = turbo.EncodePlanes(planes, 0, 1);
        rows.push_back(single);

        Row fields{s.name, "YUY2 two fields", 0, 0, 0, 0};
        fields.ours = FramesPerSecond(ours(yuy2.frame, yuy2_cc, MJPG_FLAG_FIELDS), seconds) * mpix;
        fields.turbo = FramesPerSecond(
                           [&] {
                               turbo.EncodePlanes(planes, 1, 2);
                               turbo.EncodePlanes(planes, 0, 2);
                           },
                           seconds) *
                       mpix;
        fields.our_bytes = our_size(yuy2.frame, yuy2_cc, MJPG_FLAG_FIELDS);
        fields.turbo_bytes = turbo.EncodePlanes(planes, 1, 2) + turbo.EncodePlanes(planes, 0, 2);
        rows.push_back(fields);

        Row rgb{s.name, "BGR4 single image", 0, 0, 0, 0};
        rgb.ours = FramesPerSecond(ours(bgrx, bgr4_cc, 0), seconds) * mpix;
        rgb.turbo = FramesPerSecond(
                        [&] { turbo.EncodeBgrx(bgrx.origin(), kWidth, kHeight, int(bgrx.stride)); },
                        seconds) *
                    mpix;
        rgb.our_bytes = our_size(bgrx, bgr4_cc, 0);
        rgb.turbo_bytes = turbo.EncodeBgrx(bgrx.origin(), kWidth, kHeight, int(bgrx.stride));
        rows.push_back(rgb);
    }

    std::printf(
        "1920x1080, quality %d, header style 0; libjpeg-turbo from planar 4:2:2 (raw data) "
        "or BGRX, fast integer DCT, the same quantiser tables\n\n",
        kQuality);
    std::printf(
        "| frame | mode | pl_enc_mjpg MP/s | libjpeg-turbo MP/s | ratio | bytes (ours / turbo) "
        "|\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row &r : rows) {
        std::printf("| %s | %s | %.1f | %.1f | %.2f | %zu / %zu |\n", r.frame.c_str(),
                    r.mode.c_str(), r.ours, r.turbo, r.ours / r.turbo, r.our_bytes, r.turbo_bytes);
    }
    return 0;
}
