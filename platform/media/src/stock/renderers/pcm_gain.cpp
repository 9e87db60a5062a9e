/*
 * Scales each sample of interleaved little-endian 16- or 24-bit PCM in place by a float gain.
 * Channel index 1 takes `right` and every other channel takes `left`. Each result is rounded and
 * clamped to the sample's range, and gains of exactly 1 return at once without touching the data.
 */
#include "pcm_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vex::media::detail {

void ApplyGain(BYTE *data, std::size_t length, int bits, int channels, float left, float right) {
    if (left == 1.0f && right == 1.0f) return;
    const std::size_t bytes = static_cast<std::size_t>(bits / 8);
    // A trailing partial sample is left unscaled; the renderer passes whole frames only.
    const std::size_t samples = length / bytes;
    for (std::size_t i = 0; i < samples; ++i) {
        const float gain =
            (channels > 1 && i % static_cast<std::size_t>(channels) == 1) ? right : left;
        BYTE *at = data + i * bytes;
        if (bits == 16) {
            const auto v = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
            const long scaled = std::lround(static_cast<float>(v) * gain);
            const auto out =
                static_cast<uint16_t>(static_cast<int16_t>(std::clamp(scaled, -32768L, 32767L)));
            at[0] = static_cast<BYTE>(out & 0xFF);
            at[1] = static_cast<BYTE>(out >> 8);
        } else {
            int32_t v = at[0] | (at[1] << 8) | (at[2] << 16);
            // Sign-extends the 24-bit value: 0xFFFFFF becomes -1, 0x800000 becomes -8388608.
            if (v & 0x800000) v -= 0x1000000;
            const long scaled =
                std::clamp(std::lround(static_cast<float>(v) * gain), -8388608L, 8388607L);
            // Masks back to 24-bit two's complement: -1 becomes 0xFFFFFF, written low byte first.
            const auto out = static_cast<uint32_t>(scaled) & 0xFFFFFFu;
            at[0] = static_cast<BYTE>(out & 0xFF);
            at[1] = static_cast<BYTE>((out >> 8) & 0xFF);
            at[2] = static_cast<BYTE>(out >> 16);
        }
    }
}

}  // namespace vex::media::detail
