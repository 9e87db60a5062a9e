// The capture filter in a graph, capture -> Smart Tee -> (frame sink, Null Renderer), on the
// graph's clock: frames arrive at the signal's rate, each carries the number burnt into its
// picture as its time stamp, fields come in the format's order, and time stamps only rise.
// The default run covers a few formats for two seconds each; the build with
// VEX_CARD_ALL_FORMATS (labelled "long") covers all nineteen.
#include <platform/card/formats.h>
#include <platform/media/stock_filters.h>

#include <thread>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

using vex::ComPtr;

class CaptureRate : public CardTest, public ::testing::WithParamInterface<int> {};

TEST_P(CaptureRate, FramesArriveAtTheSignalRateWithTheirOwnNumbersAndTimes) {
    const VideoFormat &format = *FindVideoFormat(GetParam());
    StateStore(folder.path().string()).Update([&](CardTable &t) {
        t.Find(0)->signal = format.id;
        return true;
    });

    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> capture = NewCapture();
    ComPtr<IBaseFilter> tee, null;
    ASSERT_EQ(vex::media::CreateSmartTee(nullptr, IBaseFilter::iid, tee.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_EQ(
        vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, null.ReleaseAndGetVoidAddress()),
        S_OK);
    FrameSink *sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = FrameSink::Make(&sink);
    sink->Expect(format);
    ASSERT_EQ(graph->AddFilter(capture.Get(), u"Vexmora Capture 0"), S_OK);
    ASSERT_EQ(graph->AddFilter(tee.Get(), u"Video Tee"), S_OK);
    ASSERT_EQ(graph->AddFilter(sinkFilter.Get(), u"Frames"), S_OK);
    ASSERT_EQ(graph->AddFilter(null.Get(), u"Null Renderer"), S_OK);

    AM_MEDIA_TYPE *type = nullptr;
    ComPtr<IPin> out = PinOf(capture.Get(), u"Capture");
    ComPtr<IAMStreamConfig> config = As<IAMStreamConfig>(out.Get());
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, format.width);
    EXPECT_EQ(vih->bmiHeader.biHeight, format.height);
    EXPECT_EQ(vih->AvgTimePerFrame, format.FrameTime());
    ASSERT_EQ(config->SetFormat(type), S_OK);
    DeleteMediaType(type);

    ASSERT_EQ(graph->ConnectDirect(out.Get(), PinOf(tee.Get(), u"Input").Get(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(tee.Get(), u"Capture").Get(),
                                   PinOf(sinkFilter.Get(), u"In").Get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(tee.Get(), u"Preview").Get(),
                                   PinOf(null.Get(), u"In").Get(), nullptr),
              S_OK);

    ComPtr<IMediaControl> control = As<IMediaControl>(graph.Get());
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    ASSERT_EQ(control->Stop(), S_OK);

    const std::vector<SeenFrame> frames = sink->Frames();
    ASSERT_GE(frames.size(), 20u);
    EXPECT_TRUE(frames.front().discontinuity);
    LONGLONG gaps = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const SeenFrame &f = frames[i];
        ASSERT_GE(f.number, 0) << "frame " << i << " carries no readable number (or its fields "
                               << "are out of order)";
        EXPECT_EQ(f.start, format.FrameStart(f.number)) << "frame " << f.number;
        EXPECT_EQ(f.stop, format.FrameStart(f.number + 1)) << "frame " << f.number;
        EXPECT_EQ(f.typeFlags, format.fields == FieldOrder::Progressive ? kVideoFlagWeave
                               : format.fields == FieldOrder::TopFirst
                                   ? kVideoFlagInterleavedFrame | kVideoFlagField1First
                                   : kVideoFlagInterleavedFrame);
        if (i == 0) continue;
        const SeenFrame &p = frames[i - 1];
        ASSERT_GT(f.number, p.number);
        ASSERT_GT(f.start, p.start);
        if (f.number != p.number + 1) {
            gaps += f.number - p.number - 1;
            EXPECT_TRUE(f.discontinuity) << "a gap before frame " << f.number << " is not marked";
        } else {
            EXPECT_FALSE(f.discontinuity);
        }
    }
    // The rate: frames counted against the time they took to arrive. The arrival times are
    // fitted by least squares (frame index against time), so that one frame delayed by the
    // machine does not move the figure.
    const std::size_t count = frames.size();
    double meanT = 0, meanI = 0;
    for (std::size_t i = 0; i < count; ++i) {
        meanT += static_cast<double>(frames[i].arrival - frames[0].arrival) / 1e7;
        meanI += static_cast<double>(i);
    }
    meanT /= static_cast<double>(count);
    meanI /= static_cast<double>(count);
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(frames[i].arrival - frames[0].arrival) / 1e7 - meanT;
        covariance += t * (static_cast<double>(i) - meanI);
        variance += t * t;
    }
    const double rate = covariance / variance;  // frames delivered per second
    EXPECT_NEAR(rate, format.FrameRate(), format.FrameRate() * 0.01)
        << format.name << ": " << count << " frames, " << gaps << " dropped";
    EXPECT_LE(gaps * 100, static_cast<LONGLONG>(count)) << "more than 1% of the frames dropped";
}

std::vector<int> Formats() {
#ifdef VEX_CARD_ALL_FORMATS
    std::vector<int> ids;
    for (const VideoFormat &f : VideoFormats()) ids.push_back(f.id);
    return ids;
#else
    return {1, 3, 8, 11, 13};  // 480i59.94, 576i50, 720p59.94, 1080i59.94, 1080p23.97
#endif
}

std::string Name(const ::testing::TestParamInfo<int> &info) {
    std::string name = FindVideoFormat(info.param)->name;
    for (char &c : name)
        if (c == '.') c = '_';
    return "f" + name;
}

#ifdef VEX_CARD_ALL_FORMATS
INSTANTIATE_TEST_SUITE_P(AllFormats, CaptureRate, ::testing::ValuesIn(Formats()), Name);
#else
INSTANTIATE_TEST_SUITE_P(Formats, CaptureRate, ::testing::ValuesIn(Formats()), Name);
#endif

}  // namespace
}  // namespace vex::card::test
