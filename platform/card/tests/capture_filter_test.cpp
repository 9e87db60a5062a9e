// The capture filter's interfaces and its behaviour while streaming: signal changes, no signal,
// drift, lost buffers, late frames, and the card unplugged under a running graph.
#include <platform/media/testing/counting_sink.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

using namespace std::chrono_literals;
using vex::ComPtr;

// The fixture edits the card's shared state file in the test folder, and the filters read that
// state at their next frame boundary or call.
class CaptureFilterTest : public CardTest {
protected:
    // Dereferences t.Find(card), so the card must already exist in the table.
    void Change(const std::function<void(CardState &)> &change, int card = 0) {
        StateStore(folder.path().string()).Update([&](CardTable &t) {
            change(*t.Find(card));
            return true;
        });
    }
    // The same DWORD serves as instance data and as output. If Get fails, the expectation records
    // the failure and 0 is returned.
    DWORD Property(IBaseFilter *filter, DWORD id) {
        ComPtr<IKsPropertySet> set = As<IKsPropertySet>(filter);
        DWORD value = 0, returned = 0;
        EXPECT_EQ(set->Get(kDevicePropertySet, id, &value, 4, &value, 4, &returned), S_OK);
        return value;
    }
};

TEST_F(CaptureFilterTest, TheDecoderReportsLockAndTheLineCodeOfTheSignal) {
    ComPtr<IBaseFilter> capture = NewCapture();
    ComPtr<IAMAnalogVideoDecoder> decoder = As<IAMAnalogVideoDecoder>(capture.Get());
    struct Case {
        int signal;
        LONG unknownLines;
        LONG locked;
        HRESULT linesResult;
        LONG lines;
    };
    // Signal 0 reports no lock and VFW_E_NO_CAPTURE_HARDWARE. For signal 99, the line count is the
    // unknownLines value set with it.
    const Case cases[] = {
        {11, 0, 1, S_OK, 108059},  {3, 0, 1, S_OK, 625},
        {6, 0, 1, S_OK, 1625},     {13, 0, 1, S_OK, 1108023},
        {99, 1125, 1, S_OK, 1125}, {0, 0, 0, VFW_E_NO_CAPTURE_HARDWARE, 0},
    };
    for (const Case &c : cases) {
        Change([&](CardState &s) {
            s.signal = c.signal;
            s.unknownLines = c.unknownLines;
        });
        LONG locked = -1, lines = -1;
        EXPECT_EQ(decoder->get_HorizontalLocked(&locked), S_OK);
        EXPECT_EQ(locked, c.locked) << c.signal;
        EXPECT_EQ(decoder->get_NumberOfLines(&lines), c.linesResult) << c.signal;
        EXPECT_EQ(lines, c.lines) << c.signal;
    }
    // Once the card is unplugged, the existing filter's decoder fails, and so does making a new
    // filter.
    Change([](CardState &s) { s.plugged = false; });
    LONG locked = -1;
    EXPECT_EQ(decoder->get_HorizontalLocked(&locked), DeviceNotConnected());
    // A filter of an unplugged card cannot be made.
    ComPtr<IBaseFilter> none;
    EXPECT_EQ(CreateCaptureFilter(0, IBaseFilter::iid, none.ReleaseAndGetVoidAddress()),
              DeviceNotConnected());
}

