// Damaged recordings, fuzz-style: a short recording per combination, mutated many ways (bytes
// overwritten in bursts anywhere, the header hit, cut at random places, a stretch of zeros),
// played through our demultiplexer and decoders, and sought to its middle. Nothing may crash or
// hang; a file that still parses plays to its end with no more pictures than were recorded,
// never going back in time.
#include <gtest/gtest.h>
#include <platform/media/errors.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "codec_test_support.h"
#include "playback_graph.h"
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

// A playable damaged file sought to its middle while paused: the end still comes, with no
// more pictures than the whole file played and none from before the position. (Damaged times
// may put the middle anywhere.)
void SeekToTheMiddle(const std::filesystem::path &file, bool mp4, LONGLONG wholePictures) {
    PlaybackGraph p = BuildPlayback(file, mp4, false);
    if (p.linked != S_OK) return;  // a stream lost to the damage: nothing to seek with
    if (FAILED(p.control->Pause())) return;
    LONGLONG middle = kFrames / 2 * kNtscFrame;
    LONGLONG duration = 0;
    if (FAILED(p.seeking->GetDuration(&duration))) return;  // length unknown: no seeking
    middle = std::min(middle, duration);
    EXPECT_EQ(p.seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_TRUE(SUCCEEDED(p.control->Run()));
    LONG code = 0;
    EXPECT_EQ(p.events->WaitForCompletion(30'000, &code), S_OK) << "no end after the seek";
    p.control->Stop();
    const auto ends = p.videoTap->Ends();
    EXPECT_LE(static_cast<LONGLONG>(ends.size()), wholePictures);
    for (REFERENCE_TIME end : ends) EXPECT_GT(end, 0);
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
        SeekToTheMiddle(file, c.mp4, play.videoFrames);
    }
    // Most mutations leave a playable file behind.
    EXPECT_GE(played, 12);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedFile, ::testing::ValuesIn(kCombinations),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace codecs_test
