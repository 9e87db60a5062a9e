// The codec filters one at a time: registration and pins, the sound encoders' handling of lost
// buffers, late pictures dropped and counted, parameters through IModuleConfig, the MP4
// demultiplexer's switches and the Motion-JPEG decoder.
#include <codecs/encoder_presets.h>
#include <gtest/gtest.h>
#include <module_config/interfaces.h>
#include <pl_enc_mjpg.h>
#include <platform/com/runtime.h>
#include <platform/media/clock.h>
#include <platform/media/device_enum.h>
#include <platform/media/errors.h>
#include <platform/media/testing/filter_harness.h>

#include <cstring>
#include <thread>

#include "audio_encoder_filter.h"
#include "codec_test_support.h"
#include "decoder_filter.h"
#include "drift_checks.h"
#include "media_formats.h"
#include "recording_checks.h"
#include "video_encoder_core.h"
#include "video_encoder_filter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace codecs_test {
namespace {

using vex::codecs::VideoEncoderSettings;
using vex::media::test::FilterHarness;

// Integer VARIANTs own no memory, so callers need no VariantClear.
VARIANT IntValue(int value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = value;
    return v;
}

// Sets one parameter and commits it. The caller gets whichever of QueryInterface, SetValue or
// CommitChanges failed first; the late-picture test relies on this to see VFW_E_NOT_STOPPED while
// streaming.
HRESULT SetParam(IUnknown *filter, const GUID &id, int value) {
    ComPtr<ModuleConfig::IModuleConfig> config;
    HRESULT hr =
        filter->QueryInterface(ModuleConfig::IModuleConfig::iid, config.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    VARIANT v = IntValue(value);
    hr = config->SetValue(&id, &v);
    if (FAILED(hr)) return hr;
    return config->CommitChanges(nullptr);
}

// Takes an object returned by a filter's static create function. The IBaseFilter query through
// NonDelegatingQueryInterface gives it the reference the ComPtr then owns. The create function's
// HRESULT is not looked at.
ComPtr<IBaseFilter> Own(CUnknown *object) {
    ComPtr<IBaseFilter> filter;
    object->NonDelegatingQueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
    return filter;
}

// The system device enumerator lists the registered filters of a category as monikers, and each
// one's FriendlyName comes from its property bag. CreateClassEnumerator returns S_FALSE for an
// empty category, so the != S_OK check yields an empty list.
std::vector<std::u16string> NamesIn(const CLSID &category) {
    std::vector<std::u16string> names;
    ComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, ICreateDevEnum::iid,
                     devices.ReleaseAndGetVoidAddress());
    ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
        return names;
    ComPtr<IMoniker> m;
    while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress());
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr))) names.emplace_back(v.bstrVal);
        // The BSTR has already been copied into the list, so clearing the VARIANT frees it.
        VariantClear(&v);
    }
    return names;
}

