// Reading a raw frame file: lines of packed pixels as the encoder reads them.
#pragma once

#include <cstddef>
#include <filesystem>

#include "mjpg_picture_io.h"

namespace vex::tools::mjpgenc {

struct RawFrame {
    vex::mjpg::picture::Frame frame;
    size_t file_bytes = 0;
    size_t unused_bytes = 0;  // file bytes behind the frame, left unread
};

// The file holds the frame's bytes in memory order: with a negative stride the
// top line is the last one in the file. Throws vex::mjpg::picture::Error when the
// file cannot be read or is too short for the frame.
RawFrame read_raw_frame(const std::filesystem::path &path, int32_t width, int32_t height,
                        int32_t stride, vex::mjpg::picture::PixelFormat format);

}  // namespace vex::tools::mjpgenc
