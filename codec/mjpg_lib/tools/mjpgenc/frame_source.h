// Where the frame to encode comes from: the demonstration frame, a picture
// file converted into the chosen layout, or a raw frame file.
#pragma once

#include <string>
#include <vector>

#include "mjpg_picture_io.h"
#include "options.h"

namespace vex::tools::mjpgenc {

struct SourceFrame {
    vex::mjpg::picture::Frame frame;
    std::string description;            // for the report, e.g. "photo.ppm (PPM (P6, maxval 255))"
    std::vector<std::string> warnings;  // e.g. unused bytes behind a raw frame
};

// Throws vex::mjpg::picture::Error for unreadable or malformed input.
SourceFrame load_frame(const Options &options);

}  // namespace vex::tools::mjpgenc
