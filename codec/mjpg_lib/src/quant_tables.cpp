/*
 * Turns a quality or scale value into the two 8-bit quantiser tables written in DQT. From them it
 * derives the reciprocal and bias tables the transform quantises with, in its column-major store
 * order. It also copies those rows into the layout a whole MCU's vectors need.
 */
#include "quant_tables.h"

#include <algorithm>

#include "jpeg_constants.h"

namespace vex::mjpg {

int ScaleFromQuality(int quality) {
    // For example, quality 75 gives 50 and 25 gives 200; above 100 gives 0, which clamps every
    // entry to 1.
    if (quality <= 0) return 5000;
    if (quality > 100) return 0;
    if (quality >= 50) return 200 - 2 * quality;
    return 5000 / quality;
}

void BuildQuantTables(int scale, QuantSet *set) {
    for (int t = 0; t < 2; ++t) {
        QuantTable &table = set->table[t];
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                const int k = r * 8 + c;
                const int64_t base = kBaseQuant[t][k];
                int64_t v;
                // Below 75 the scale multiplies every base entry alike; v is in hundredths,
                // rounded when q is set.
                if (scale < 75) {
                    v = base * scale;
                } else {
                    // From 75 up, the excess over 75 is weighted by (r + 2c + 8) / 8. DC gets
                    // exactly the scale, while at r = c = 7 with scale 200 the factor is 75 + (29
                    // × 125 >> 3) = 528.
                    v = base * (75 + (((r + 2 * c + 8) * int64_t{scale - 75}) >> 3));
                }
                table.q[k] = static_cast<uint8_t>(std::clamp<int64_t>((v + 50) / 100, 1, 255));
            }
        }
        // Raised so that every reciprocal stays below 32768.
        table.q[6 * 8 + 7] = std::max<uint8_t>(table.q[6 * 8 + 7], 2);
        table.q[7 * 8 + 6] = std::max<uint8_t>(table.q[7 * 8 + 6], 2);
        table.q[7 * 8 + 7] = std::max<uint8_t>(table.q[7 * 8 + 7], 3);
        for (int k = 0; k < 64; ++k) {
            const uint32_t b = uint32_t{table.q[k]} * kTransformScale[k];
            const int s = StoreIndex(k);
            // This is about 2^27 / b, rounded to nearest and stored at the transform's position
            // for k.
            table.recip[s] = static_cast<uint16_t>((b / 2 + (1u << 27)) / b);
            table.bias[s] = static_cast<uint16_t>(std::max<int>(int((2 * b + 4095) >> 13) - 1, 0));
        }
    }
    // This must follow the per-table loop because it copies finished rows: lanes 0 to 15 hold the
    // luminance row twice, and lanes 16 to 31 the chrominance row twice.
    for (int row = 0; row < 8; ++row) {
        for (int part = 0; part < 4; ++part) {
            const QuantTable &t = set->table[part / 2];
            for (int lane = 0; lane < 8; ++lane) {
                set->mcu_recip[row][part * 8 + lane] = t.recip[row * 8 + lane];
                set->mcu_bias[row][part * 8 + lane] = t.bias[row * 8 + lane];
            }
        }
    }
}

}  // namespace vex::mjpg
