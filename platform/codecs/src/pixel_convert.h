// Packed 4:2:2 (YUY2, UYVY) to planar 4:2:0 for the video encoders. Interlaced pictures take
// each chroma row from two lines of the same field, so the fields keep their own colour.
#pragma once

#include <cstdint>

namespace vex::codecs {

struct PlanarPicture {
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
    int yStride;
    int uStride;
    int vStride;
};

// `packed` holds `height` rows of width * 2 bytes; uyvy selects the U Y V Y byte order.
// width and height are even (height a multiple of 4 when interlaced).
void PackedToPlanar420(const uint8_t *packed, int width, int height, bool uyvy, bool interlaced,
                       const PlanarPicture &out);

}  // namespace vex::codecs
