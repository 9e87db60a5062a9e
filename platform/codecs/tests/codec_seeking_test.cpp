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
#include "recording_checks.h"

namespace codecs_test {
namespace {

// Passes samples on and keeps the times of those of the latest segment, and the frame numbers
// of its first pictures.
class SegmentTap final : public CTransInPlaceFilter {
public:
    explicit SegmentTap(bool video)
        : CTransInPlaceFilter("segment tap", nullptr, GUID_NULL), video_(video) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == (video_ ? MEDIATYPE_Video : MEDIATYPE_Audio)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        {
            std::lock_guard lock(mutex_);
            segmentStart_ = start;
            starts_.clear();
            ends_.clear();
            numbers_.clear();
        }
        return CTransInPlaceFilter::NewSegment(start, stop, rate);
    }
    HRESULT Transform(IMediaSample *sample) override {
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) return S_OK;
        std::lock_guard lock(mutex_);
        if (video_ && numbers_.size() < 3) {
            BYTE *data = nullptr;
            sample->GetPointer(&data);
            vex::media::TestVideoFormat format;
            format.width = 720;
            format.height = 480;
            format.interlaced = true;
            numbers_.push_back(
                vex::media::ReadTestFrameNumber(format, data, sample->GetActualDataLength()));
        }
        starts_.push_back(start);
        ends_.push_back(stop);
        return S_OK;
    }
    std::vector<REFERENCE_TIME> Starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    std::vector<REFERENCE_TIME> Ends() {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    // The burnt-in frame numbers of the segment's first pictures (-1: not read, as in a
    // picture whose coding blurred the number).
    std::vector<LONGLONG> FirstNumbers() {
        std::lock_guard lock(mutex_);
        return numbers_;
    }
    REFERENCE_TIME SegmentStart() {
        std::lock_guard lock(mutex_);
        return segmentStart_;
    }

private:
    const bool video_;
    std::mutex mutex_;
    REFERENCE_TIME segmentStart_ = -1;
    std::vector<REFERENCE_TIME> starts_, ends_;
    std::vector<LONGLONG> numbers_;
};

struct PlaybackGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IBaseFilter> videoTapRef, audioTapRef;
    SegmentTap *videoTap = nullptr;
    SegmentTap *audioTap = nullptr;
};

// File Source -> demultiplexer -> decoders -> taps -> Null Renderers.
PlaybackGraph BuildPlayback(const std::filesystem::path &file, bool mp4, bool clock) {
    PlaybackGraph p;
    p.graph = NewGraph();
    if (!clock) NoClock(p.graph.Get());
    ComPtr<IBaseFilter> source, videoRenderer, audioRenderer;
    EXPECT_EQ(vex::media::CreateAsyncFileSource(nullptr, IBaseFilter::iid,
                                                source.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid,
                                             videoRenderer.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid,
                                             audioRenderer.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IFileSourceFilter> load;
    source.As(load);
    EXPECT_EQ(load->Load(vex::Utf8ToUtf16(file.string()).c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> demux = Create(mp4 ? CLSID_Mp4Demultiplexer : CLSID_MpegDemultiplexer);
    ComPtr<IBaseFilter> videoDecoder = Create(mp4 ? CLSID_Mp4VideoDecoder : CLSID_MpegVideoDecoder);
    ComPtr<IBaseFilter> audioDecoder = Create(mp4 ? CLSID_Mp4AudioDecoder : CLSID_MpegAudioDecoder);
    p.videoTap = new SegmentTap(true);
    p.audioTap = new SegmentTap(false);
    p.videoTapRef = p.videoTap;
    p.audioTapRef = p.audioTap;
    IGraphBuilder *g = p.graph.Get();
    g->AddFilter(source.Get(), u"File Reader");
    g->AddFilter(demux.Get(), u"Demux");
    g->AddFilter(videoDecoder.Get(), u"Video Decoder");
    g->AddFilter(audioDecoder.Get(), u"Audio Decoder");
    g->AddFilter(p.videoTap, u"Video Tap");
    g->AddFilter(p.audioTap, u"Audio Tap");
    g->AddFilter(videoRenderer.Get(), u"Video Renderer");
    g->AddFilter(audioRenderer.Get(), u"Audio Renderer");
    EXPECT_EQ(Link(g, source.Get(), demux.Get(), u"Output", u"Input"), S_OK);
    EXPECT_EQ(Link(g, demux.Get(), videoDecoder.Get(), u"Video"), S_OK);
    EXPECT_EQ(Link(g, videoDecoder.Get(), p.videoTap), S_OK);
    EXPECT_EQ(Link(g, p.videoTap, videoRenderer.Get()), S_OK);
    EXPECT_EQ(Link(g, demux.Get(), audioDecoder.Get(), u"Audio"), S_OK);
    EXPECT_EQ(Link(g, audioDecoder.Get(), p.audioTap), S_OK);
    EXPECT_EQ(Link(g, p.audioTap, audioRenderer.Get()), S_OK);
    p.graph.As(p.control);
    p.graph.As(p.events);
    p.graph.As(p.seeking);
    return p;
}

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
