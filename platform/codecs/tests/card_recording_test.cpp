// Recordings from the card stand-in, as the application makes them: its capture pin offers
// VIDEOINFOHEADER, which says nothing of fields, and marks interlaced frames on each sample. The
// encoders take the scan from the first sample; H.264's parameter sets change with it, so the
// MP4 header must carry the type the first packet brings.
#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/card/card_devices.h>
#include <platform/card/card_state.h>
#include <platform/card/formats.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/stock_filters.h>
#include <platform/media/testing/counting_sink.h>
#include <platform/testing/temp_folder.h>

#include <chrono>
#include <string>
#include <thread>

#include "codec_test_support.h"
#include "media_formats.h"
#include "mux_filter.h"
#include "video_encoder_filter.h"

namespace codecs_test {
namespace {

// Asks the created object itself for IBaseFilter rather than going through an owner, since each
// filter here is made with a null outer object; the HRESULT its Create function wrote is not
// checked by this helper.
ComPtr<IBaseFilter> Own(CUnknown *object) {
    ComPtr<IBaseFilter> filter;
    object->NonDelegatingQueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
    return filter;
}

// A card stand-in of its own, and the classes registered.
class CardRecording : public ::testing::Test {
protected:
    // COM is initialised for the multithreaded apartment before the media classes and card devices
    // are registered, so the graph calls below can create them; the destructor's CoUninitialize
    // pairs with this call.
    CardRecording() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        vex::media::RegisterMediaClasses();
        vex::card::RegisterCardDevices();
    }
    ~CardRecording() override { CoUninitialize(); }
    // Rewrites the card table in the state store kept in the temporary folder, giving card 0 the
    // format's id as its signal; the next capture filter made for card 0 delivers pictures of that
    // format.
    void SetSignal(const vex::card::VideoFormat &format) {
        vex::card::StateStore(folder.path().string()).Update([&](vex::card::CardTable &t) {
            t.Find(0)->signal = format.id;
            return true;
        });
    }
    // Declared before cardDir, so the folder exists before VEX_CARD_DIR is pointed at it, and the
    // variable is restored before the folder goes.
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv cardDir{"VEX_CARD_DIR", folder.path().string()};
};

TEST_F(CardRecording, PicturesFollowTheFieldsTheCardMarksOnItsSamples) {
    struct Case {
        const char *signal;
        const char *fieldOrder;
        bool h264;  // else MPEG-2 into a program stream
    };
    for (const Case &c : {Case{"576i50", "tt", false}, Case{"480i59.94", "bb", false},
                          Case{"720p50", "progressive", false}, Case{"576i50", "tt", true},
                          Case{"480i59.94", "bb", true}, Case{"720p50", "progressive", true}}) {
        SCOPED_TRACE(std::string(c.signal) + (c.h264 ? " H.264" : " MPEG-2"));
        const vex::card::VideoFormat *format = vex::card::ParseVideoFormat(c.signal);
        ASSERT_NE(format, nullptr);
        SetSignal(*format);
        // One file per signal and encoder, for example 576i50.mpg or 576i50.mp4, so no case
        // overwrites another case's recording.
        const std::string file =
            (folder.path() / (std::string(c.signal) + (c.h264 ? ".mp4" : ".mpg"))).string();
        {
            ComPtr<IGraphBuilder> graph = NewGraph();
            ComPtr<IBaseFilter> capture, writer;
            ASSERT_EQ(vex::card::CreateCaptureFilter(0, IBaseFilter::iid,
                                                     capture.ReleaseAndGetVoidAddress()),
                      S_OK);
            ASSERT_EQ(vex::media::CreateFileWriter(nullptr, IBaseFilter::iid,
                                                   writer.ReleaseAndGetVoidAddress()),
                      S_OK);
            HRESULT hr = S_OK;
            ComPtr<IBaseFilter> encoder =
                Own(c.h264 ? vex::codecs::CVideoEncoderFilter::CreateH264(nullptr, &hr)
                           : vex::codecs::CVideoEncoderFilter::CreateMpeg2(nullptr, &hr));
            ComPtr<IBaseFilter> mux =
                Own(c.h264 ? vex::codecs::CMuxFilter::CreateMp4(nullptr, &hr)
                           : vex::codecs::CMuxFilter::CreateMpeg(nullptr, &hr));
            ComPtr<IFileSinkFilter> sink;
            writer->QueryInterface(IFileSinkFilter::iid, sink.ReleaseAndGetVoidAddress());
            ASSERT_EQ(sink->SetFileName(vex::Utf8ToUtf16(file).c_str(), nullptr), S_OK);
            graph->AddFilter(capture.Get(), u"Capture");
            graph->AddFilter(encoder.Get(), u"Encoder");
            graph->AddFilter(mux.Get(), u"Multiplexer");
            graph->AddFilter(writer.Get(), u"File Writer");
            // The capture filter's output pin named "Capture" goes to the encoder, and the encoder
            // goes to the multiplexer's "Video" input.
            ASSERT_EQ(Link(graph.Get(), capture.Get(), encoder.Get(), u"Capture"), S_OK);
            ASSERT_EQ(Link(graph.Get(), encoder.Get(), mux.Get(), nullptr, u"Video"), S_OK);
            ASSERT_EQ(Link(graph.Get(), mux.Get(), writer.Get()), S_OK);
            ComPtr<IMediaControl> control;
            graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
            ASSERT_TRUE(SUCCEEDED(control->Run()));
            // About 1.5 s of live capture, for example roughly 37 pictures at 25 per second, so
            // the check below that more than 10 were encoded still holds if the encoder drops some
            // late pictures.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_EQ(control->Stop(), S_OK);
            ComPtr<vex::codecs::IEncoderStatistics> stats;
            encoder->QueryInterface(vex::codecs::IEncoderStatistics::iid,
                                    stats.ReleaseAndGetVoidAddress());
            LONGLONG received = 0, encoded = 0, dropped = 0;
            stats->GetStatistics(&received, &encoded, &dropped);
            // Only the encoded count is checked: received and dropped vary with machine load while
            // the graph runs on its clock.
            EXPECT_GT(encoded, 10);
        }
        const ProbeResult probe = Probe(file);
        const auto *video = probe.Stream("video");
        ASSERT_NE(video, nullptr);
        // The whole field_order string is compared, so a progressive file from an interlaced
        // signal fails here.
        EXPECT_EQ(video->at("field_order"), c.fieldOrder);
    }
}

// The first packet carries the interlaced type only to a pin that accepts it; one that takes
// only progressive pictures gets progressive pictures, and its connection type stays.
TEST_F(CardRecording, AnInterlacedTypeGoesOnlyWhereItIsAccepted) {
    // 480i59.94 gives bottom-field-first interlaced samples, so the encoder's type must change
    // when the first sample arrives.
    SetSignal(*vex::card::ParseVideoFormat("480i59.94"));
    // A type that ReadStreamFormat cannot read counts as not interlaced.
    const auto interlaced = [](const CMediaType &type) {
        vex::codecs::StreamFormat f;
        return vex::codecs::ReadStreamFormat(type, f) && f.interlaced;
    };
    for (const bool progressiveOnly : {false, true}) {
        SCOPED_TRACE(progressiveOnly ? "progressive only" : "any scan");
        vex::media::test::CountingSink::Options options;
        // In the second pass the sink refuses every interlaced type, so the encoder must keep
        // sending progressive pictures under the type it connected with.
        if (progressiveOnly) options.accept = [&](const CMediaType &t) { return !interlaced(t); };
        // The raw pointer reaches CountingSink's own methods; sinkRef holds a counted reference
        // for the rest of the loop body.
        auto *sink = new vex::media::test::CountingSink(options);
        ComPtr<IBaseFilter> sinkRef = sink;
        ComPtr<IGraphBuilder> graph = NewGraph();
        ComPtr<IBaseFilter> capture;
        ASSERT_EQ(
            vex::card::CreateCaptureFilter(0, IBaseFilter::iid, capture.ReleaseAndGetVoidAddress()),
            S_OK);
        HRESULT hr = S_OK;
        ComPtr<IBaseFilter> encoder =
            Own(vex::codecs::CVideoEncoderFilter::CreateH264(nullptr, &hr));
        graph->AddFilter(capture.Get(), u"Capture");
        graph->AddFilter(encoder.Get(), u"Encoder");
        graph->AddFilter(sink, u"Sink");
        ASSERT_EQ(Link(graph.Get(), capture.Get(), encoder.Get(), u"Capture"), S_OK);
        // The sink's pin is connected with no media type given; before any sample has arrived the
        // encoder cannot know the scan, so the type it connects with is progressive, as the next
        // check requires.
        ASSERT_EQ(graph->ConnectDirect(PinOf(encoder.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(),
                                       nullptr),
                  S_OK);
        EXPECT_FALSE(interlaced(sink->ConnectionType()));
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // Five delivered samples, waited for for up to 20 s, are well past the first packet, which
        // is the one that may carry the interlaced type.
        EXPECT_TRUE(sink->WaitForCount(5, std::chrono::seconds(20)));
        ASSERT_EQ(control->Stop(), S_OK);
        // After the run, the sink's type is interlaced only in the pass whose sink accepts
        // interlaced types.
        EXPECT_EQ(interlaced(sink->ConnectionType()), !progressiveOnly);
        ComPtr<IPin> out = PinOf(encoder.Get(), PINDIR_OUTPUT);
        AM_MEDIA_TYPE type{};
        // The encoder's output pin must report the same type as the sink; FreeMediaType releases
        // the format block of the copy this call fills in.
        ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
        EXPECT_EQ(interlaced(CMediaType(type)), !progressiveOnly);
        FreeMediaType(type);
    }
}

}  // namespace
}  // namespace codecs_test
