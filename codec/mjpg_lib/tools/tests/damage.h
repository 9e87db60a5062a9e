// Random damage to a picture file: the decoder must either decode it or throw
// its Error, never read outside the bytes (the sanitizer build checks that).
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mjpg_picture_io.h"

namespace vex::mjpg::test {

template <typename Decode>
void expect_damage_handled(const std::vector<uint8_t> &good, Decode decode, int rounds = 4000) {
    std::mt19937 random(12345);
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bad = good;
        // Mostly the header, where sizes and offsets live.
        const size_t span = random() % 4 == 0 ? bad.size() : std::min<size_t>(bad.size(), 80);
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
            const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, static_cast<uint8_t>(random())};
            bad[random() % span] = values[random() % 5];
        }
        if (random() % 3 == 0) bad.resize(random() % (bad.size() + 1));
        try {
            const vex::mjpg::picture::Picture p = decode(bad);
            ASSERT_EQ(p.bgra.size(), static_cast<size_t>(p.width) * p.height * 4) << round;
        } catch (const vex::mjpg::picture::Error &) {
        }
    }
}

}  // namespace vex::mjpg::test
