// Recording graphs per combination (test source -> encoders -> multiplexer -> File Writer):
// what ffprobe reads in the file, and what our demultiplexers and decoders play back of it.
#include <gtest/gtest.h>
#include <platform/media/types.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "codec_test_support.h"
#include "recording_checks.h"

namespace codecs_test {
namespace {

using namespace vex::codecs;

class RecordingCombination : public ::testing::TestWithParam<Combination> {
protected:
    RegisteredModule module_;
};

TEST_P(RecordingCombination, FileReadsRightAndPlaysBackInSync) {
    RecordProbeAndPlay(GetParam(), 90,
                       module_.Folder() / (std::string("rec") + GetParam().extension));
}

TEST_P(RecordingCombination, StoppedWithoutEndOfStreamTheFileIsFinishedAndPlays) {
    // Endless sources, stopped like a recording: the writer closes first, the multiplexer
    // finishes the file itself.
    const Combination &c = GetParam();
    const auto file = module_.Folder() / (std::string("stop") + c.extension);
    const RecordingResult recording = Record(SpecOf(c, 0), file, 1.0, true);
    ASSERT_EQ(recording.hr, S_OK);
    ASSERT_GT(recording.videoEncoded, 5);
    const ProbeResult probe = Probe(file, true);
    ASSERT_TRUE(probe.Stream("video") && probe.Stream("audio"));
    const double frames = Number(probe.Stream("video"), "nb_read_frames");
    EXPECT_GT(frames, 5);
    EXPECT_LE(frames, static_cast<double>(recording.videoEncoded));
    // Everything the encoder handed over is in the file: only the pictures it still held for
    // reordering or look-ahead when it was stopped are missing.
    EXPECT_GE(frames, static_cast<double>(recording.videoEncoded - 4));
    if (c.mp4) {  // the fragment index closes the file
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 64u);
        EXPECT_NE(std::string(bytes.end() - 64, bytes.end()).find("mfro"), std::string::npos);
    }
    const PlaybackResult play = Play(file, c.mp4);
    EXPECT_EQ(play.hr, S_OK);
    EXPECT_EQ(static_cast<double>(play.videoFrames), frames);
}

TEST_P(RecordingCombination, DamagedAndCutFilesPlayWhatIsSound) {
    const Combination &c = GetParam();
    const auto whole = module_.Folder() / (std::string("whole") + c.extension);
    ASSERT_EQ(Record(SpecOf(c, 60), whole).hr, S_OK);
    std::ifstream in(whole, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    struct Damage {
        const char *name;
        size_t keep;      // bytes kept from the start
        size_t garbleAt;  // 0: nothing garbled
    };
    const Damage cases[] = {
        {"cut at 60%", bytes.size() * 6 / 10, 0},
        {"cut at 97%", bytes.size() * 97 / 100, 0},
        {"garbled at 40%", bytes.size(), bytes.size() * 4 / 10},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<char> damaged(bytes.begin(), bytes.begin() + static_cast<long>(d.keep));
        if (d.garbleAt)
            for (size_t i = d.garbleAt; i < d.garbleAt + 4096 && i < damaged.size(); ++i)
                damaged[i] = static_cast<char>(damaged[i] * 31 + 7);
        const auto file = module_.Folder() / (std::string("damaged") + c.extension);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        const PlaybackResult play = Play(file, c.mp4);
        EXPECT_EQ(play.hr, S_OK);  // reaches the end, no hang
        EXPECT_GT(play.videoFrames, 10);
        EXPECT_LE(play.videoFrames, 60);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordingCombination, ::testing::ValuesIn(kCombinations),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(RecordingFormats, ProgressiveAndPalInputKeepTheirFieldOrderAndRate) {
    RegisteredModule module;
    struct Case {
        Combination combination;
        bool interlaced;
        REFERENCE_TIME frameTime;
        const char *fieldOrder;
        const char *rate;
    };
    const Case cases[] = {
        {kCombinations[0], false, 400'000, "progressive", "25/1"},
        {kCombinations[1], false, 166'833, "progressive", "60000/1001"},
        {kCombinations[0], true, 400'000, "tt", "25/1"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.combination.name) + " " + k.rate);
        const auto file = module.Folder() / (std::string("fmt") + k.combination.extension);
        ASSERT_EQ(Record(SpecOf(k.combination, 30, k.interlaced, k.frameTime), file).hr, S_OK);
        const ProbeResult probe = Probe(file);
        ASSERT_TRUE(probe.Stream("video"));
        EXPECT_EQ(probe.Stream("video")->at("field_order"), k.fieldOrder);
        EXPECT_EQ(probe.Stream("video")->at("r_frame_rate"), k.rate);
    }
}

}  // namespace
}  // namespace codecs_test
