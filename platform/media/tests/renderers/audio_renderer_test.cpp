// The audio renderers against a private sound server: what arrives at the null sink's monitor
// (pitch, so the rate; level; volume and mute), the clock, and the server going away.
#include <platform/media/allocator.h>
#include <platform/media/audio_renderers.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/testing/filter_harness.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "../media_test_support.h"
#include "private_sound_server.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;
using Create = HRESULT (*)(IUnknown *, REFIID, void **);

// One renderer under test: its name for traces and the factory NewFilter builds it with.
struct Renderer {
    const char *name;
    Create create;
};
const Renderer kRenderers[] = {{"WaveOut", CreateWaveOutRenderer},
                               {"DSound", CreateDSoundRenderer}};

// Index 0 is the left channel and 1 the right: level as a fraction of full scale, and pitch in Hz.
struct Heard {
    double rms[2] = {0, 0};
    double hz[2] = {0, 0};
};

// Level (RMS of full scale 32768) and pitch (from sign changes) of each channel.
Heard Analyse(const std::vector<short> &frames) {
    Heard h;
    // The samples are interleaved stereo, so n counts frames. An empty recording, which is what
    // RecordMonitor returns on failure, gives all zeros.
    const std::size_t n = frames.size() / 2;
    if (n == 0) return h;
    for (int c = 0; c < 2; ++c) {
        double sum = 0;
        int crossings = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const short v = frames[i * 2 + static_cast<std::size_t>(c)];
            sum += double(v) * v;
            // A crossing is a change of sign between consecutive samples of one channel; zero
            // counts as positive.
            if (i > 0 && (v < 0) != (frames[(i - 1) * 2 + static_cast<std::size_t>(c)] < 0))
                ++crossings;
        }
        // Dividing by 32768 makes full scale 1.0.
        h.rms[c] = std::sqrt(sum / double(n)) / 32768.0;
        // There are two crossings per cycle, and the take lasts n / 48000 s at the monitor's rate.
        // Example: 0.5 s of a 1 kHz tone is 24000 frames with about 1000 crossings, so 500 cycles
        // over 0.5 s gives 1000 Hz.
        h.hz[c] = crossings / 2.0 / (double(n) / 48000.0);
    }
    return h;
}

class AudioRendererTest : public ::testing::Test {
protected:
    // One server for the whole suite, started before the first test and stopped after the last;
    // SetUp skips each test, giving the server's reason, when that server is not running.
    static void SetUpTestSuite() { server_ = std::make_unique<PrivateSoundServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        if (!server_->Running()) GTEST_SKIP() << "no private sound server: " << server_->Why();
    }

    struct Playing {
        ComPtr<IGraphBuilder> graph;
        ComPtr<IBaseFilter> renderer;
    };
    // Builds the tone source and the renderer in a new graph, connects them and runs the graph. It
    // uses EXPECT and not ASSERT because gtest's ASSERT macros only work in functions returning
    // void.
    static Playing Play(Create create, const TestAudioFormat &format) {
        Playing p;
        p.graph = NewGraph();
        ComPtr<IBaseFilter> source;
        EXPECT_EQ(
            CreateTestAudioSource(format, IBaseFilter::iid, source.ReleaseAndGetVoidAddress()),
            S_OK);
        p.renderer = NewFilter(create);
        EXPECT_EQ(p.graph->AddFilter(source.Get(), u"Tone"), S_OK);
        EXPECT_EQ(p.graph->AddFilter(p.renderer.Get(), u"Audio"), S_OK);
        ComPtr<IEnumPins> pins;
        p.renderer->EnumPins(pins.ReleaseAndGetAddressOf());
        ComPtr<IPin> in;
        pins->Next(1, in.ReleaseAndGetAddressOf(), nullptr);
        // ConnectDirect allows no intermediate filter, so the renderer must take the source's
        // format itself.
        EXPECT_EQ(p.graph->ConnectDirect(Pin(source.Get(), u"Output").Get(), in.Get(), nullptr),
                  S_OK);
        EXPECT_TRUE(Started(As<IMediaControl>(p.graph.Get())->Run()));
        return p;
    }

    // What the monitor hears over `seconds`. A take that does not meet `heard` is taken again, at
    // most twice: on a loaded machine one take can catch an underrun gap, while a real fault
    // fails every take.
    template <class Check>
    static Heard Listen(double seconds, Check heard) {
        Heard h;
        for (int take = 0; take < 3; ++take) {
            h = Analyse(server_->RecordMonitor(seconds));
            // If all three takes fail, the last one is returned, so the caller's own checks report
            // what was heard.
            if (heard(h)) break;
        }
        return h;
    }

    static std::unique_ptr<PrivateSoundServer> server_;
};
std::unique_ptr<PrivateSoundServer> AudioRendererTest::server_;

