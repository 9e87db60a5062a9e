// Encodes the same 1920x1080 frames with the compression library and with
// libjpeg-turbo (same quantiser tables, fast integer DCT, 4:2:2), in one run,
// and prints megapixels per second for both and their ratio.
//
//   mjpg_bench [--seconds S] [--path NAME]
//     S: time per comparison (default 4); NAME: the instruction-set path to
//     measure, one of simd_paths.h (default: the one the library runs, which
//     VEX_MJPG_PATH can force).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "decoders.h"
#include "frame_encoder.h"
#include "layouts.h"
#include "pl_enc_mjpg.h"
#include "quant_tables.h"
#include "simd_paths.h"
#include "test_frames.h"
#include "turbo_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using vex::mjpg::test::Content;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kQuality = 75;

// Frames per second of two encoders, measured in alternating slices of about
// `seconds` / 20 each so that both see the same machine (its clock varies from
// moment to moment); the best slice of each counts.
std::pair<double, double> FramesPerSecond(const std::function<void()> &a,
                                          const std::function<void()> &b, double seconds) {
    // One untimed call of each encoder comes first, so the first slice does not pay for first-use
    // setup.
    a();  // warm up
    b();
    // A slice encodes until at least seconds/20 has passed, always at least one frame, and returns
    // frames per elapsed second. With the default of 4 s each slice lasts about 0.2 s.
    auto slice = [&](const std::function<void()> &encode) {
        int frames = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            encode();
            ++frames;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < seconds / 20);
        return frames / elapsed;
    };
    double best_a = 0, best_b = 0;
    // Ten alternating slices per encoder, with the best rate of each kept, put about seconds/2 of
    // timing on each side.
    for (int round = 0; round < 10; ++round) {
        best_a = std::max(best_a, slice(a));
        best_b = std::max(best_b, slice(b));
    }
    return {best_a, best_b};
}

// ours and turbo are frames per second; the byte counts come from one extra encode of each after
// timing.
struct Row {
    std::string frame, mode;
    double ours, turbo;
    size_t our_bytes, turbo_bytes;
};

struct Quality {
    std::string frame;
    double ours, turbo;  // PSNR in dB
};

