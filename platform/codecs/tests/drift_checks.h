// Sound from a card whose sample clock drifts against the graph's clock and which loses
// buffers now and then, through a sound encoder: the encoded timeline must follow the time
// stamps (within 40 ms), never the sample count alone.
#pragma once

#include <gtest/gtest.h>
#include <platform/media/testing/filter_harness.h>

#include <cmath>

#include "audio_encoder_filter.h"
#include "media_formats.h"

namespace codecs_test {

struct DriftCase {
    const char *name;
    CUnknown *(*create)(LPUNKNOWN, HRESULT *);
    double ppm;     // the card's sample clock against the graph clock
    int lossEvery;  // every n-th buffer is lost (0: none)
};

// `drift` multiplies the case's ppm: a minute at ten times the drift shows what ten minutes
// at the card's own drift do.
inline void CheckDrift(const DriftCase &c, int seconds, double drift = 1.0) {
    SCOPED_TRACE(c.name);
    HRESULT hr = S_OK;
    vex::ComPtr<IBaseFilter> filter;
    c.create(nullptr, &hr)
        ->NonDelegatingQueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
    vex::media::test::FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(vex::codecs::PcmAudioType(48000, 2)), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    constexpr int kSamples = 480;
    // 480 samples of the card last this long on the graph's clock.
    const double bufferSeconds = kSamples / (48000.0 * (1.0 + drift * c.ppm * 1e-6));
    const std::vector<BYTE> pcm(kSamples * 4, 0x11);
    const int buffers = static_cast<int>(seconds / bufferSeconds);
    REFERENCE_TIME lastEnd = 0;
    for (int i = 0; i < buffers; ++i) {
        if (c.lossEvery > 0 && i % c.lossEvery == c.lossEvery - 1) continue;
        const auto start = static_cast<REFERENCE_TIME>(std::llround(i * bufferSeconds * 1e7));
        lastEnd = static_cast<REFERENCE_TIME>(std::llround((i + 1) * bufferSeconds * 1e7));
        ASSERT_EQ(h.Push(pcm, start, lastEnd), S_OK);
    }
    ASSERT_EQ(h.PushEndOfStream(), S_OK);
    const std::vector<REFERENCE_TIME> times = h.Sink().StartTimes();
    ASSERT_GT(times.size(), 2u);
    const REFERENCE_TIME frame = times[1] - times[0];
    // The sound ends where the stamps say, and nothing closed up or piled up on the way.
    EXPECT_NEAR(static_cast<double>(times.back() + frame - lastEnd) / 1e7, 0.0, 0.040);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_NEAR(static_cast<double>(times[i] - times[i - 1]), static_cast<double>(frame), 1.0)
            << "packet " << i;
}

inline const DriftCase kDriftCases[] = {
    {"Layer II, card clock fast, no loss", vex::codecs::CAudioEncoderFilter::CreateLayerII, 100, 0},
    {"Layer II, card clock slow, a buffer lost in 500",
     vex::codecs::CAudioEncoderFilter::CreateLayerII, -100, 500},
    {"AAC, card clock fast, a buffer lost in 300", vex::codecs::CAudioEncoderFilter::CreateAac, 100,
     300},
    {"AAC, card clock slow, no loss", vex::codecs::CAudioEncoderFilter::CreateAac, -100, 0},
};

}  // namespace codecs_test