TEST_F(AudioRendererTest, ToneArrivesAtItsPitchAndLevelAndMuteSilencesIt) {
    struct Case {
        LONG rate;
        int bits;
    } cases[] = {{48000, 16}, {44100, 24}, {32000, 16}};
    for (const auto &r : kRenderers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(c.rate) + " Hz " +
                         std::to_string(c.bits) + " bits");
            TestAudioFormat format;
            format.rate = c.rate;
            format.bits = c.bits;
            Playing p = Play(r.create, format);
            // Lets playback reach the sink's monitor before the first take.
            std::this_thread::sleep_for(300ms);
            // The test tone: 1 kHz left, 2 kHz right, half of full scale (RMS 0.354).
            auto near = [](double v, double want, double by) { return std::abs(v - want) <= by; };
            Heard full = Listen(0.5, [&](const Heard &h) {
                return near(h.hz[0], 1000, 15) && near(h.hz[1], 2000, 30) &&
                       near(h.rms[0], 0.354, 0.02) && near(h.rms[1], 0.354, 0.02);
            });
            EXPECT_NEAR(full.hz[0], 1000, 15);
            EXPECT_NEAR(full.hz[1], 2000, 30);
            EXPECT_NEAR(full.rms[0], 0.354, 0.02);
            EXPECT_NEAR(full.rms[1], 0.354, 0.02);

            auto audio = As<IBasicAudio>(p.renderer.Get());
            // IBasicAudio volume is in hundredths of a decibel; -6 dB is an amplitude factor of
            // 10^(-6/20), about 0.501 of the full take. Only the left channel is checked.
            EXPECT_EQ(audio->put_Volume(-600), S_OK);  // -6 dB: half the amplitude
            // Each volume change gets 300 ms to reach the monitor, so a take does not straddle the
            // old and new levels.
            std::this_thread::sleep_for(300ms);
            Heard half = Listen(
                0.3, [&](const Heard &h) { return near(h.rms[0] / full.rms[0], 0.501, 0.03); });
            EXPECT_NEAR(half.rms[0] / full.rms[0], 0.501, 0.03);

            // -10000, the bottom of the range, must silence both channels.
            EXPECT_EQ(audio->put_Volume(-10000), S_OK);
            std::this_thread::sleep_for(300ms);
            Heard muted =
                Listen(0.3, [](const Heard &h) { return h.rms[0] < 0.001 && h.rms[1] < 0.001; });
            EXPECT_LT(muted.rms[0], 0.001);
            EXPECT_LT(muted.rms[1], 0.001);

            // -1 is one hundredth of a decibel below full, so the level must come back to within
            // 0.02 of the first take.
            EXPECT_EQ(audio->put_Volume(-1), S_OK);  // unmuted, as the capture layer does it
            std::this_thread::sleep_for(300ms);
            Heard back =
                Listen(0.3, [&](const Heard &h) { return near(h.rms[0], full.rms[0], 0.02); });
            EXPECT_NEAR(back.rms[0], full.rms[0], 0.02);
            // Stopping before the next case builds its graph keeps two renderers from playing into
            // the sink at once.
            As<IMediaControl>(p.graph.Get())->Stop();
        }
    }
}

TEST_F(AudioRendererTest, VolumeAndBalanceLimits) {
    // The limits need no graph or playback, though the fixture still skips this test when there is
    // no server.
    auto renderer = NewFilter(CreateWaveOutRenderer);
    auto audio = As<IBasicAudio>(renderer.Get());
    // Volume must lie in -10000..0 and balance in -10000..10000; one step outside either end gives
    // E_INVALIDARG.
    for (LONG bad : {-10001, 1}) EXPECT_EQ(audio->put_Volume(bad), E_INVALIDARG);
    for (LONG bad : {-10001, 10001}) EXPECT_EQ(audio->put_Balance(bad), E_INVALIDARG);
    // 5 is outside the volume range, so reading back -10000 shows that get_Volume wrote the value.
    LONG volume = 5;
    EXPECT_EQ(audio->put_Volume(-10000), S_OK);
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -10000);
}

TEST_F(AudioRendererTest, BalanceFullyRightSilencesTheLeftChannel) {
    TestAudioFormat format;
    Playing p = Play(CreateDSoundRenderer, format);
    // 10000 is full right, so the left channel must go silent while the right keeps the full tone
    // level.
    EXPECT_EQ(As<IBasicAudio>(p.renderer.Get())->put_Balance(10000), S_OK);
    std::this_thread::sleep_for(400ms);
    Heard h = Listen(0.3, [](const Heard &take) {
        return take.rms[0] < 0.001 && std::abs(take.rms[1] - 0.354) <= 0.02;
    });
    EXPECT_LT(h.rms[0], 0.001);
    EXPECT_NEAR(h.rms[1], 0.354, 0.02);
    As<IMediaControl>(p.graph.Get())->Stop();
}