// Capability index i stands for format code i + 1, the same mapping GetStreamCaps uses.
TEST_F(CaptureFilterTest, StreamConfigOffersEveryFormatAndTakesOnlyThose) {
    ComPtr<IBaseFilter> capture = NewCapture();
    ComPtr<IAMStreamConfig> config = As<IAMStreamConfig>(PinOf(capture.Get(), u"Capture").Get());
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    ASSERT_EQ(count, 19);
    // The size is sizeof(VIDEO_STREAM_CONFIG_CAPS), which this test fixes at 128.
    ASSERT_EQ(size, 128);
    // Expected frame times in 100 ns units, in the order of format codes 1 to 19.
    const LONGLONG frameTimes[19] = {333667, 333333, 400000, 166833, 166666, 200000, 200000,
                                     166833, 166666, 400000, 333667, 333333, 417083, 416666,
                                     333667, 333333, 200000, 166833, 166666};
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE *type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE *>(&caps)), S_OK);
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat);
        const VideoFormat &f = *FindVideoFormat(i + 1);
        EXPECT_EQ(type->subtype, MEDIASUBTYPE_YUY2);
        EXPECT_EQ(vih->bmiHeader.biWidth, f.width);
        EXPECT_EQ(vih->bmiHeader.biHeight, f.height);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, static_cast<DWORD>(f.width * f.height * 2));
        EXPECT_EQ(vih->AvgTimePerFrame, frameTimes[i]) << f.name;
        EXPECT_EQ(caps.MinFrameInterval, frameTimes[i]);
        // Every offered type is accepted back while the filter is stopped and unconnected. The
        // last one stays chosen until SetFormat(nullptr) below.
        EXPECT_EQ(config->SetFormat(type), S_OK) << f.name;
        DeleteMediaType(type);
    }
    AM_MEDIA_TYPE *type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE *>(&caps)), S_OK);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat);
    // A format is looked up by width, height and frame time together, so changing any one of them
    // makes the type unknown.
    vih->bmiHeader.biWidth = 1024;  // no such format
    EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
    vih->bmiHeader.biWidth = 720;
    vih->AvgTimePerFrame = 200000;  // 720 x 480 at 50: no such format either
    EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
    DeleteMediaType(type);
    // One past the last index is a normal end of the list, so it returns S_FALSE rather than an
    // error.
    EXPECT_EQ(config->GetStreamCaps(19, &type, reinterpret_cast<BYTE *>(&caps)), S_FALSE);

    // Unset, the offered format follows the signal: 1080i50 is 1920 x 1080 at 25 frames.
    ASSERT_EQ(config->SetFormat(nullptr), S_OK);
    // GetFormat reads the card state on each call, so the new signal shows without reconnecting.
    Change([](CardState &s) { s.signal = 10; });
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    vih = reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 1920);
    EXPECT_EQ(vih->bmiHeader.biHeight, 1080);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    DeleteMediaType(type);
}

