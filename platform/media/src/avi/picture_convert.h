// Picture conversions of the AVI Decompressor: Motion-JPEG frames decoded with libjpeg-turbo,
// and packed 4:2:2 (YUY2, UYVY) to bottom-up BGR. Studio-range BT.601 throughout.
#pragma once

#include <platform/media/types.h>

#include <cstddef>

namespace vex::media::avi {

enum class PictureLayout { Yuy2, Uyvy, Rgb24, Rgb32 };

// Bytes of one row of a picture of `width` pixels (DIB rows are padded to 4 bytes).
std::size_t RowBytes(PictureLayout layout, LONG width);

// Decodes one JPEG picture of exactly width x height into `out` (RowBytes * height bytes);
// RGB rows bottom-up, YUY2 top-down. False for a damaged picture or another size.
bool DecodeJpeg(const BYTE *jpeg, std::size_t length, LONG width, LONG height, PictureLayout layout,
                BYTE *out);

// Packed 4:2:2 (YUY2 or UYVY, top-down) to BGR (RGB24 or RGB32, bottom-up).
void PackedYuvToRgb(const BYTE *in, PictureLayout from, LONG width, LONG height, PictureLayout to,
                    BYTE *out);

}  // namespace vex::media::avi