// The renderer's clock keeps the card's pace while it plays and never runs backwards, and the
// graph can run on it.
TEST_F(AudioRendererTest, ClockFollowsThePlayedSound) {
    TestAudioFormat format;
    // 1.5 s of sound outlasts the 0.2 s wait plus the 80 reads 10 ms apart, so the clock is
    // measured while sound is still playing.
    format.sampleCount = 150;  // 1.5 s
    Playing p = Play(CreateWaveOutRenderer, format);
    auto clock = As<IReferenceClock>(p.renderer.Get());
    // Unless told otherwise, the graph runs on the audio renderer's clock.
    ComPtr<IReferenceClock> graphClock;
    ASSERT_EQ(As<IMediaFilter>(p.graph.Get())->GetSyncSource(graphClock.ReleaseAndGetAddressOf()),
              S_OK);
    // By COM identity the same object gives the same IUnknown pointer, so this shows the graph's
    // clock is the renderer itself.
    EXPECT_EQ(As<IUnknown>(graphClock.Get()).Get(), As<IUnknown>(p.renderer.Get()).Get());
    std::this_thread::sleep_for(200ms);
    REFERENCE_TIME t0 = 0, t1 = 0, before = 0;
    clock->GetTime(&t0);
    const auto wall0 = std::chrono::steady_clock::now();
    before = t0;
    for (int i = 0; i < 80; ++i) {
        std::this_thread::sleep_for(10ms);
        REFERENCE_TIME now = 0;
        clock->GetTime(&now);
        EXPECT_GE(now, before);
        before = now;
    }
    clock->GetTime(&t1);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    // UNITS is the number of REFERENCE_TIME ticks in a second. The clock's elapsed time must match
    // the wall clock within 5% plus 20 ms, about 60 ms over 0.8 s.
    EXPECT_NEAR(double(t1 - t0) / UNITS, wall, 0.05 * wall + 0.02);
    LONG code = 0;
    EXPECT_EQ(As<IMediaEvent>(p.graph.Get())->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    As<IMediaControl>(p.graph.Get())->Stop();
}

// Without a server, and when the server goes away mid-stream, the renderer plays on silently at
// the stream's pace: the graph completes in about the stream's time and stops at once.
TEST_F(AudioRendererTest, NoServerOrAServerGoneKeepsThePace) {
    struct Case {
        const char *what;
        bool killMidStream;
    } cases[] = {{"no server", false}, {"server gone", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Constructing this server points PULSE_SERVER at its socket, so killing it at once leaves
        // the renderer with a server address and nothing behind it.
        auto own = std::make_unique<PrivateSoundServer>();
        if (!c.killMidStream) own->Kill();
        // In the mid-stream case the server must be up at first, or the case would only repeat the
        // first one.
        ASSERT_TRUE(!c.killMidStream || own->Running());
        TestAudioFormat format;
        format.sampleCount = 100;  // 1 s
        const auto started = std::chrono::steady_clock::now();
        Playing p = Play(CreateDSoundRenderer, format);
        if (c.killMidStream) {
            std::this_thread::sleep_for(300ms);
            own->Kill();
        }
        LONG code = 0;
        EXPECT_EQ(As<IMediaEvent>(p.graph.Get())->WaitForCompletion(5000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The 1 s stream must neither complete at once nor hang; between 0.7 and 2.5 s is
        // accepted.
        EXPECT_GT(took, 0.7);
        EXPECT_LT(took, 2.5);
        const auto stopping = std::chrono::steady_clock::now();
        As<IMediaControl>(p.graph.Get())->Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
        // The graph and renderer are released before the server object, whose destructor clears
        // PULSE_SERVER and deletes its directory.
        p = {};
        own.reset();
    }
    // The suite's own server is still the one the environment names.
    server_.reset();
    // The destructor of `own` cleared PULSE_SERVER, so a new suite server is started to set it
    // again for the tests that follow.
    server_ = std::make_unique<PrivateSoundServer>();
}

CMediaType PcmType(WORD tag, WORD channels, WORD bits, DWORD rate) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = tag;
    wf.nChannels = channels;
    wf.wBitsPerSample = bits;
    wf.nSamplesPerSec = rate;
    // Block align is channels times bytes per sample, and the byte rate is the rate times that: 2
    // channels of 24 bits at 44100 Hz give 6 and 264600.
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    CMediaType type;
    type.SetType(MEDIATYPE_Audio);
    type.SetSubtype(MEDIASUBTYPE_PCM);
    type.SetFormatType(FORMAT_WaveFormatEx);
    type.SetFormat(&wf, sizeof wf);
    return type;
}

// A new format in the stream: one the renderer plays is taken up, one it cannot play is refused.
// Runs on the silent sink (no server named).
TEST(AudioRendererFormats, FormatChangeMidStream) {
    struct Case {
        const char *what;
        CMediaType type;
        bool accepted;
    } cases[] = {
        {"to 44.1 kHz 24 bits", PcmType(WAVE_FORMAT_PCM, 2, 24, 44100), true},
        {"to 8 bits", PcmType(WAVE_FORMAT_PCM, 2, 8, 48000), false},
    };
    // A socket path that does not exist leaves the renderer without a server, so it plays on the
    // silent sink.
    setenv("PULSE_SERVER", "unix:/nonexistent/vex-no-server", 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto renderer = NewFilter(CreateWaveOutRenderer);
        FilterHarness h(renderer.Get());
        ASSERT_EQ(h.Connect(PcmType(WAVE_FORMAT_PCM, 2, 16, 48000)), S_OK);
        ASSERT_TRUE(Started(h.Run()));
        // 1920 zero bytes are 480 frames of 16-bit stereo, 10 ms at 48000 Hz, so the renderer is
        // already streaming when the new type arrives.
        EXPECT_EQ(h.Push(std::vector<BYTE>(1920, 0)), S_OK);
        ComPtr<IMemInputPin> input = As<IMemInputPin>(h.FilterInput());
        // 1764 * 3 bytes are 882 frames of 24-bit stereo, 20 ms at 44100 Hz: a whole number of
        // 6-byte frames for the accepted type.
        std::vector<BYTE> buffer(1764 * 3, 0);
        // The sample wraps the test's own buffer; a media type set on it is what marks the format
        // change when Receive gets it.
        ComPtr<IMediaSample> sample(
            new CMediaSample(nullptr, buffer.data(), static_cast<LONG>(buffer.size())));
        CMediaType type(c.type);
        sample->SetMediaType(&type);
        const HRESULT hr = input->Receive(sample.Get());
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << Name(hr);
        auto events = As<IMediaEvent>(h.Graph());
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        bool aborted = false;
        // Events are drained until none comes within 200 ms. Each one's parameters are freed, and
        // any EC_ERRORABORT is noted.
        while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 200))) {
            events->FreeEventParams(code, p1, p2);
            aborted = aborted || code == EC_ERRORABORT;
        }
        // A refused type is turned away by the input pin before the renderer sees it; the source
        // that delivered it reports the error (a harness here, so no event is expected then).
        if (c.accepted) {
            EXPECT_FALSE(aborted);
        }
        h.Stop();
    }
    unsetenv("PULSE_SERVER");
}