// max + 1 is rejected, an in-range value is stored and read back, and an unknown property ID is
// refused.
TEST_F(CaptureFilterTest, ProcAmpKeepsValuesInRange) {
    ComPtr<IBaseFilter> capture = NewCapture();
    ComPtr<IAMVideoProcAmp> amp = As<IAMVideoProcAmp>(capture.Get());
    LONG min, max, step, def, flags, value;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Contrast, &min, &max, &step, &def, &flags), S_OK);
    EXPECT_EQ(def, 100);
    EXPECT_EQ(amp->Set(VideoProcAmp_Contrast, max + 1, VideoProcAmp_Flags_Manual), E_INVALIDARG);
    EXPECT_EQ(amp->Set(VideoProcAmp_Contrast, 150, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(amp->Get(VideoProcAmp_Contrast, &value, &flags), S_OK);
    EXPECT_EQ(value, 150);
    EXPECT_EQ(amp->Get(9, &value, &flags), E_PROP_ID_UNSUPPORTED);
}

// capture "Capture" -> frame sink, and "Audio" -> counting sink, on the graph's clock.
class Streaming : public CaptureFilterTest {
protected:
    // The signal is set before the filter is made, so the pins' preferred types already follow it
    // when they connect.
    void Build(int signal, vex::media::test::CountingSink::Options audioOptions = {}) {
        Change([&](CardState &s) { s.signal = signal; });
        graph = NewGraph();
        capture = NewCapture();
        frames = FrameSink::Make(&sink);
        audio = ComPtr<IBaseFilter>(new vex::media::test::CountingSink(audioOptions));
        // audioSink is a raw view of the object that audio keeps alive. The cast is valid because
        // the object was created as a CountingSink.
        audioSink = static_cast<vex::media::test::CountingSink *>(audio.Get());
        ASSERT_EQ(graph->AddFilter(capture.Get(), u"Vexmora Capture 0"), S_OK);
        ASSERT_EQ(graph->AddFilter(frames.Get(), u"Frames"), S_OK);
        ASSERT_EQ(graph->AddFilter(audio.Get(), u"Sound"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(PinOf(capture.Get(), u"Capture").Get(),
                                       PinOf(frames.Get(), u"In").Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph->ConnectDirect(PinOf(capture.Get(), u"Audio").Get(),
                                       PinOf(audio.Get(), u"In").Get(), nullptr),
                  S_OK);
        control = As<IMediaControl>(graph.Get());
        events = As<IMediaEvent>(graph.Get());
    }
    // Only starts the graph and waits. Each test stops the graph itself.
    void RunFor(std::chrono::milliseconds time) {
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        std::this_thread::sleep_for(time);
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> capture, frames, audio;
    FrameSink *sink = nullptr;
    vex::media::test::CountingSink *audioSink = nullptr;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
};

TEST_F(Streaming, SignalChangesTakeEffectAtFrameBoundariesAndNoSignalDeliversNothing) {
    Build(11);  // 1080i59.94
    RunFor(400ms);
    Change([](CardState &s) { s.signal = 15; });  // 1080p29.97: same size and rate
    std::this_thread::sleep_for(400ms);
    // Signal 0 means no signal. The 200 ms that follow let the last frame in progress finish
    // before the baseline counts are taken.
    Change([](CardState &s) { s.signal = 0; });
    std::this_thread::sleep_for(200ms);
    const std::size_t beforeGap = sink->Frames().size();
    const LONGLONG audioBeforeGap = audioSink->Count();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(sink->Frames().size(), beforeGap + 1);  // a frame in flight at most
    EXPECT_LE(audioSink->Count(), audioBeforeGap + 1);
    Change([](CardState &s) { s.signal = 17; });  // 1080p50: not the connection's rate
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(sink->Frames().size(), beforeGap + 1);
    // The signal returns, which must produce exactly one gap in frame times.
    Change([](CardState &s) { s.signal = 11; });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(control->Stop(), S_OK);

    // Every frame is whole: two fields 2n, 2n + 1 of 1080i59.94 (top first), or a progressive
    // frame carrying n on every line; its time is frame n's either way.
    const VideoFormat &format = *FindVideoFormat(11);
    // An interlaced frame carries fields 2n and 2n + 1, so fields 10 and 11 give n = 5. A
    // progressive frame carries n in both fields, so 7 and 7 give n = 7.
    int interlaced = 0, progressive = 0, resumed = 0;
    const std::vector<SeenFrame> seen = sink->Frames();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const SeenFrame &f = seen[i];
        LONGLONG n = -1;
        if (f.top >= 0 && f.top % 2 == 0 && f.bottom == f.top + 1) {
            n = f.top / 2;
            ++interlaced;
        } else if (f.top >= 0 && f.bottom == f.top) {
            n = f.top;
            ++progressive;
        }
        ASSERT_GE(n, 0) << "frame " << i << " is not one whole picture: fields " << f.top << ", "
                        << f.bottom;
        // No drift is set, so each start is exactly the format's frame time.
        EXPECT_EQ(f.start, format.FrameStart(n));
        if (i > 0) {
            const LONGLONG previous = seen[i - 1].start;
            ASSERT_GT(f.start, previous);
            // The current frame already sits at FrameStart(n), so this catches a predecessor that
            // was not frame n - 1, for example 40 followed by 52. Every such gap must be flagged
            // as a discontinuity.
            if (f.start != format.FrameStart(n) || previous != format.FrameStart(n - 1)) {
                ++resumed;
                EXPECT_TRUE(f.discontinuity);
            }
        }
    }
    EXPECT_GT(interlaced, 5);
    EXPECT_GT(progressive, 3);
    EXPECT_EQ(resumed, 1);  // the signal came back once
    EXPECT_GT(seen.size(), 20u);
}

TEST_F(Streaming, DriftShiftsTheTimeStampsAndLostBuffersAreMarkedNotClosedUp) {
    // Video runs 1000 ppm fast and audio 500 ppm slow, and 150 of every thousand frames are lost
    // on the bus.
    Change([](CardState &s) {
        s.videoDriftPpm = 1000;
        s.audioDriftPpm = -500;
        s.dropPerThousand = 150;
    });
    Build(8);  // 720p59.94
    RunFor(1500ms);
    ASSERT_EQ(control->Stop(), S_OK);
    const VideoFormat &f = *FindVideoFormat(8);
    const std::vector<SeenFrame> seen = sink->Frames();
    ASSERT_GT(seen.size(), 40u);
    LONGLONG lost = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_GE(seen[i].number, 0);
        const LONGLONG n = seen[i].number;
        // The times are shortened by the drift and truncated: a FrameStart of 1,001,000 becomes
        // 1,000,000.
        EXPECT_EQ(seen[i].start, f.FrameStart(n) * 1000000 / 1001000) << n;
        // Lost frames keep their numbers, and the next delivered frame must say so with the
        // discontinuity flag.
        if (i > 0 && n != seen[i - 1].number + 1) {
            lost += n - seen[i - 1].number - 1;
            EXPECT_TRUE(seen[i].discontinuity) << n;
        }
    }
    EXPECT_GT(lost, 0);
    // The drop counter covers bus losses as well as late frames, so it is at least the number of
    // gaps seen.
    EXPECT_GE(static_cast<LONGLONG>(Property(capture.Get(), kPropFramesDropped)), lost);
    EXPECT_EQ(Property(capture.Get(), kPropFramesDelivered), seen.size());
    // Audio buffers: their times follow the sound clock, gaps stay gaps.
    const std::vector<REFERENCE_TIME> starts = audioSink->StartTimes();
    ASSERT_GT(starts.size(), 50u);
    for (REFERENCE_TIME t : starts) {
        // Each audio buffer holds 480 samples at 48 kHz, which is 100,000 units. Stretched by 500
        // ppm, buffer k starts at k * 100000 * 1e6 / 999500. For k = 1 that is about 100,050.03.
        // Rounding t * 1.0005 / 100000 recovers k.
        const LONGLONG k =
            static_cast<LONGLONG>(std::llround(static_cast<double>(t) * 1.0005 / 100000.0));
        EXPECT_NEAR(static_cast<double>(t),
                    static_cast<double>(k * 480 * 10000000LL / 48000) * 1e6 / 999500.0, 1.0);
    }
    // The counters reached the shared state when the graph stopped.
    EXPECT_EQ(Table().Find(0)->framesDelivered, seen.size());
}

TEST_F(Streaming, ASlowRendererMakesTheCardDropAndCountLateFrames) {
    Change([](CardState &s) { s.signal = 8; });
    graph = NewGraph();
    capture = NewCapture();
    vex::media::test::CountingSink::Options slow;
    slow.receiveTime = 50ms;  // three frames' time
    ComPtr<IBaseFilter> renderer(new vex::media::test::CountingSink(slow));
    auto *counting = static_cast<vex::media::test::CountingSink *>(renderer.Get());
    ASSERT_EQ(graph->AddFilter(capture.Get(), u"Vexmora Capture 0"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Slow"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(capture.Get(), u"Capture").Get(),
                                   PinOf(renderer.Get(), u"In").Get(), nullptr),
              S_OK);
    control = As<IMediaControl>(graph.Get());
    RunFor(1500ms);
    // The counters and the running time are read together while the graph still runs, so they
    // describe the same moment.
    const DWORD delivered = Property(capture.Get(), kPropFramesDelivered);
    const DWORD dropped = Property(capture.Get(), kPropFramesDropped);
    ULONGLONG running = 0;
    DWORD returned = 0;
    ASSERT_EQ(As<IKsPropertySet>(capture.Get())
                  ->Get(kDevicePropertySet, kPropRunningTime, &running, 8, &running, 8, &returned),
              S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_GT(dropped, delivered);  // about two of every three
    // Every frame of the signal so far was either delivered or counted as dropped.
    const double signalFrames =
        static_cast<double>(running) / 1e7 * FindVideoFormat(8)->FrameRate();
    // Not yet counted: at most the eight frames the card holds and the three that complete
    // while one sample is being received.
    EXPECT_LE(delivered + dropped, signalFrames + 1);
    EXPECT_GE(delivered + dropped, signalFrames - 12);
    // The sink's own count agrees with the pin's delivered counter to within one sample that may
    // be in Receive.
    EXPECT_NEAR(static_cast<double>(counting->Count()), delivered, 1);
}

TEST_F(Streaming, UnpluggingStopsDeliveryReportsTheLossAndStopDoesNotHang) {
    Build(11);
    RunFor(300ms);
    ASSERT_GT(sink->Frames().size(), 3u);
    ASSERT_EQ(Vexcard("unplug 0"), 0);
    // The wait lets the streaming thread reach a frame boundary, where it reads the unplugged
    // state.
    std::this_thread::sleep_for(150ms);
    const std::size_t atUnplug = sink->Frames().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(sink->Frames().size(), atUnplug + 1);

    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A zero timeout drains only the events already queued. The abort event's first parameter
    // carries the error.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        codes.push_back(code);
        if (code == EC_ERRORABORT) {
            EXPECT_EQ(static_cast<HRESULT>(p1), DeviceNotConnected());
        }
        // The event parameters are freed for every event returned, as IMediaEvent requires.
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_DEVICE_LOST), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 1);

    // The streaming thread has already given up, so Stop must return promptly rather than wait for
    // frames.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    // The property set of the unplugged card refuses; plugged again, the graph runs again.
    DWORD value = 0, returned = 0;
    EXPECT_EQ(As<IKsPropertySet>(capture.Get())
                  ->Get(kDevicePropertySet, kPropDriverVersion, &value, 4, &value, 4, &returned),
              DeviceNotConnected());
    // The same graph runs again after the card is plugged back in, and new frames arrive.
    ASSERT_EQ(Vexcard("plug 0"), 0);
    RunFor(300ms);
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_GT(sink->Frames().size(), atUnplug + 3);
}

TEST_F(Streaming, WithoutAClockFramesStillComeInRealTimeFromZeroAtEachStart) {
    // The application's device graph runs unclocked: the card keeps its own time.
    Build(11);
    ComPtr<IMediaFilter> filter = As<IMediaFilter>(graph.Get());
    // Removing the reference clock leaves the card's own pacing as the only timing.
    ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    const VideoFormat &f = *FindVideoFormat(11);
    for (int run = 0; run < 2; ++run) {
        // before indexes the first frame of this run within the accumulated list.
        const std::size_t before = sink->Frames().size();
        RunFor(700ms);
        ASSERT_EQ(control->Stop(), S_OK);
        const std::vector<SeenFrame> seen = sink->Frames();
        ASSERT_GT(seen.size(), before + 10);
        // OnThreadCreate restarts the pacer, so each run numbers frames from zero again.
        EXPECT_LE(seen[before].number, 1) << "run " << run;
        EXPECT_EQ(seen[before].start, f.FrameStart(seen[before].number));
        // 0.7 s at 29.97 frames a second, give or take the start and a frame in flight.
        EXPECT_NEAR(static_cast<double>(seen.back().number), 0.7 * f.FrameRate(), 3)
            << "run " << run;
    }
}

TEST_F(Streaming, TheAudioPinDeliversStereoPcmOfTheSignalsRateAndWidth) {
    Change([](CardState &s) {
        s.audioRateCode = 2;
        // Rate code 2 gives 44100 Hz. Block align 6 is two channels of three bytes.
        s.widthWord = 0;  // 24 bits
    });
    Build(11);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(PinOf(capture.Get(), u"Audio")->ConnectionMediaType(&mt), S_OK);
    const auto *wfx = reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
    EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
    EXPECT_EQ(wfx->wBitsPerSample, 24);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nBlockAlign, 6);
    FreeMediaType(mt);
    RunFor(500ms);
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_GT(audioSink->Count(), 20);
    const std::vector<BYTE> last = audioSink->LastData();
    // 441 sample frames make 10 ms at 44100 Hz, which is 441 * 6 = 2646 bytes.
    ASSERT_EQ(last.size(), 441u * 6);
    // Left 1 kHz, right 2 kHz: count sign changes over the 10 ms buffer.
    int crossings[2] = {0, 0};
    for (int ch = 0; ch < 2; ++ch) {
        int previous = 0;
        for (std::size_t i = 0; i < 441; ++i) {
            const BYTE *p = last.data() + i * 6 + static_cast<std::size_t>(ch) * 3;
            // Reads a little-endian 24-bit sample and sign-extends it from bit 23. The bytes 00 00
            // FF become 0xFF0000, which is -65536.
            int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
            if (v & 0x800000) v -= 0x1000000;
            // Values within ±1000 count as zero, so small values near zero do not add false
            // crossings.
            const int sign = v > 1000 ? 1 : v < -1000 ? -1 : 0;
            if (sign != 0 && previous != 0 && sign != previous) ++crossings[ch];
            if (sign != 0) previous = sign;
        }
    }
    // A 1 kHz tone changes sign twice per cycle, which gives 20 changes in 10 ms. The 2 kHz
    // channel gives 40.
    EXPECT_NEAR(crossings[0], 20, 1);
    EXPECT_NEAR(crossings[1], 40, 1);
}

}  // namespace
}  // namespace vex::card::test