// Lists each filter by friendly name in its category, then creates each class and looks its pins
// up by name. A null name means that direction is not checked.
TEST(CodecModule, FiltersAreListedByNameInTheirCategoriesAndCreatedWithTheirPins) {
    RegisteredModule module;
    struct Listed {
        const char16_t *name;
        CLSID category;
    };
    const Listed listed[] = {
        {kLayerIIAudioEncoderName, CLSID_AudioCompressorCategory},
        {kAacAudioEncoderName, CLSID_AudioCompressorCategory},
        {kMpeg2VideoEncoderName, CLSID_VideoCompressorCategory},
        {kH264VideoEncoderName, CLSID_VideoCompressorCategory},
        {kMpegMultiplexerName, CLSID_LegacyAmFilterCategory},
        {kMp4MultiplexerName, CLSID_LegacyAmFilterCategory},
        {kMjpgVideoDecoderName, CLSID_LegacyAmFilterCategory},
    };
    for (const Listed &l : listed) {
        const auto names = NamesIn(l.category);
        // On failure the message shows the narrowed name that was missing.
        EXPECT_NE(std::find(names.begin(), names.end(), l.name), names.end())
            << vex::media::Narrow(l.name);
    }
    struct Pins {
        CLSID clsid;
        const char16_t *input;
        const char16_t *output;
    };
    const Pins pins[] = {
        {CLSID_MpegVideoDecoder, u"MPEG In", u"Video Out"},
        {CLSID_Mp4VideoDecoder, u"AVC/H.264", u"Video"},
        {CLSID_MpegAudioDecoder, nullptr, u"PCM Out"},
        {CLSID_Mp4AudioDecoder, nullptr, u"XForm Out"},
        {CLSID_MpegDemultiplexer, u"Input", nullptr},
        {CLSID_Mp4Demultiplexer, u"Input", nullptr},
        {CLSID_MjpgVideoDecoder, nullptr, nullptr},
    };
    for (const Pins &p : pins) {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(CoCreateInstance(p.clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                   filter.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<IPin> pin;
        if (p.input) {
            EXPECT_EQ(filter->FindPin(p.input, pin.ReleaseAndGetAddressOf()), S_OK);
        }
        if (p.output) {
            EXPECT_EQ(filter->FindPin(p.output, pin.ReleaseAndGetAddressOf()), S_OK);
        }
    }
}

// PCM of the test tone: `count` frames of 16- or 24-bit stereo at 48 kHz.
std::vector<BYTE> Pcm(int frames, int bits) {
    // Stereo, with bits/8 bytes per sample. For example, 480 frames of 24-bit audio is 480 × 2 × 3
    // = 2880 bytes, which is 10 ms at 48 kHz. The bytes follow i × 7 cut to a byte, a repeating
    // pattern that is never all silence.
    std::vector<BYTE> data(static_cast<size_t>(frames) * 2 * static_cast<size_t>(bits / 8));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
    return data;
}

// Starts from 48 kHz stereo and rewrites the sample size, block alignment and byte rate together.
// For 24-bit audio that is nBlockAlign 6 and 288,000 bytes per second.
CMediaType PcmType(int bits) {
    CMediaType type = vex::codecs::PcmAudioType(48000, 2);
    auto *wfx = reinterpret_cast<WAVEFORMATEX *>(type.Format());
    wfx->wBitsPerSample = static_cast<WORD>(bits);
    wfx->nBlockAlign = static_cast<WORD>(2 * bits / 8);
    wfx->nAvgBytesPerSec = 48000u * wfx->nBlockAlign;
    return type;
}

// Each encoder is driven in a bare harness with its own PCM depth. The test checks both the
// silence counted for the gap and packet times that stay evenly spaced across it.
TEST(AudioEncoder, LostBuffersBecomeSilenceOfTheirLengthAndTimesStayContinuous) {
    struct Case {
        const char *name;
        CUnknown *(*create)(LPUNKNOWN, HRESULT *);
        int bits;
    };
    const Case cases[] = {
        {"Layer II 16-bit", vex::codecs::CAudioEncoderFilter::CreateLayerII, 16},
        {"AAC 24-bit", vex::codecs::CAudioEncoderFilter::CreateAac, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = S_OK;
        ComPtr<IBaseFilter> filter = Own(c.create(nullptr, &hr));
        FilterHarness h(filter.Get());
        ASSERT_EQ(h.Connect(PcmType(c.bits)), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        // 100 ms of 10 ms buffers, 120 ms lost, 100 ms more.
        constexpr REFERENCE_TIME kBuffer = 100'000;
        for (int i = 0; i < 22; ++i) {
            if (i >= 10 && i < 12) continue;
            // Buffers 0–9 start at 0 to 900,000. Buffers 10 and 11 are skipped, and 12–21 start at
            // 2,200,000 to 3,100,000, so the stream ends at 3,200,000 (320 ms).
            const REFERENCE_TIME start = i < 10 ? i * kBuffer : (i + 10) * kBuffer;
            ASSERT_EQ(h.Push(Pcm(480, c.bits), start, start + kBuffer), S_OK);
        }
        ASSERT_EQ(h.PushEndOfStream(), S_OK);
        auto *encoder = static_cast<vex::codecs::CAudioEncoderFilter *>(filter.Get());
        // The gap runs from 1,000,000 to 2,200,000: 120 ms, or 12 buffers of 480 frames, which is
        // 5760 frames of silence.
        EXPECT_EQ(encoder->SilenceInserted(), 12 * 480);
        // Packets follow each other without a gap and cover the 320 ms of the timeline.
        const std::vector<REFERENCE_TIME> times = h.Sink().StartTimes();
        ASSERT_GT(times.size(), 5u);
        std::vector<REFERENCE_TIME> steps;
        for (size_t i = 1; i < times.size(); ++i) steps.push_back(times[i] - times[i - 1]);
        // If the gap had been left as a jump in time, one step would be far larger than the rest.
        EXPECT_LE(*std::max_element(steps.begin(), steps.end()) -
                      *std::min_element(steps.begin(), steps.end()),
                  1);  // rounding of 100 ns units
        // The packet duration is taken from the first step; a Layer II frame of 1152 samples at 48
        // kHz would step 240,000. The last packet may start up to one frame either side of
        // 3,200,000, which allows for the padded final frame.
        const REFERENCE_TIME frame = steps.front();
        EXPECT_GE(times.back() + frame, 3'200'000 - frame);
        EXPECT_LE(times.back(), 3'200'000 + frame);
    }
}

TEST(AudioEncoder, DriftingCardClockAndLostBuffersStayInSyncOverAMinute) {
    for (const DriftCase &c : kDriftCases) CheckDrift(c, 60, 10.0);
}

TEST(VideoEncoder, PicturesLateBehindTheClockAreDroppedAndCounted) {
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> filter = Own(vex::codecs::CVideoEncoderFilter::CreateMpeg2(nullptr, &hr));
    // The late limit is set before connecting, while the filter is still stopped, so the commit is
    // accepted.
    ASSERT_EQ(SetParam(filter.Get(), CodecParam::DropLateMs, 300), S_OK);
    FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(vex::codecs::Yuy2VideoType(320, 240, kNtscFrame, true, true)), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(vex::media::CreateSystemClock(nullptr, IReferenceClock::iid,
                                            clock.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IMediaFilter> graph;
    h.Graph()->QueryInterface(IMediaFilter::iid, graph.ReleaseAndGetVoidAddress());
    // A clock lets the encoder compare each picture's start time with the running stream time.
    ASSERT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    const std::vector<BYTE> picture(320 * 240 * 2, 0x80);
    EXPECT_EQ(h.Push(picture, 0, kNtscFrame), S_OK);  // on time
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // After the 600 ms sleep, this picture's time of one frame is roughly 570 ms in the past,
    // beyond the 300 ms limit.
    EXPECT_EQ(h.Push(picture, kNtscFrame, 2 * kNtscFrame), S_OK);           // ~570 ms late: dropped
    EXPECT_EQ(h.Push(picture, 20'000'000, 20'000'000 + kNtscFrame), S_OK);  // ahead: encoded
    // Changes are refused while streaming.
    EXPECT_EQ(SetParam(filter.Get(), CodecParam::BitRate, 4'000'000), VFW_E_NOT_STOPPED);
    ASSERT_EQ(h.PushEndOfStream(), S_OK);
    // Waiting for end of stream makes sure every encoded packet has reached the sink before the
    // counters are read.
    ASSERT_TRUE(h.Sink().WaitForEndOfStream(std::chrono::seconds(10)));
    ComPtr<IEncoderStatistics> stats;
    ASSERT_EQ(filter.As(stats), S_OK);
    LONGLONG received = 0, encoded = 0, dropped = 0;
    stats->GetStatistics(&received, &encoded, &dropped);
    // The received count includes the dropped picture: 3 received, 2 encoded and sunk, 1 dropped.
    EXPECT_EQ(received, 3);
    EXPECT_EQ(encoded, 2);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(h.Sink().Count(), 2);
}

// Pictures arrive at about 30 per second while the sink takes 100 ms per packet. With a clock, the
// encoder must drop; without one, it must hold pictures until the sink catches up.
TEST(VideoEncoder, WhenDownstreamFallsBehindLivePicturesAreDroppedAndOfflineOnesWait) {
    struct Case {
        const char *name;
        bool live;  // a clock: a capture graph
    };
    for (const Case &c : {Case{"live", true}, Case{"offline", false}}) {
        SCOPED_TRACE(c.name);
        HRESULT hr = S_OK;
        ComPtr<IBaseFilter> filter =
            Own(vex::codecs::CVideoEncoderFilter::CreateMpeg2(nullptr, &hr));
        // With no B-frames, the encoder needs no reordering delay before it hands a packet on.
        ASSERT_EQ(SetParam(filter.Get(), CodecParam::BFrames, 0), S_OK);
        // 100 ms of waiting allowed: a queue of 3 pictures, which 20 overflow.
        ASSERT_EQ(SetParam(filter.Get(), CodecParam::DropLateMs, 100), S_OK);
        // A sink that takes 100 ms over every packet: the encoder cannot hand its work on.
        vex::media::test::CountingSink::Options slow;
        slow.receiveTime = std::chrono::milliseconds(100);
        FilterHarness h(filter.Get(), slow);
        ASSERT_EQ(h.Connect(vex::codecs::Yuy2VideoType(320, 240, kNtscFrame, true, true)), S_OK);
        if (c.live) {
            ComPtr<IReferenceClock> clock;
            ASSERT_EQ(vex::media::CreateSystemClock(nullptr, IReferenceClock::iid,
                                                    clock.ReleaseAndGetVoidAddress()),
                      S_OK);
            ComPtr<IMediaFilter> graph;
            h.Graph()->QueryInterface(IMediaFilter::iid, graph.ReleaseAndGetVoidAddress());
            ASSERT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
        }
        ASSERT_EQ(h.Run(), S_OK);
        const auto running = std::chrono::steady_clock::now();
        const std::vector<BYTE> picture(320 * 240 * 2, 0x80);
        constexpr int kPictures = 20;
        for (int i = 0; i < kPictures; ++i) {
            // Delivered when the clock reaches them, as a card does: never late, only more than
            // the encoder can hand on (10 a second against 30).
            const REFERENCE_TIME t = i * kNtscFrame;
            // t is in 100 ns units, so t/10 is microseconds. Picture i is pushed at 25 ms plus i
            // frame times after Run, so picture 19 goes at about 659 ms.
            std::this_thread::sleep_until(running + std::chrono::milliseconds(25) +
                                          std::chrono::microseconds(t / 10));
            ASSERT_EQ(h.Push(picture, t, t + kNtscFrame), S_OK);
        }
        ASSERT_EQ(h.PushEndOfStream(), S_OK);
        ASSERT_TRUE(h.Sink().WaitForEndOfStream(std::chrono::seconds(10)));
        ComPtr<IEncoderStatistics> stats;
        ASSERT_EQ(filter.As(stats), S_OK);
        LONGLONG received = 0, encoded = 0, dropped = 0;
        stats->GetStatistics(&received, &encoded, &dropped);
        EXPECT_EQ(received, kPictures);
        // Every picture is either encoded or dropped; none goes missing.
        EXPECT_EQ(encoded + dropped, kPictures);
        EXPECT_EQ(h.Sink().Count(), encoded);  // every encoded picture reached the sink
        // In about 0.66 s the sink can take only about seven packets, so with a clock the test
        // requires at least four drops.
        if (c.live)
            EXPECT_GE(dropped, 4);
        else
            EXPECT_EQ(dropped, 0);
    }
}

// Record would create its own encoder from the class id, so each case creates and configures one
// and passes it to RecordWith. ffprobe then reads the stream key the parameter should have shaped.
TEST(EncoderParameters, ShapeTheRecordedStream) {
    RegisteredModule module;
    struct Case {
        const char *name;
        int combination;  // index into kCombinations
        GUID param;
        int value;
        const char *key;  // ffprobe video stream key to check, or "bit_rate" of the format
        std::string expected;
    };
    const Case cases[] = {
        {"MPEG-2 progressive on request", 0, CodecParam::Interlace, 0, "field_order",
         "progressive"},
        {"H.264 progressive on request", 1, CodecParam::Interlace, 0, "field_order", "progressive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Combination &comb = kCombinations[c.combination];
        // The parameter goes in through the filter that the recording graph creates: the class
        // factory hands out a fresh one, so the test builds the graph with a configured one.
        ComPtr<IBaseFilter> encoder;
        ASSERT_EQ(CoCreateInstance(comb.video, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                   encoder.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(SetParam(encoder.Get(), c.param, c.value), S_OK);
        const auto file = module.Folder() / (std::string("param") + comb.extension);
        ASSERT_EQ(RecordWith(SetupOf(comb, 30), encoder.Get(), file).hr, S_OK);
        const ProbeResult probe = Probe(file);
        ASSERT_TRUE(probe.Stream("video"));
        // at() throws if ffprobe did not report the key, and gtest reports that as a test failure.
        EXPECT_EQ(probe.Stream("video")->at(c.key), c.expected);
    }
}

// Runs VideoEncoderCore directly with the settings the filter's configuration produced, without
// any graph. The test counts packet bytes for 60 pictures and compares the measured rate with the
// requested one.
TEST(EncoderParameters, BitRateSetsTheStreamRate) {
    // Pictures with fine noise, so that the encoders spend the bits they are allowed.
    constexpr int kWidth = 320, kHeight = 240, kFrames = 60;
    std::vector<std::vector<BYTE>> pictures(8, std::vector<BYTE>(kWidth * kHeight * 2));
    unsigned seed = 1;
    for (auto &p : pictures)
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<BYTE>(96 + (i % 640) / 8 +
                                     ((seed = seed * 1103515245u + 12345u) >> 24) % 24);
    struct Case {
        const char *name;
        CUnknown *(*create)(LPUNKNOWN, HRESULT *);
    };
    const Case cases[] = {{"MPEG-2", vex::codecs::CVideoEncoderFilter::CreateMpeg2},
                          {"H.264", vex::codecs::CVideoEncoderFilter::CreateH264}};
    for (const Case &c : cases) {
        for (int bitRate : {1'000'000, 6'000'000}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << bitRate);
            HRESULT hr = S_OK;
            ComPtr<IBaseFilter> filter = Own(c.create(nullptr, &hr));
            ASSERT_EQ(SetParam(filter.Get(), CodecParam::BitRate, bitRate), S_OK);
            // Setting the maximum to the same rate keeps the encoder from spending more than it
            // was asked to.
            ASSERT_EQ(SetParam(filter.Get(), CodecParam::MaxBitRate, bitRate), S_OK);
            // The filter's settings as its configuration made them, on the encoder it runs.
            const VideoEncoderSettings settings =
                static_cast<vex::codecs::CVideoEncoderFilter *>(filter.Get())->Settings();
            vex::codecs::StreamFormat input;
            ASSERT_TRUE(vex::codecs::ReadStreamFormat(
                vex::codecs::Yuy2VideoType(kWidth, kHeight, kNtscFrame, false, true), input));
            vex::codecs::VideoEncoderCore encoder;
            ASSERT_TRUE(encoder.Open(input, settings, nullptr));
            LONGLONG bytes = 0;
            // Returning S_OK lets encoding continue; the lambda only adds up packet sizes.
            const auto count = [&](const AVPacket &p) {
                bytes += p.size;
                return S_OK;
            };
            for (int i = 0; i < kFrames; ++i)
                ASSERT_EQ(encoder.Encode(pictures[static_cast<size_t>(i) % pictures.size()].data(),
                                         i * kNtscFrame, count),
                          S_OK);
            // Flush drains any packets the encoder still holds, so their bytes are counted too.
            ASSERT_EQ(encoder.Flush(count), S_OK);
            // 60 frames of about 33.37 ms each is about 2.002 s, so 1 Mbit/s should come to
            // roughly 250,000 bytes.
            const double rate = static_cast<double>(bytes) * 8 / (kFrames * Seconds(kNtscFrame));
            EXPECT_GT(rate, bitRate * 0.6);
            EXPECT_LT(rate, bitRate * 1.6);
        }
    }
}

// A valid preset must change every listed setting. A preset with one value out of range must
// change none of them, and the H.264 preset's GOP length must show in the recorded file.
TEST(EncoderPresets, LandOnTheEncodersSettingsWholeOrNotAtAll) {
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> mpeg2 = Own(vex::codecs::CVideoEncoderFilter::CreateMpeg2(nullptr, &hr));
    auto *mpeg2Filter = static_cast<vex::codecs::CVideoEncoderFilter *>(mpeg2.Get());
    const int mpeg2Preset[10] = {12, 1, 1, 0, 9'000'000, 9'000'000, 1, 6, 0, 3};
    ASSERT_EQ(vex::codecs::ApplyMpeg2Preset(mpeg2.Get(), mpeg2Preset), S_OK);
    VideoEncoderSettings s = mpeg2Filter->Settings();
    EXPECT_EQ(s.gopLength, 12);
    EXPECT_EQ(s.bFrames, 1);
    EXPECT_TRUE(s.constantBitRate);
    EXPECT_EQ(s.bitRate, 9'000'000);
    EXPECT_EQ(s.maxBitRate, 9'000'000);
    EXPECT_EQ(s.profile, 1);
    EXPECT_EQ(s.level, 6);
    EXPECT_FALSE(s.interlace);
    // A bit rate beyond the encoder's range refuses the whole preset.
    const int tooFast[10] = {30, 0, 0, 0, 200'000'000, 0, 4, 4, 1, 1};
    // The refused preset would have set a GOP length of 30 and interlacing; the checks after it
    // show that none of its values landed.
    EXPECT_FALSE(SUCCEEDED(vex::codecs::ApplyMpeg2Preset(mpeg2.Get(), tooFast)));
    s = mpeg2Filter->Settings();
    EXPECT_EQ(s.gopLength, 12);
    EXPECT_EQ(s.bitRate, 9'000'000);
    EXPECT_FALSE(s.interlace);

    ComPtr<IBaseFilter> h264 = Own(vex::codecs::CVideoEncoderFilter::CreateH264(nullptr, &hr));
    const int mp4Preset[5] = {10, 0, 6'000'000, 77, 9};
    ASSERT_EQ(vex::codecs::ApplyMp4Preset(h264.Get(), mp4Preset), S_OK);
    s = static_cast<vex::codecs::CVideoEncoderFilter *>(h264.Get())->Settings();
    EXPECT_EQ(s.gopLength, 10);
    EXPECT_EQ(s.bitRate, 6'000'000);
    EXPECT_EQ(s.profile, 77);
    // The GOP length reaches the stream: a key frame every 10 pictures.
    RegisteredModule module;
    const auto file = module.Folder() / "preset.mp4";
    RecordingSetup setup = SetupOf(kCombinations[1], 30);
    // Video only, so ffprobe's packet list below has a single stream to read.
    setup.audioEncoder = GUID_NULL;
    ASSERT_EQ(RecordWith(setup, h264.Get(), file).hr, S_OK);
    // Each csv line holds one packet's flags, and key frames carry K, so counting K characters
    // counts the key frames.
    const std::string flags = RunCommand(
        "ffprobe -v error -select_streams v -show_entries "
        "packet=flags -of csv=p=0 '" +
        file.string() + "'");
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 'K'), 3) << flags;
}

// One recording is played three times with different enable switches. A switched-off stream either
// gives its branch no pin to link or no data, and either way its count is zero.
TEST(Mp4Demultiplexer, ItsTwoParametersSwitchTheStreams) {
    RegisteredModule module;
    const auto file = module.Folder() / "switch.mp4";
    ASSERT_EQ(Record(SetupOf(kCombinations[1], 30), file).hr, S_OK);
    struct Case {
        int video, audio;
    };
    for (const Case &c : {Case{1, 1}, Case{1, 0}, Case{0, 1}}) {
        SCOPED_TRACE(testing::Message() << "video " << c.video << " audio " << c.audio);
        const PlaybackResult play =
            Play(file, true,
                 {{Mp4DemuxParam::EnableVideo, c.video}, {Mp4DemuxParam::EnableAudio, c.audio}});
        EXPECT_EQ(play.videoFrames > 0, c.video == 1);
        EXPECT_EQ(play.audioBuffers > 0, c.audio == 1);
    }
}

// Builds a real JPEG with libavcodec: full-range 4:2:2, left half luma 40, right half 200, neutral
// chroma. It then checks the decoder's YUY2 output levels and that damaged input is dropped.
TEST(MjpgDecoder, DecodesMotionJpegPicturesToYuy2) {
    // A picture of the test pattern, compressed by libavcodec's Motion-JPEG encoder.
    constexpr int kWidth = 320, kHeight = 240;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    ASSERT_NE(codec, nullptr);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUVJ422P;
    c->time_base = {1, 25};
    // With AV_CODEC_FLAG_QSCALE, global_quality sets a fixed quantiser of 2 in lambda units.
    c->global_quality = FF_QP2LAMBDA * 2;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    ASSERT_GE(avcodec_open2(c, codec, nullptr), 0);
    AVFrame *frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = AV_PIX_FMT_YUVJ422P;
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<uint8_t>(x < kWidth / 2 ? 40 : 200);
    // In 4:2:2 the two chroma planes are half width and full height, so each row gets kWidth/2
    // bytes of 128.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < kHeight; ++y)
            std::memset(frame->data[p] + y * frame->linesize[p], 128, kWidth / 2);
    frame->pts = 0;
    AVPacket *packet = av_packet_alloc();
    ASSERT_EQ(avcodec_send_frame(c, frame), 0);
    // Motion-JPEG frames are coded alone, so one frame sent gives one packet back at once.
    ASSERT_EQ(avcodec_receive_packet(c, packet), 0);
    const std::vector<BYTE> jpeg(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);

    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> decoder = Own(vex::codecs::CDecoderFilter::CreateMjpg(nullptr, &hr));
    FilterHarness h(decoder.Get());
    CMediaType mjpg(MEDIATYPE_Video, MEDIASUBTYPE_MJPG);
    mjpg.SetFormatType(FORMAT_VideoInfo);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(
        mjpg.AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER))));
    // 400,000 units is 40 ms per frame. For a FOURCC-based subtype, Data1 of the GUID is the
    // FOURCC that biCompression expects.
    vih->AvgTimePerFrame = 400'000;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = kWidth;
    vih->bmiHeader.biHeight = kHeight;
    vih->bmiHeader.biCompression = MEDIASUBTYPE_MJPG.Data1;
    ASSERT_EQ(h.Connect(mjpg), S_OK);
    EXPECT_EQ(h.Sink().ConnectionType().subtype, MEDIASUBTYPE_YUY2);
    ASSERT_EQ(h.Run(), S_OK);
    ASSERT_EQ(h.Push(jpeg, 0, 400'000), S_OK);
    // This is checked right after Push with no wait, so the decoded picture must be delivered
    // within Push.
    ASSERT_EQ(h.Sink().Count(), 1);
    const std::vector<BYTE> out = h.Sink().LastData();
    ASSERT_EQ(out.size(), static_cast<size_t>(kWidth * kHeight * 2));
    // Luma of the two halves: levels come out as they were coded.
    const int row = kHeight / 2 * kWidth * 2;
    EXPECT_NEAR(out[static_cast<size_t>(row + 20 * 2)], 40, 3);
    EXPECT_NEAR(out[static_cast<size_t>(row + 300 * 2)], 200, 3);
    // Damaged data is dropped, not delivered.
    EXPECT_EQ(h.Push(std::vector<BYTE>(500, 0x55), 400'000, 800'000), S_OK);
    EXPECT_EQ(h.Sink().Count(), 1);
}

// Motion-JPEG from the system's own encoder (the MJPEG recordings), whole frames and pairs of
// field images, comes out of the decoder as the picture that went in.
TEST(MjpgDecoder, DecodesFramesOfOurOwnEncoderWholeAndInFields) {
    constexpr int kWidth = 320, kHeight = 240;
    // Left half dark, right half bright; in the right half the lines of the two fields differ.
    std::vector<BYTE> picture(kWidth * kHeight * 2);
    // Even and odd rows of the bright half differ (170 against 210), so fields put back in the
    // wrong order would show up as a 40-level error there.
    auto lumaAt = [](int x, int y) { return x < kWidth / 2 ? 50 : (y % 2 == 0 ? 170 : 210); };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            picture[static_cast<size_t>((y * kWidth + x) * 2)] = static_cast<BYTE>(lumaAt(x, y));
            picture[static_cast<size_t>((y * kWidth + x) * 2 + 1)] = 128;
        }
    struct Case {
        const char *name;
        uint32_t flags;
    };
    const Case cases[] = {
        {"whole frame", MJPG_FLAG_DHT},
        {"two fields, even lines first", MJPG_FLAG_DHT | MJPG_FLAG_FIELDS | MJPG_FLAG_FIELD_ORDER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The output buffer is as large as the raw picture. The encoder returns the bytes it
        // wrote, and the buffer is cut to that size.
        std::vector<BYTE> jpeg(kWidth * kHeight * 2);
        const int32_t size = CompressBuffer_MJPG(
            picture.data(), kWidth * 2, jpeg.data(), static_cast<int32_t>(jpeg.size()), kWidth,
            kHeight, 95, c.flags, MJPG_FOURCC('Y', 'U', 'Y', '2'), 0, nullptr);
        ASSERT_GT(size, 0);
        jpeg.resize(static_cast<size_t>(size));
        HRESULT hr = S_OK;
        ComPtr<IBaseFilter> decoder = Own(vex::codecs::CDecoderFilter::CreateMjpg(nullptr, &hr));
        FilterHarness h(decoder.Get());
        CMediaType mjpg(MEDIATYPE_Video, MEDIASUBTYPE_MJPG);
        mjpg.SetFormatType(FORMAT_VideoInfo);
        auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(
            mjpg.AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER))));
        vih->AvgTimePerFrame = 400'000;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = kWidth;
        vih->bmiHeader.biHeight = kHeight;
        vih->bmiHeader.biCompression = MEDIASUBTYPE_MJPG.Data1;
        ASSERT_EQ(h.Connect(mjpg), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        ASSERT_EQ(h.Push(jpeg, 0, 400'000), S_OK);
        ASSERT_EQ(h.Sink().Count(), 1);
        const std::vector<BYTE> out = h.Sink().LastData();
        ASSERT_EQ(out.size(), picture.size());
        int worst = 0;
        // Rows 8 to 231 are checked at two columns in each half. The worst luma error may be at
        // most 6, far below the 40-level gap between the two field levels.
        for (int y = 8; y < kHeight - 8; ++y)
            for (int x : {40, 120, 200, 280})
                worst = std::max(
                    worst, std::abs(out[static_cast<size_t>((y * kWidth + x) * 2)] - lumaAt(x, y)));
        EXPECT_LE(worst, 6);
    }
}

}  // namespace
}  // namespace codecs_test
