// The graph manager forwards the renderer interfaces (IVideoWindow, IBasicVideo, IBasicAudio)
// to the filters that implement them.
#include <platform/media/device_interfaces.h>
#include <platform/media/renderer.h>

#include <string>
#include <vector>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

constexpr CLSID kFakeClsid = vex::MakeGuid("7E3A9B15-2C64-4D8F-B0A7-19E5C6D84F22");

// A renderer with the three interfaces: every call is logged by name and answers S_OK; the
// getters give back 7.
class FakeRenderer final : public CBaseRenderer,
                           public IVideoWindow,
                           public IBasicVideo,
                           public IBasicAudio {
public:
    // video exposes IVideoWindow and IBasicVideo, and audio exposes IBasicAudio. This lets one
    // class stand in for video-only and audio-only renderers.
    explicit FakeRenderer(bool video, bool audio)
        : CBaseRenderer("Fake Renderer", nullptr, kFakeClsid), video_(video), audio_(audio) {}

    // The IUnknown methods of the three extra interfaces go to GetOwner(). Every interface
    // therefore shares one reference count and one lookup.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    // An interface is handed out only when its flag is set. The graph can then find IBasicAudio
    // only on the audio renderers, and the video interfaces only on the video one; everything else
    // goes to the base renderer.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (video_ && riid == IVideoWindow::iid)
            return GetInterface(static_cast<IVideoWindow *>(this), object);
        if (video_ && riid == IBasicVideo::iid)
            return GetInterface(static_cast<IBasicVideo *>(this), object);
        if (audio_ && riid == IBasicAudio::iid)
            return GetInterface(static_cast<IBasicAudio *>(this), object);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample *) override { return S_OK; }

    // The IDispatch methods of the three interfaces are all refused with E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, void *, VARIANT *, void *, UINT *) override {
        return E_NOTIMPL;
    }

// Each VEX_GRAPH_DECLARE entry in the included file becomes an override. It records the method's
// name, passes its arguments to Fill, and answers S_OK.
#define VEX_GRAPH_DECLARE(Interface, Method, Params, Args) \
    HRESULT Method Params override {                       \
        calls.push_back(#Method);                          \
        Fill Args;                                         \
        return S_OK;                                       \
    }
#include "graph_forwarding.inc"
#undef VEX_GRAPH_DECLARE
    // Written by hand so the log also holds the value. That shows the same -10000 reached every
    // audio renderer.
    HRESULT put_Volume(LONG volume) override {
        calls.push_back("put_Volume " + std::to_string(volume));
        return S_OK;
    }
    HRESULT put_Balance(LONG balance) override {
        calls.push_back("put_Balance " + std::to_string(balance));
        return S_OK;
    }

    // Method names in the order the graph called them.
    std::vector<std::string> calls;

private:
    // Out parameters get 7; values in are left alone.
    template <class... T>
    static void Fill(T... values) {
        (Set(values), ...);
    }
    // Arguments passed by value are left alone.
    template <class T>
    static void Set(T) {}
    // Pointers to numbers get 7. Pointers to any other type are not written.
    template <class T>
    static void Set(T *out) {
        if constexpr (std::is_arithmetic_v<T>) *out = 7;
    }
    // A string out parameter gets nullptr rather than 7.
    static void Set(BSTR *out) {
        *out = nullptr;
    }

    bool video_, audio_;
};

// The video renderer sits between two audio ones in add order. This shows that audio reads go to
// the first audio renderer, not the first filter.
TEST(GraphForwarding, CallsReachTheRendererThatImplementsThem) {
    auto *video = new FakeRenderer(true, false);
    auto *audio1 = new FakeRenderer(false, true);
    auto *audio2 = new FakeRenderer(false, true);
    ComPtr<IBaseFilter> v(video), a1(audio1), a2(audio2);
    auto graph = NewGraph();
    ASSERT_EQ(graph->AddFilter(a1.Get(), u"Audio 1"), S_OK);
    ASSERT_EQ(graph->AddFilter(v.Get(), u"Video"), S_OK);
    ASSERT_EQ(graph->AddFilter(a2.Get(), u"Audio 2"), S_OK);

    auto window = As<IVideoWindow>(graph.Get());
    auto basicVideo = As<IBasicVideo>(graph.Get());
    auto basicAudio = As<IBasicAudio>(graph.Get());
    LONG width = 0, height = 0, volume = 0;
    EXPECT_EQ(window->put_Owner(0x1234), S_OK);
    EXPECT_EQ(window->SetWindowPosition(0, 0, 640, 480), S_OK);
    EXPECT_EQ(basicVideo->GetVideoSize(&width, &height), S_OK);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 7);
    EXPECT_EQ(basicAudio->put_Volume(-10000), S_OK);
    EXPECT_EQ(basicAudio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, 7);

    // Only the video renderer sees the window and video calls.
    EXPECT_EQ(video->calls,
              (std::vector<std::string>{"put_Owner", "SetWindowPosition", "GetVideoSize"}));
    // The volume goes to every audio renderer; a reading comes from the first.
    EXPECT_EQ(audio1->calls, (std::vector<std::string>{"put_Volume -10000", "get_Volume"}));
    EXPECT_EQ(audio2->calls, (std::vector<std::string>{"put_Volume -10000"}));
}

// With only a Null Renderer, the video interfaces answer E_NOINTERFACE, while IBasicAudio calls
// answer E_NOTIMPL.
TEST(GraphForwarding, WithoutSuchARendererTheCallsSaySo) {
    auto graph = NewGraph();
    ComPtr<IBaseFilter> plain = NewFilter(CreateNullRenderer);
    ASSERT_EQ(graph->AddFilter(plain.Get(), nullptr), S_OK);
    LONG value = 0;
    EXPECT_EQ(As<IVideoWindow>(graph.Get())->put_Visible(-1), E_NOINTERFACE);
    EXPECT_EQ(As<IBasicVideo>(graph.Get())->get_VideoWidth(&value), E_NOINTERFACE);
    EXPECT_EQ(As<IBasicAudio>(graph.Get())->put_Volume(-1), E_NOTIMPL);
    EXPECT_EQ(As<IBasicAudio>(graph.Get())->get_Balance(&value), E_NOTIMPL);
}

}  // namespace
}  // namespace vex::media::test
