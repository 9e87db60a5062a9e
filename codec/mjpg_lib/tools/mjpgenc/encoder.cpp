#include "encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "pl_enc_mjpg.h"

namespace mjpgenc {

namespace {

// Bytes behind the capacity that must still hold this pattern after a call.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA5;

}  // namespace

int32_t default_capacity(int32_t width, int32_t height, uint32_t flags) {
    const bool two = (flags & MJPG_FLAG_FIELDS) && !(flags & MJPG_FLAG_ONE_FIELD);
    const int64_t pixels = int64_t{width} * height;
    int64_t bytes = pixels * 4 + int64_t{65536} * (two ? 2 : 1);
    if (flags & MJPG_FLAG_ALPHA) bytes += pixels * 2 + 64;
    return static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max()));
}

EncodeResult encode_frame(const mjpg::picture::Frame &frame, const EncodeSettings &settings,
                          const std::function<void(int index, const EncodeRun &)> &on_run) {
    EncodeResult result;
    result.capacity = settings.capacity > 0
                          ? settings.capacity
                          : default_capacity(frame.width, frame.height, settings.flags);
    const size_t capacity = static_cast<size_t>(result.capacity);
    std::vector<uint8_t> buffer(capacity + kGuardBytes);
    int32_t record[2] = {256, settings.initial_scale_root};

    for (int i = 0; i < settings.repeat; ++i) {
        std::memset(buffer.data() + capacity, kGuard, kGuardBytes);
        int32_t fresh[2] = {256, 0};
        int32_t *state = settings.use_state ? record : fresh;
        EncodeRun run;
        const auto start = std::chrono::steady_clock::now();
        if (settings.internal_entry) {
            run.bytes =
                CompressBufferMJPEGInternal(buffer.data(), result.capacity, frame.line0(),
                                            frame.stride, frame.width, frame.height, settings.flags,
                                            settings.layout->layout_code, state, settings.quality);
        } else {
            run.bytes = CompressBuffer_MJPG(
                frame.line0(), frame.stride, buffer.data(), result.capacity, frame.width,
                frame.height, settings.quality, settings.flags, settings.layout->fourcc, 0,
                settings.use_state ? state : nullptr);
        }
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.scale_root = state[1];
        result.runs.push_back(run);
        if (on_run) on_run(i, run);
        const bool guard_intact = std::all_of(buffer.begin() + static_cast<ptrdiff_t>(capacity),
                                              buffer.end(), [](uint8_t v) { return v == kGuard; });
        if (!guard_intact || run.bytes < 0 || run.bytes > result.capacity) {
            result.overrun = true;
            break;
        }
        if (run.bytes == 0) break;
    }
    const int32_t last = result.runs.back().bytes;
    if (!result.overrun && last > 0) {
        buffer.resize(static_cast<size_t>(last));
        result.output = std::move(buffer);
    }
    return result;
}

}  // namespace mjpgenc
