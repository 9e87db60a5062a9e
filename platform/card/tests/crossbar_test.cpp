// The card's crossbar: pins, physical types and routing.
#include "card_test_support.h"

namespace vex::card::test {
namespace {

using vex::ComPtr;

// Only the per-test state folder and registry from CardTest are needed.
class Crossbar : public CardTest {};

TEST_F(Crossbar, RoutesVideoToVideoAndAudioToAudioOnly) {
    ComPtr<IBaseFilter> xbar;
    ASSERT_EQ(CreateCrossbarFilter(0, IBaseFilter::iid, xbar.ReleaseAndGetVoidAddress()), S_OK);
    ComPtr<IAMCrossbar> routes = As<IAMCrossbar>(xbar.Get());
    LONG outputs = 0, inputs = 0;
    ASSERT_EQ(routes->get_PinCounts(&outputs, &inputs), S_OK);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(inputs, 4);
    struct Pin {
        BOOL input;
        LONG index;
        LONG type;
        LONG related;
    };
    // The related indexes pair input 0 with input 2, input 1 with input 3, and output 0 with
    // output 1.
    const Pin pins[] = {{TRUE, 0, 7, 2},      {TRUE, 1, 6, 3},   {TRUE, 2, 0x1004, 0},
                        {TRUE, 3, 0x1005, 1}, {FALSE, 0, 12, 1}, {FALSE, 1, 4105, 0}};
    for (const Pin &p : pins) {
        LONG related = -1, type = -1;
        ASSERT_EQ(routes->get_CrossbarPinInfo(p.input, p.index, &related, &type), S_OK);
        EXPECT_EQ(type, p.type);
        EXPECT_EQ(related, p.related);
    }
    LONG related, type;
    // Only outputs 0 and 1 exist, so index 2 is refused.
    EXPECT_EQ(routes->get_CrossbarPinInfo(FALSE, 2, &related, &type), E_INVALIDARG);

    // Starting at -2 shows whether the call actually wrote the value.
    LONG routed = -2;
    ASSERT_EQ(routes->get_IsRoutedTo(0, &routed), S_OK);
    EXPECT_EQ(routed, 0);
    ASSERT_EQ(routes->get_IsRoutedTo(1, &routed), S_OK);
    EXPECT_EQ(routed, 2);
    // CanRoute answers S_FALSE for a pair that is not allowed, while Route refuses such a pair
    // with E_INVALIDARG.
    EXPECT_EQ(routes->CanRoute(0, 1), S_OK);
    EXPECT_EQ(routes->CanRoute(0, 3), S_FALSE);
    EXPECT_EQ(routes->CanRoute(1, 3), S_OK);
    EXPECT_EQ(routes->Route(0, 2), E_INVALIDARG);
    ASSERT_EQ(routes->Route(0, 1), S_OK);
    ASSERT_EQ(routes->Route(1, 3), S_OK);
    routes->get_IsRoutedTo(0, &routed);
    EXPECT_EQ(routed, 1);
    routes->get_IsRoutedTo(1, &routed);
    EXPECT_EQ(routed, 3);
}

TEST_F(Crossbar, ItsDecoderOutputsConnectToTheCaptureFilterInputs) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> xbar, capture = NewCapture();
    ASSERT_EQ(CreateCrossbarFilter(0, IBaseFilter::iid, xbar.ReleaseAndGetVoidAddress()), S_OK);
    ASSERT_EQ(graph->AddFilter(xbar.Get(), u"Vexmora Xbar 0"), S_OK);
    ASSERT_EQ(graph->AddFilter(capture.Get(), u"Vexmora Capture 0"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(PinOf(xbar.Get(), u"0: Video Decoder Out").Get(),
                                   PinOf(capture.Get(), u"Analog Video In").Get(), nullptr),
              S_OK);
    // The capture's video input already holds the decoder's video output, so a second connection
    // is refused before any type is checked.
    EXPECT_EQ(graph->ConnectDirect(PinOf(xbar.Get(), u"1: Audio Decoder Out").Get(),
                                   PinOf(capture.Get(), u"Analog Video In").Get(), nullptr),
              VFW_E_ALREADY_CONNECTED);
    ComPtr<IBaseFilter> other = NewCapture();
    ASSERT_EQ(graph->AddFilter(other.Get(), u"Other"), S_OK);
    // On a fresh capture filter the audio output still fails to connect to a video input.
    EXPECT_TRUE(
        FAILED(graph->ConnectDirect(PinOf(xbar.Get(), u"1: Audio Decoder Out").Get(),
                                    PinOf(other.Get(), u"Analog Video In").Get(), nullptr)));
    // The audio output connects to the audio input.
    EXPECT_EQ(graph->ConnectDirect(PinOf(xbar.Get(), u"1: Audio Decoder Out").Get(),
                                   PinOf(capture.Get(), u"Analog Audio In").Get(), nullptr),
              S_OK);
    // The device graph runs without a picture path (no samples cross these connections).
    ComPtr<IMediaControl> control = As<IMediaControl>(graph.Get());
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
}  // namespace vex::card::test
