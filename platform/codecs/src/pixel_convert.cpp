#include "pixel_convert.h"

namespace vex::codecs {

void PackedToPlanar420(const uint8_t *packed, int width, int height, bool uyvy, bool interlaced,
                       const PlanarPicture &out) {
    const int stride = width * 2;
    const int yAt = uyvy ? 1 : 0;
    const int uAt = uyvy ? 0 : 1;
    const int vAt = uyvy ? 2 : 3;
    for (int row = 0; row < height; ++row) {
        const uint8_t *src = packed + static_cast<long>(row) * stride;
        uint8_t *y = out.y + static_cast<long>(row) * out.yStride;
        for (int x = 0; x < width; ++x) y[x] = src[2 * x + yAt];
    }
    for (int crow = 0; crow < height / 2; ++crow) {
        // The two source lines that make this chroma row.
        int first = 2 * crow;
        int second = 2 * crow + 1;
        if (interlaced) {
            const int field = crow % 2;
            const int fieldRow = crow / 2;
            first = 4 * fieldRow + field;
            second = first + 2;
            if (second >= height) second = first;
        }
        const uint8_t *a = packed + static_cast<long>(first) * stride;
        const uint8_t *b = packed + static_cast<long>(second) * stride;
        uint8_t *u = out.u + static_cast<long>(crow) * out.uStride;
        uint8_t *v = out.v + static_cast<long>(crow) * out.vStride;
        for (int x = 0; x < width / 2; ++x) {
            u[x] = static_cast<uint8_t>((a[4 * x + uAt] + b[4 * x + uAt] + 1) >> 1);
            v[x] = static_cast<uint8_t>((a[4 * x + vAt] + b[4 * x + vAt] + 1) >> 1);
        }
    }
}

}  // namespace vex::codecs
