#include "encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

#include "pl_enc_mjpg.h"

namespace vex::tools::mjpgenc {

namespace {

// Bytes behind the capacity that must still hold this pattern after a call.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA5;

}  // namespace

int32_t default_capacity(int32_t width, int32_t height, uint32_t flags) {
    // The most one MCU can code to: four blocks, each a DC code with its bits
    // (at most 11 + 11 bits) and 63 AC codes with theirs (at most 16 + 10),
    // every byte possibly followed by a stuffed zero.
    constexpr int64_t kMaxBlockBits = 22 + 63 * 26;
    constexpr int64_t kMaxMcuBytes = 2 * ((4 * kMaxBlockBits + 7) / 8);
    // Markers and tables (with DHT), the last bits, EOI and padding.
    constexpr int64_t kMaxImageOverhead = 1024;
    // Sizes beyond what a call accepts end up at the limit anyway; bounding
    // them keeps the products in range.
    constexpr int64_t kBeyond = int64_t{1} << 18;
    const int64_t w = std::clamp<int64_t>(width, 0, kBeyond);
    const int64_t h = std::clamp<int64_t>(height, 0, kBeyond);
    const bool fields = (flags & MJPG_FLAG_FIELDS) != 0;
    const int images = fields && !(flags & MJPG_FLAG_ONE_FIELD) ? 2 : 1;
    const int64_t lines = fields ? h / 2 : h;
    const int64_t mcus = (w + 15) / 16 * ((lines + 7) / 8);
    int64_t bytes = images * (mcus * kMaxMcuBytes + kMaxImageOverhead);
    // The alpha block: at most 10 bits per pixel behind a 10-byte header.
    if (flags & MJPG_FLAG_ALPHA) bytes += w * h * 2 + 64;
    return static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max()));
}

EncodeResult encode_frame(const vex::mjpg::picture::Frame &frame, const EncodeSettings &settings,
                          const std::function<void(int index, const EncodeRun &)> &on_run) {
    EncodeResult result;
    result.capacity = settings.capacity > 0
                          ? settings.capacity
                          : default_capacity(frame.width, frame.height, settings.flags);
    const size_t capacity = static_cast<size_t>(result.capacity);
    // Not cleared: the worst-case capacity is large, and pages the encoder
    // never writes are never touched.
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity + kGuardBytes);
    int32_t record[2] = {256, settings.initial_scale_root};

    for (int i = 0; i < settings.repeat; ++i) {
        std::memset(buffer.get() + capacity, kGuard, kGuardBytes);
        int32_t fresh[2] = {256, 0};
        int32_t *state = settings.use_state ? record : fresh;
        EncodeRun run;
        const auto start = std::chrono::steady_clock::now();
        if (settings.internal_entry) {
            run.bytes =
                CompressBufferMJPEGInternal(buffer.get(), result.capacity, frame.line0(),
                                            frame.stride, frame.width, frame.height, settings.flags,
                                            settings.layout->layout_code, state, settings.quality);
        } else {
            run.bytes = CompressBuffer_MJPG(
                frame.line0(), frame.stride, buffer.get(), result.capacity, frame.width,
                frame.height, settings.quality, settings.flags, settings.layout->fourcc, 0,
                settings.use_state ? state : nullptr);
        }
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.scale_root = state[1];
        result.runs.push_back(run);
        if (on_run) on_run(i, run);
        const bool guard_intact =
            std::all_of(buffer.get() + capacity, buffer.get() + capacity + kGuardBytes,
                        [](uint8_t v) { return v == kGuard; });
        if (!guard_intact || run.bytes < 0 || run.bytes > result.capacity) {
            result.overrun = true;
            break;
        }
        if (run.bytes == 0) break;
    }
    const int32_t last = result.runs.back().bytes;
    if (!result.overrun && last > 0) result.output.assign(buffer.get(), buffer.get() + last);
    return result;
}

}  // namespace vex::tools::mjpgenc
