// Seeking in playback: a recording played through our demultiplexer and decoders to Null
// Renderers, positioned through the graph's IMediaSeeking while stopped, paused or running.
// After the seek the pictures start with the burnt-in frame number of the position at time 0,
// the sound starts with them, the end comes (EC_COMPLETE) at the stop position or the file's
// end.
#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/transform.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "codec_test_support.h"
#include "playback_graph.h"
#include "recording_checks.h"

namespace codecs_test {
namespace {

constexpr LONGLONG kFrames = 90;

class Seeking : public ::testing::TestWithParam<Combination> {
protected:
    static void SetUpTestSuite() {
        module_ = new RegisteredModule();
        for (const Combination &c : kCombinations) {
            const auto file = module_->Folder() / (std::string("seek") + c.extension);
            ASSERT_EQ(Record(SetupOf(c, kFrames), file).hr, S_OK);
        }
    }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    std::filesystem::path File() const {
        return module_->Folder() / (std::string("seek") + GetParam().extension);
    }
    static RegisteredModule *module_;
};
RegisteredModule *Seeking::module_ = nullptr;

TEST_P(Seeking, DurationAndCapabilitiesComeFromTheDemultiplexer) {
    PlaybackGraph p = BuildPlayback(File(), GetParam().mp4, false);
    ASSERT_EQ(p.linked, S_OK);
    DWORD capabilities = 0;
    ASSERT_EQ(p.seeking->GetCapabilities(&capabilities), S_OK);
    EXPECT_TRUE(capabilities & AM_SEEKING_CanSeekAbsolute);
    EXPECT_TRUE(capabilities & AM_SEEKING_CanGetDuration);
    LONGLONG duration = 0, stop = 0;
    ASSERT_EQ(p.seeking->GetDuration(&duration), S_OK);
    // The pictures' length; the sound may reach past it by the encoder's padding.
    EXPECT_GE(duration, kFrames * kNtscFrame - kNtscFrame / 2);
    EXPECT_LE(duration, kFrames * kNtscFrame + 500'000);
    ASSERT_EQ(p.seeking->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, duration);
    // Only the normal rate plays right: the others are refused, not pretended.
    EXPECT_TRUE(FAILED(p.seeking->SetRate(2.0)));
    double rate = 0;
    EXPECT_EQ(p.seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
}

enum class From { Stopped, Paused, Running };

struct SeekCase {
    const char *name;
    From from;              // the graph's state at the seek (running: on its clock)
    LONGLONG frame;         // the position: this frame's time, plus a third of a frame
    LONGLONG stopFrame;     // 0: to the end
    LONGLONG earlierFrame;  // a first seek to this frame before the one checked (0: none)
};

void SeekAndCheck(const Combination &c, const std::filesystem::path &file, const SeekCase &s) {
    SCOPED_TRACE(s.name);
    PlaybackGraph p = BuildPlayback(file, c.mp4, s.from == From::Running);
    ASSERT_EQ(p.linked, S_OK);
    using namespace std::chrono_literals;
    if (s.from == From::Running) {
        ASSERT_TRUE(SUCCEEDED(p.control->Run()));
        std::this_thread::sleep_for(300ms);
    } else if (s.from == From::Paused) {
        ASSERT_TRUE(SUCCEEDED(p.control->Pause()));
    }
    if (s.earlierFrame) {
        LONGLONG at = s.earlierFrame * kNtscFrame;
        ASSERT_EQ(p.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning),
                  S_OK);
    }
    const REFERENCE_TIME position = s.frame * kNtscFrame + kNtscFrame / 3;
    LONGLONG at = position;
    // A stop within the picture before stopFrame: that picture is the last.
    LONGLONG stopAt = s.stopFrame * kNtscFrame - kNtscFrame / 2;
    ASSERT_EQ(p.seeking->SetPositions(
                  &at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime,
                  s.stopFrame ? &stopAt : nullptr,
                  s.stopFrame ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(at, position);  // the position itself, not the key frame before it
    if (s.from != From::Running) {
        ASSERT_TRUE(SUCCEEDED(p.control->Run()));
    }
    LONG code = 0;
    ASSERT_EQ(p.events->WaitForCompletion(60'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    p.control->Stop();

    EXPECT_EQ(p.videoTap->SegmentStart(), position);
    const auto pictures = p.videoTap->Starts();
    const LONGLONG last = s.stopFrame ? s.stopFrame - 1 : kFrames - 1;
    ASSERT_FALSE(pictures.empty());
    // The picture showing at the position comes first, at time 0 of the segment: the frame
    // that began a third of a frame earlier.
    EXPECT_NEAR(Seconds(pictures.front()), -Seconds(kNtscFrame / 3), 0.001);
    // The first picture read right (B-pictures may blur the number) is where it belongs.
    const auto numbers = p.videoTap->FirstNumbers();
    const auto readable =
        std::find_if(numbers.begin(), numbers.end(), [](LONGLONG n) { return n >= 0; });
    ASSERT_NE(readable, numbers.end());
    EXPECT_EQ(*readable, s.frame + (readable - numbers.begin()));
    EXPECT_EQ(static_cast<LONGLONG>(pictures.size()), last - s.frame + 1);
    EXPECT_NEAR(Seconds(pictures.back()), Seconds((last - s.frame) * kNtscFrame - kNtscFrame / 3),
                0.001);
    // The sound starts and ends with the pictures (within a sound frame of 24 ms).
    const auto sounds = p.audioTap->Starts();
    const auto soundEnds = p.audioTap->Ends();
    ASSERT_FALSE(sounds.empty());
    EXPECT_NEAR(Seconds(sounds.front()), 0.0, 0.030);
    const REFERENCE_TIME end = s.stopFrame ? stopAt : kFrames * kNtscFrame;
    EXPECT_NEAR(Seconds(soundEnds.back()), Seconds(end - position), 0.045);
}

TEST_P(Seeking, PlaybackGoesOnFromThePositionToTheEnd) {
    const SeekCase cases[] = {
        {"paused, to the middle", From::Paused, 50, 0, 0},
        {"paused, forward then back", From::Paused, 20, 0, 70},
        {"paused, with a stop", From::Paused, 40, 70, 0},
        {"stopped, then run", From::Stopped, 63, 0, 0},
        {"running", From::Running, 57, 0, 0},
    };
    for (const SeekCase &s : cases) SeekAndCheck(GetParam(), File(), s);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Seeking, ::testing::ValuesIn(kCombinations),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace codecs_test