TEST(AudioRendererFormats, AcceptsStereoPcmOfTheUsualRatesAndWidthsOnly) {
    struct Case {
        WORD tag, channels, bits;
        DWORD rate;
        bool accepted;
    } cases[] = {
        {WAVE_FORMAT_PCM, 2, 16, 48000, true},  {WAVE_FORMAT_PCM, 2, 24, 44100, true},
        {WAVE_FORMAT_PCM, 1, 16, 32000, true},  {WAVE_FORMAT_PCM, 2, 8, 48000, false},
        {WAVE_FORMAT_PCM, 2, 16, 96000, false}, {WAVE_FORMAT_IEEE_FLOAT, 2, 32, 48000, false},
        {WAVE_FORMAT_PCM, 6, 16, 48000, false},
    };
    // Only QueryAccept on the input pin is used and nothing is connected, so one renderer serves
    // every case.
    auto renderer = NewFilter(CreateWaveOutRenderer);
    ComPtr<IEnumPins> pins;
    renderer->EnumPins(pins.ReleaseAndGetAddressOf());
    ComPtr<IPin> in;
    pins->Next(1, in.ReleaseAndGetAddressOf(), nullptr);
    for (const auto &c : cases) {
        WAVEFORMATEX wf{};
        wf.wFormatTag = c.tag;
        wf.nChannels = c.channels;
        wf.wBitsPerSample = c.bits;
        wf.nSamplesPerSec = c.rate;
        wf.nBlockAlign = static_cast<WORD>(c.channels * c.bits / 8);
        wf.nAvgBytesPerSec = c.rate * wf.nBlockAlign;
        CMediaType type;
        type.SetType(MEDIATYPE_Audio);
        type.SetSubtype(MEDIASUBTYPE_PCM);
        type.SetFormatType(FORMAT_WaveFormatEx);
        type.SetFormat(&wf, sizeof wf);
        // Mono 16-bit at 32000 Hz is accepted. 8 bits, 96000 Hz, float samples and six channels
        // are each refused.
        EXPECT_EQ(in->QueryAccept(&type) == S_OK, c.accepted)
            << c.tag << " " << c.channels << "ch " << c.bits << " bits " << c.rate;
    }
}

}  // namespace
}  // namespace vex::media::test
