// The test audio source: exact time stamps, the bytes of each width, and a tone per channel.
#include <platform/media/testing/counting_sink.h>

#include <chrono>
#include <cmath>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

// Sign changes of one channel's samples, for its pitch.
int Crossings(const std::vector<BYTE> &data, int bits, int channels, int channel) {
    // Each sample is bits/8 bytes, and frames interleave the channels. For 16-bit stereo, channel
    // 1 of frame 2 starts at (2*2+1)*2 = 10.
    const int bytes = bits / 8;
    const std::size_t frames = data.size() / static_cast<std::size_t>(bytes * channels);
    int crossings = 0;
    bool negative = false;
    for (std::size_t i = 0; i < frames; ++i) {
        const BYTE *at = data.data() + (i * channels + channel) * bytes;
        // Samples are signed and little-endian, so the sign is the top bit of the last byte of
        // each sample.
        const bool sign = (at[bytes - 1] & 0x80) != 0;
        // Frame 0 only sets the starting sign; each change after it counts once.
        if (i > 0 && sign != negative) ++crossings;
        negative = sign;
    }
    return crossings;
}

TEST(TestAudioSource, TimesWidthsAndTonesTellTheChannels) {
    struct Case {
        LONG rate;
        int bits;
    } cases[] = {{48000, 16}, {44100, 24}, {32000, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits");
        TestAudioFormat format;
        format.rate = c.rate;
        format.bits = c.bits;
        // At 48000 Hz this is 4800 frames per buffer.
        format.bufferTime = UNITS / 10;  // 100 ms: 100 and 200 cycles' worth of crossings
        format.sampleCount = 5;
        ComPtr<IBaseFilter> source;
        ASSERT_EQ(
            CreateTestAudioSource(format, IBaseFilter::iid, source.ReleaseAndGetVoidAddress()),
            S_OK);
        auto *sink = new CountingSink;
        ComPtr<IBaseFilter> sinkFilter(sink);
        ComPtr<IGraphBuilder> graph = NewGraph();
        ASSERT_EQ(graph->AddFilter(source.Get(), u"Tone"), S_OK);
        ASSERT_EQ(graph->AddFilter(sinkFilter.Get(), u"Sink"), S_OK);
        ASSERT_EQ(
            graph->ConnectDirect(Pin(source.Get(), u"Output").Get(), sink->InputPin(), nullptr),
            S_OK);
        const auto *wf = reinterpret_cast<const WAVEFORMATEX *>(sink->ConnectionType().Format());
        // Two channels is the default: 16 bits gives 4 bytes per frame, 24 bits gives 6.
        EXPECT_EQ(wf->nBlockAlign, 2 * c.bits / 8);
        EXPECT_EQ(wf->nAvgBytesPerSec, static_cast<DWORD>(c.rate * 2 * c.bits / 8));

        auto control = As<IMediaControl>(graph.Get());
        As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);
        ASSERT_TRUE(Started(control->Run()));
        ASSERT_TRUE(sink->WaitForEndOfStream(5s));
        control->Stop();
        ASSERT_EQ(sink->Count(), 5);
        // Each buffer starts where the one before ended, in exact sample time.
        const auto starts = sink->StartTimes();
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_EQ(starts[i], static_cast<REFERENCE_TIME>(i) * (c.rate / 10) * UNITS / c.rate);
        const auto last = sink->LastData();
        // For example, at 44100 Hz and 24 bits this is 4410*2*3 = 26460 bytes.
        ASSERT_EQ(last.size(), static_cast<std::size_t>(c.rate / 10 * 2 * c.bits / 8));
        // 100 ms of 1 kHz crosses zero about 200 times, of 2 kHz about 400.
        EXPECT_NEAR(Crossings(last, c.bits, 2, 0), 200, 2);
        EXPECT_NEAR(Crossings(last, c.bits, 2, 1), 400, 2);
    }
    TestAudioFormat bad;
    // 20 bits is not a width the source accepts, so creation fails with E_INVALIDARG.
    bad.bits = 20;
    ComPtr<IBaseFilter> none;
    EXPECT_EQ(CreateTestAudioSource(bad, IBaseFilter::iid, none.ReleaseAndGetVoidAddress()),
              E_INVALIDARG);
}

}  // namespace
}  // namespace vex::media::test
