// Outside decoders of what the encoder wrote: libjpeg-turbo and FFmpeg, both
// returning the picture as planar 4:2:2 Y/Cb/Cr.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vex::mjpg::test {

struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;   // width x height
    std::vector<uint8_t> cb;  // ceil(width/2) x height
    std::vector<uint8_t> cr;
    int chroma_width() const { return (width + 1) / 2; }
};

// Decodes one JPEG image. On failure returns false and says why in *error;
// warnings of the decoder (corrupt data, extra bytes) count as failures.
bool DecodeWithLibjpeg(std::span<const uint8_t> image, Planes *out, std::string *error);
bool DecodeWithFfmpeg(std::span<const uint8_t> image, Planes *out, std::string *error);

}  // namespace vex::mjpg::test
