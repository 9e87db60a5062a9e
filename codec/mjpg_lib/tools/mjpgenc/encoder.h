// Calling the compression library on one frame, once or repeatedly, with the
// output buffer, the rate-control record and the timing around it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "layouts.h"
#include "mjpg_picture_io.h"

namespace vex::tools::mjpgenc {

struct EncodeSettings {
    const LayoutInfo *layout = nullptr;
    uint32_t flags = 0;
    int32_t quality = 75;  // or the target size under rate control
    bool internal_entry = false;
    bool use_state = true;  // pass a rate-control record
    int32_t initial_scale_root = 0;
    int32_t repeat = 1;
    int32_t capacity = 0;  // 0: default_capacity()
};

struct EncodeRun {
    int32_t bytes = 0;       // what the library returned
    int32_t scale_root = 0;  // word 1 of the record after the call
    double seconds = 0;
};

struct EncodeResult {
    std::vector<uint8_t> output;  // the last run's bytes
    std::vector<EncodeRun> runs;  // stops at the first run that returned 0
    int32_t capacity = 0;
    bool overrun = false;  // the library wrote past the capacity
};

// An output size no frame of this shape can exceed, whatever its content and
// quality: the most every MCU of every image can code to, the markers, and
// the alpha block when one is asked for; at most INT32_MAX.
int32_t default_capacity(int32_t width, int32_t height, uint32_t flags);

// Encodes `frame` settings.repeat times; `on_run` sees each run as it ends.
EncodeResult encode_frame(const vex::mjpg::picture::Frame &frame, const EncodeSettings &settings,
                          const std::function<void(int index, const EncodeRun &)> &on_run);

}  // namespace vex::tools::mjpgenc
