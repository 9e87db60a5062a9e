// A recording past 4 GiB (label "long": run with VEX_LONG_TESTS=1): written through the graph
// from a source that needs no clock, read by the probe and played back through the splitter
// from start to end, then cut short and played up to the cut.
#include <gtest/gtest.h>
#include <platform/media/avi.h>
#include <platform/testing/temp_folder.h>

#include <cstdlib>
#include <filesystem>

#include "avi/avi_test_support.h"
#include "media_test_support.h"

namespace vex::media::test {
namespace {

constexpr std::uint64_t kTarget = 5'000'000'000ull;
constexpr REFERENCE_TIME kFrame = UNITS / 25;

double Number(const std::map<std::string, std::string> &keys, const std::string &key) {
    const auto it = keys.find(key);
    return it == keys.end() || it->second == "N/A" ? -1 : std::stod(it->second);
}

TEST(AviLong, AFiveGigabyteRecordingPlaysFromStartToEndAndUpToACut) {
    // VEX_LONG_TEST_DIR chooses the disk (the temporary folder may be in memory).
    const char *dir = std::getenv("VEX_LONG_TEST_DIR");
    vex::testing::TempFolder folder;
    const std::filesystem::path base = dir ? std::filesystem::path(dir) : folder.path();
    const auto path = base / "five_gigabytes.avi";
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove(p); }
    } remove{path};
    if (std::filesystem::space(base).available < kTarget + (1ull << 30))
        GTEST_SKIP() << "needs 6 GB free in " << base << " (set VEX_LONG_TEST_DIR)";

    JpegSourceFormat format;
    format.width = 1280;
    format.height = 720;
    format.frameTime = kFrame;
    for (int i = 0; i < 4; ++i)
        format.pictures.push_back(EncodeJpeg(1280, 720, i + 1, true, {}, 92));
    std::uint64_t perFrame = 0;
    for (const auto &p : format.pictures) perFrame += p.size();
    perFrame = perFrame / format.pictures.size() + 7680 * 2;
    format.count = static_cast<LONGLONG>(kTarget / perFrame * 103 / 100);  // headers, indexes
    const LONGLONG frames = format.count;

    TestAudioFormat audio;
    audio.bufferTime = UNITS / 50;
    audio.sampleCount = frames * 2;
    ComPtr<IBaseFilter> sound;
    ASSERT_EQ(CreateTestAudioSource(audio, IBaseFilter::iid, sound.ReleaseAndGetVoidAddress()),
              S_OK);
    {
        Recording r = BuildRecording({NewJpegSource(format), sound}, path);
        ASSERT_EQ(RunUntilDone(r.graph.Get(), 3'600'000), EC_COMPLETE);
    }
    ASSERT_GT(std::filesystem::file_size(path), kTarget);

    AviFile parsed;
    ASSERT_EQ(ParseFile(path, &parsed), S_OK);
    EXPECT_EQ(parsed.indexSource, "odml");
    EXPECT_GE(parsed.riffCount, 5);
    ASSERT_EQ(static_cast<LONGLONG>(parsed.streams[0].chunks.size()), frames);
    const double seconds = static_cast<double>(frames) * 0.04;
    if (HaveProbe()) {
        auto probe = Probe(path);
        EXPECT_EQ(Number(probe[0], "nb_frames"), static_cast<double>(frames));
        EXPECT_NEAR(Number(probe[0], "duration"), seconds, 0.05);
        EXPECT_NEAR(Number(probe[-1], "duration"), seconds, 0.05);
        EXPECT_EQ(probe[1]["codec_name"], "pcm_s16le");
    } else {
        ADD_FAILURE() << "ffprobe is not installed";
    }
    {
        Playback p = BuildPlayback(path);
        ASSERT_TRUE(PlayToEnd(p, 3'600'000));
        EXPECT_EQ(p.sinks[0]->Count(), frames);
        EXPECT_EQ(p.sinks[1]->Count(), frames * 2);
        ASSERT_FALSE(p.sinks[0]->StartTimes().empty());
        EXPECT_EQ(p.sinks[0]->StartTimes().back(), (frames - 1) * kFrame);
    }
    // Cut past 4 GiB, inside an extension RIFF whose index was never written.
    const std::uint64_t cut = 4'500'000'003ull;
    std::filesystem::resize_file(path, cut);
    LONGLONG expected = 0;
    for (const auto &c : parsed.streams[0].chunks) expected += c.offset + c.size <= cut ? 1 : 0;
    Playback p = BuildPlayback(path);
    ASSERT_TRUE(PlayToEnd(p, 3'600'000));
    EXPECT_EQ(p.sinks[0]->Count(), expected);
    EXPECT_LT(expected, frames);
}

}  // namespace
}  // namespace vex::media::test