// PSNR of a decoded single image against the source planes.
double DecodedPsnr(const uint8_t *data, size_t size, const vex::mjpg::test::Planes &source) {
    vex::mjpg::test::Planes decoded;
    std::string error;
    if (!vex::mjpg::test::DecodeWithLibjpeg({data, size}, &decoded, &error)) {
        std::fprintf(stderr, "decode failed: %s\n", error.c_str());
        std::abort();
    }
    return vex::mjpg::test::Psnr(source, decoded);
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 4;
    const vex::mjpg::SimdPath *path = nullptr;  // null: through the public entry
    std::string path_names;
    // Path names are joined with '|' to list the choices in the usage message.
    for (const vex::mjpg::SimdPath &p : vex::mjpg::SimdPaths()) {
        if (!path_names.empty()) path_names += '|';
        path_names += p.name;
    }
    // --path consumes its value inside the condition; an unknown name leaves path null and falls
    // through to the usage message.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc &&
                   (path = vex::mjpg::FindSimdPath(argv[++i])) != nullptr) {
        } else {
            std::fprintf(stderr, "usage: mjpg_bench [--seconds S] [--path %s]\n",
                         path_names.c_str());
            return 2;
        }
    }
    if (path != nullptr) {
        // Only an explicitly chosen path is checked against the processor here; the library's own
        // choice is used as it comes.
        if (const auto missing = path->Missing(vex::mjpg::ProcessorFeatures()); missing != 0) {
            std::fprintf(
                stderr, "mjpg_bench: cannot measure the %s path: this processor lacks %s\n",
                std::string(path->name).c_str(), vex::mjpg::CpuFeatureNames(missing).c_str());
            return 1;
        }
    }
    // measured labels the report's header: the forced path, or the library's choice together with
    // any VEX_MJPG_PATH request and the reason it was ignored.
    const vex::mjpg::PathChoice &active = vex::mjpg::ActiveSimdPath();
    std::string measured = path != nullptr
                               ? std::string(path->name) + " path (--path)"
                               : std::string(active.path->name) + " path (library's choice";
    if (path == nullptr) {
        if (!active.requested.empty()) {
            measured +=
                std::string(", ") + vex::mjpg::kPathVariable + "=" + active.requested +
                (active.ignored_because.empty() ? "" : " ignored: " + active.ignored_because);
        }
        measured += ")";
    }

    // The same quality-75 tables feed both encoders, table 0 and table 1 going to libjpeg-turbo,
    // so their byte counts and PSNR compare like for like.
    vex::mjpg::QuantSet q;
    vex::mjpg::BuildQuantTables(vex::mjpg::ScaleFromQuality(kQuality), &q);
    vex::mjpg::bench::TurboEncoder turbo(q.table[0].q, q.table[1].q);
    // One 16 MiB output buffer serves every encode of ours; the PSNR of the single image is taken
    // right after its encode, before any later encode overwrites the buffer.
    std::vector<uint8_t> dst(16 << 20);
    // Frames per second times 2.0736 gives megapixels per second: 100 frames/s prints as 207.4
    // MP/s.
    const double mpix = kWidth * kHeight / 1e6;

    struct Source {
        const char *name;
        Content content;
    };
    const Source sources[] = {
        {"smooth", Content::kSmooth}, {"detailed", Content::kDetailed}, {"bars", Content::kBars}};
    std::vector<Row> rows;
    std::vector<Quality> qualities;
    for (const Source &s : sources) {
        const auto picture = vex::mjpg::test::MakePicture(s.content, kWidth, kHeight);
        const auto yuy2 = vex::mjpg::test::MakeLayoutCase(picture, MJPG_LAYOUT_YUY2);
        const auto bgrx = vex::mjpg::test::PackRgb(picture, MJPG_LAYOUT_BGRX32);
        const vex::mjpg::test::Planes &planes = yuy2.expected;

        // One frame through the public entry, or through a chosen path.
        auto our_size = [&](const vex::mjpg::test::Frame &f, uint32_t fourcc, uint32_t flags) {
            // With no path chosen the frame goes through CompressBuffer_MJPG; otherwise
            // EncodeFrame is called directly with the chosen path's scan function.
            if (path == nullptr) {
                return size_t(CompressBuffer_MJPG(f.origin(), int32_t(f.stride), dst.data(),
                                                  int32_t(dst.size()), kWidth, kHeight, kQuality,
                                                  flags, fourcc, 0, nullptr));
            }
            int32_t state[2] = {256, 0};
            const vex::mjpg::FrameRequest r{dst.data(), int32_t(dst.size()),
                                            f.origin(), int32_t(f.stride),
                                            kWidth,     kHeight,
                                            flags,      vex::mjpg::LayoutFromFourcc(fourcc),
                                            state,      kQuality};
            // Both ways return the byte count, and zero is taken as a failed encode: the timed
            // lambda below aborts on it.
            return size_t(vex::mjpg::EncodeFrame(r, path->scan));
        };
        auto ours = [&](const vex::mjpg::test::Frame &f, uint32_t fourcc, uint32_t flags) {
            return [&, fourcc, flags] {
                if (our_size(f, fourcc, flags) == 0) std::abort();
            };
        };
        const uint32_t yuy2_cc = MJPG_FOURCC('Y', 'U', 'Y', '2');
        const uint32_t bgr4_cc = MJPG_FOURCC('B', 'G', 'R', '4');

        // Each content gets three rows: YUY2 as a single image, YUY2 as two fields, and packed
        // BGRX.
        Row single{s.name, "YUY2 single image", 0, 0, 0, 0};
        std::tie(single.ours, single.turbo) = FramesPerSecond(
            ours(yuy2.frame, yuy2_cc, 0), [&] { turbo.EncodePlanes(planes, 0, 1); }, seconds);
        single.our_bytes = our_size(yuy2.frame, yuy2_cc, 0);
        single.turbo_bytes = turbo.EncodePlanes(planes, 0, 1);
        rows.push_back(single);
        // PSNR is measured only for the YUY2 single-image mode, decoding both outputs with
        // libjpeg.
        qualities.push_back({s.name, DecodedPsnr(dst.data(), single.our_bytes, planes),
                             DecodedPsnr(turbo.output().data(), single.turbo_bytes, planes)});

        Row fields{s.name, "YUY2 two fields", 0, 0, 0, 0};
        // In fields mode libjpeg-turbo encodes the planes twice per frame, with the arguments 1, 2
        // and then 0, 2, against one encode of ours with MJPG_FLAG_FIELDS; its byte count is the
        // sum of both.
        std::tie(fields.ours, fields.turbo) = FramesPerSecond(
            ours(yuy2.frame, yuy2_cc, MJPG_FLAG_FIELDS),
            [&] {
                turbo.EncodePlanes(planes, 1, 2);
                turbo.EncodePlanes(planes, 0, 2);
            },
            seconds);
        fields.our_bytes = our_size(yuy2.frame, yuy2_cc, MJPG_FLAG_FIELDS);
        fields.turbo_bytes = turbo.EncodePlanes(planes, 1, 2) + turbo.EncodePlanes(planes, 0, 2);
        rows.push_back(fields);

        // The BGR4 row feeds both encoders the same packed BGRX picture, leaving the colour
        // conversion inside each encoder's timing.
        Row rgb{s.name, "BGR4 single image", 0, 0, 0, 0};
        std::tie(rgb.ours, rgb.turbo) = FramesPerSecond(
            ours(bgrx, bgr4_cc, 0),
            [&] { turbo.EncodeBgrx(bgrx.origin(), kWidth, kHeight, int(bgrx.stride)); }, seconds);
        rgb.our_bytes = our_size(bgrx, bgr4_cc, 0);
        rgb.turbo_bytes = turbo.EncodeBgrx(bgrx.origin(), kWidth, kHeight, int(bgrx.stride));
        rows.push_back(rgb);
    }

    std::printf(
        "1920x1080, quality %d, header style 0, %s; libjpeg-turbo from planar 4:2:2 (raw data) "
        "or BGRX, fast integer DCT, the same quantiser tables\n\n",
        kQuality, measured.c_str());
    std::printf(
        "| frame | mode | pl_enc_mjpg MP/s | libjpeg-turbo MP/s | ratio | bytes (ours / turbo) "
        "|\n");
    std::printf("|---|---|---|---|---|---|\n");
    // The ratio is ours over libjpeg-turbo, so a value above 1 means ours encodes more megapixels
    // per second.
    for (const Row &r : rows) {
        std::printf("| %s | %s | %.1f | %.1f | %.2f | %zu / %zu |\n", r.frame.c_str(),
                    r.mode.c_str(), r.ours * mpix, r.turbo * mpix, r.ours / r.turbo, r.our_bytes,
                    r.turbo_bytes);
    }
    std::printf(
        "\nDecoded with libjpeg-turbo, PSNR over Y, Cb and Cr against the source (YUY2 single "
        "image):\n\n| frame | pl_enc_mjpg dB | libjpeg-turbo dB |\n|---|---|---|\n");
    for (const Quality &row : qualities) {
        std::printf("| %s | %.2f | %.2f |\n", row.frame.c_str(), row.ours, row.turbo);
    }
    return 0;
}
