// Damaged recordings, fuzz-style: a short recording per combination, mutated many ways (bytes
// overwritten in bursts anywhere, the header hit, cut at random places, a stretch of zeros),
// played through our demultiplexer and decoders. Nothing may crash or hang; a file that still
// parses plays to its end with no more pictures than were recorded, never going back in time.
#include <gtest/gtest.h>
#include <platform/media/errors.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "codec_test_support.h"
#include "recording_checks.h"

namespace codecs_test {
namespace {

constexpr LONGLONG kFrames = 30;

class DamagedFile : public ::testing::TestWithParam<Combination> {
protected:
    RegisteredModule module_;
};

std::vector<char> ReadAll(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(DamagedFile, MutationsNeverCrashOrHangAndPlayWhatIsSound) {
    const Combination &c = GetParam();
    const auto whole = module_.Folder() / (std::string("whole") + c.extension);
    ASSERT_EQ(Record(SetupOf(c, kFrames), whole).hr, S_OK);
    const std::vector<char> bytes = ReadAll(whole);
    ASSERT_GT(bytes.size(), 4096u);

    // A fixed seed, so that a failure repeats; VEX_FUZZ_SEED explores others.
    const char *seed = std::getenv("VEX_FUZZ_SEED");
    std::mt19937 random(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20240613u);
    const auto pick = [&](size_t below) {
        return std::uniform_int_distribution<size_t>(0, below - 1)(random);
    };
    enum class Kind { Bursts, Header, Cut, Zeros };
    const Kind kinds[] = {Kind::Bursts, Kind::Header, Kind::Cut, Kind::Zeros};
    int played = 0;
    for (int round = 0; round < 24; ++round) {
        const Kind kind = kinds[round % 4];
        std::vector<char> damaged = bytes;
        switch (kind) {
            case Kind::Bursts:  // a few bursts of random bytes anywhere
                for (int b = 0; b < 4; ++b) {
                    const size_t at = pick(damaged.size());
                    const size_t length = 1 + pick(256);
                    for (size_t i = at; i < at + length && i < damaged.size(); ++i)
                        damaged[i] = static_cast<char>(pick(256));
                }
                break;
            case Kind::Header:  // single bytes in the first kilobyte (pack and box headers)
                for (int b = 0; b < 3; ++b) damaged[pick(1024)] = static_cast<char>(pick(256));
                break;
            case Kind::Cut:
                damaged.resize(1 + pick(damaged.size() - 1));
                break;
            case Kind::Zeros: {  // a stretch lost as zeros, as on a bad disk
                const size_t at = pick(damaged.size());
                std::fill(damaged.begin() + static_cast<long>(at),
                          damaged.begin() + static_cast<long>(std::min(damaged.size(), at + 8192)),
                          0);
                break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const auto file = module_.Folder() / (std::string("damaged") + c.extension);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        const PlaybackResult play = Play(file, c.mp4);
        // Refusing a file whose structure is gone is fine; hanging is not.
        EXPECT_NE(play.hr, VFW_E_TIMEOUT);
        if (play.hr != S_OK) continue;
        ++played;
        EXPECT_LE(play.videoFrames, kFrames);
        for (size_t i = 1; i < play.videoTimes.size(); ++i)
            EXPECT_GT(play.videoTimes[i], play.videoTimes[i - 1]) << "picture " << i;
    }
    // Most mutations leave a playable file behind.
    EXPECT_GE(played, 12);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedFile, ::testing::ValuesIn(kCombinations),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace codecs_test
