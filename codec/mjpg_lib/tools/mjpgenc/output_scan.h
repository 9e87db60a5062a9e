// Finding the JPEG images (and an alpha block) in the encoder's output, to
// report what was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vex::tools::mjpgenc {

struct ImageInfo {
    size_t offset = 0;        // of its SOI marker
    size_t bytes = 0;         // through its padding, up to the next image or the end
    size_t bytes_to_eoi = 0;  // through its EOI marker
    uint16_t width = 0;       // from the frame header (SOF0)
    uint16_t height = 0;
    std::string app0;         // "AVI1", "JFIF 1.02", ... or empty when there is none
    int polarity = -1;        // AVI1 polarity byte
    bool avi1_sizes = false;  // the AVI1 segment carries size fields
    uint32_t avi1_size = 0;   // field size as written in the AVI1 segment
    uint32_t avi1_size_to_eoi = 0;
    bool dht = false;
    bool dri = false;
    bool com = false;
};

struct OutputScan {
    std::vector<ImageInfo> images;
    size_t alpha_offset = 0;  // of the alpha block's APP1 header; 0 when there is none
    size_t alpha_bytes = 0;
    std::string problem;  // empty when every byte was accounted for
};

// Walks images from the start: marker segments, entropy-coded data up to EOI,
// then 0xFF padding, until the bytes end or an alpha block begins.
OutputScan scan_output(std::span<const uint8_t> bytes);

}  // namespace vex::tools::mjpgenc
