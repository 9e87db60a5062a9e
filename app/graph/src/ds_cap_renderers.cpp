// CDSCap's renderers: creating them, placing and repainting the picture, muting, sizes and the
// graph events forwarded to the frame.
#include <app/graph/ds_cap.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/window.h>

#include <cmath>
#include <cstring>

namespace {

// Returns an empty pointer when the object is null or lacks the interface. Callers test the result
// rather than an HRESULT.
template <class I>
vex::ComPtr<I> Query(IUnknown *object) {
    vex::ComPtr<I> out;
    if (object) object->QueryInterface(I::iid, out.ReleaseAndGetVoidAddress());
    return out;
}

// An interface the graph forwards to its renderer; asked of the renderer itself when the graph
// does not forward it.
template <class I>
HRESULT QueryGraphOrRenderer(IUnknown *graph, IUnknown *renderer, vex::ComPtr<I> *out) {
    // A null graph gives E_POINTER, and the renderer is still tried after that.
    HRESULT hr = graph ? graph->QueryInterface(I::iid, out->ReleaseAndGetVoidAddress()) : E_POINTER;
    if (FAILED(hr) && renderer)
        hr = renderer->QueryInterface(I::iid, out->ReleaseAndGetVoidAddress());
    return hr;
}

HRESULT Create(REFCLSID clsid, vex::ComPtr<IBaseFilter> *filter) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                            filter->ReleaseAndGetVoidAddress());
}

// On failure the outputs keep whatever values they had, so callers start them at 0.
bool ClientSize(HWND window, LONG *width, LONG *height) {
    RECT client{};
    if (!window || !GetClientRect(window, &client)) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    return true;
}

}  // namespace

CDSCap::~CDSCap() {
    ReleaseRenderers();
}

IGraphBuilder *CDSCap::GraphInUse() const {
    return m_nGraphState == kPlaying ? m_pPlaybackGraph.Get() : m_pCaptureGraph.Get();
}

IVideoWindow *CDSCap::VideoWindowInUse() const {
    return m_nGraphState == kPlaying ? m_pPlaybackVideoWindow.Get() : m_pCaptureVideoWindow.Get();
}

// Interfaces are released before the filters they came from. The filters are not removed from any
// graph here.
void CDSCap::ReleaseRenderers() {
    m_pFrameStep.Reset();
    m_pPlaybackBasicVideo.Reset();
    m_pEVRDisplay.Reset();
    m_pVMRWindowless9.Reset();
    m_pVMRWindowless.Reset();
    m_pPlaybackVideoWindow.Reset();
    m_pCaptureVideoWindow.Reset();
    m_pAudioRenderer.Reset();
    m_pOverlayMixer.Reset();
    m_pVideoRenderer.Reset();
    m_nVideoRendererType = 0;
}

// Type 1 builds the overlay mixer and classic renderer and keeps the renderer's IVideoWindow in
// the playback or capture slot. Types 2 and 3 build a windowless VMR-7 or VMR-9, and any other
// type builds the EVR. VMR and EVR take m_hVideoWnd as their window at this point, so the window
// should be set first. Each failing step stores its own code and returns that step's HRESULT.
HRESULT CDSCap::CreateVideoRenderer(IGraphBuilder *graph, int type, bool forPlayback) {
    m_GraphErrorCode = 0;
    if (!graph) {
        // With no graph, the stored code is the one for the first creation step of the chosen
        // type.
        m_GraphErrorCode = type == 1                  ? 0x40001700
                           : (type == 2 || type == 3) ? 0x40002800
                                                      : 0x40003010;
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    // The lambda returns hr, so each failing step reports the HRESULT of the call that just
    // failed.
    auto fail = [&](uint32_t code) {
        m_GraphErrorCode = code;
        return hr;
    };
    if (type == 1) {
        if (FAILED(hr = Create(CLSID_OverlayMixer, &m_pOverlayMixer))) return fail(0x40001700);
        if (FAILED(hr = graph->AddFilter(m_pOverlayMixer.Get(), u"Overlay Mixer")))
            return fail(0x40001800);
        if (FAILED(hr = Create(CLSID_VideoRenderer, &m_pVideoRenderer))) return fail(0x40001900);
        if (FAILED(hr = graph->AddFilter(m_pVideoRenderer.Get(), u"Video Renderer")))
            return fail(0x40002000);
        vex::ComPtr<IVideoWindow> &window =
            forPlayback ? m_pPlaybackVideoWindow : m_pCaptureVideoWindow;
        if (FAILED(hr = QueryGraphOrRenderer(graph, m_pVideoRenderer.Get(), &window)))
            return fail(0x40002300);
        m_nVideoRendererType = 1;
    } else if (type == 2 || type == 3) {
        const bool vmr9 = type == 3;
        if (FAILED(hr = Create(vmr9 ? CLSID_VideoMixingRenderer9 : CLSID_VideoMixingRenderer,
                               &m_pVideoRenderer)))
            return fail(0x40002800);
        if (FAILED(hr = graph->AddFilter(m_pVideoRenderer.Get(), vmr9 ? u"VMR9" : u"VMR7")))
            return fail(0x40002900);
        // Configuration failures leave a renderer that still plays; they are not reported.
        if (!vmr9) {
            if (auto config = Query<IVMRFilterConfig>(m_pVideoRenderer.Get())) {
                config->SetRenderingMode(VMRMode_Windowless);
                config->SetNumberOfStreams(1);
                config->SetRenderingPrefs(0);
            }
            m_pVMRWindowless = Query<IVMRWindowlessControl>(m_pVideoRenderer.Get());
            if (m_pVMRWindowless) m_pVMRWindowless->SetVideoClippingWindow(m_hVideoWnd);
        } else {
            if (auto config = Query<IVMRFilterConfig9>(m_pVideoRenderer.Get())) {
                config->SetRenderingMode(VMR9Mode_Windowless);
                config->SetNumberOfStreams(1);
            }
            m_pVMRWindowless9 = Query<IVMRWindowlessControl9>(m_pVideoRenderer.Get());
            if (m_pVMRWindowless9) m_pVMRWindowless9->SetVideoClippingWindow(m_hVideoWnd);
        }
        m_nVideoRendererType = type;
    } else {
        if (FAILED(hr = Create(CLSID_EnhancedVideoRenderer, &m_pVideoRenderer)))
            return fail(0x40003010);
        if (FAILED(hr = graph->AddFilter(m_pVideoRenderer.Get(), u"EVR"))) return fail(0x40003020);
        // The display control is fetched through the EVR's service interface. If either step
        // fails, m_pEVRDisplay stays empty while the EVR remains in the graph.
        if (auto services = Query<IMFGetService>(m_pVideoRenderer.Get())) {
            services->GetService(MR_VIDEO_RENDER_SERVICE, IMFVideoDisplayControl::iid,
                                 m_pEVRDisplay.ReleaseAndGetVoidAddress());
            if (m_pEVRDisplay) m_pEVRDisplay->SetVideoWindow(m_hVideoWnd);
        }
        m_nVideoRendererType = 4;
    }
    if (forPlayback) {
        // For playback, a missing IVideoFrameStep fails the whole call with 0x40003200 even though
        // the renderer is already in the graph.
        if (FAILED(hr = QueryGraphOrRenderer(graph, m_pVideoRenderer.Get(), &m_pFrameStep)))
            return fail(0x40003200);
        // Stepping is offered only when a single frame can be stepped.
        if (m_pFrameStep->CanStep(0, nullptr) != S_OK) m_pFrameStep.Reset();
    }
    return S_OK;
}

// Types other than 1 and 2 return E_FAIL and leave the code at 0. Create failures store 0x40001500
// or 0x40001501, and AddFilter failures store 0x40001600 or 0x40001601, for WaveOut or DirectSound
// respectively.
HRESULT CDSCap::CreateAudioRenderer(IGraphBuilder *graph, int type) {
    m_GraphErrorCode = 0;
    if (type != 1 && type != 2) return E_FAIL;
    if (!graph) {
        m_GraphErrorCode = type == 1 ? 0x40001500 : 0x40001501;
        return E_POINTER;
    }
    HRESULT hr = Create(type == 1 ? CLSID_AudioRender : CLSID_DSoundRender, &m_pAudioRenderer);
    if (FAILED(hr)) {
        m_GraphErrorCode = type == 1 ? 0x40001500 : 0x40001501;
        return hr;
    }
    hr = graph->AddFilter(m_pAudioRenderer.Get(),
                          type == 1 ? u"WaveOut Renderer" : u"DSound Renderer");
    if (FAILED(hr)) {
        m_GraphErrorCode = type == 1 ? 0x40001600 : 0x40001601;
        return hr;
    }
    return S_OK;
}

// Needs the IVideoWindow stored by CreateVideoRenderer with type 1. A missing window and a failed
// put_Owner share the code 0x40002500. On success the stored error code is left as it was.
HRESULT CDSCap::ConfigureOverlayVideoWindow(bool forPlayback) {
    IVideoWindow *window = forPlayback ? m_pPlaybackVideoWindow.Get() : m_pCaptureVideoWindow.Get();
    if (!window) {
        m_GraphErrorCode = 0x40002500;
        return E_POINTER;
    }
    const auto owner = reinterpret_cast<OAHWND>(m_hVideoWnd);
    HRESULT hr = window->put_Owner(owner);
    if (FAILED(hr)) {
        m_GraphErrorCode = 0x40002500;
        return hr;
    }
    // The message drain sends the video window's mouse and keyboard messages to m_hVideoWnd.
    if (FAILED(hr = window->put_MessageDrain(owner))) {
        m_GraphErrorCode = 0x40002510;
        return hr;
    }
    if (FAILED(hr = window->put_WindowStyle(static_cast<LONG>(WS_CHILD)))) {
        m_GraphErrorCode = 0x40002600;
        return hr;
    }
    LONG width = 0, height = 0;
    ClientSize(m_hVideoWnd, &width, &height);
    // If the client size cannot be read, the window is placed at 0 x 0. This placement's result is
    // not checked.
    window->SetWindowPosition(0, 0, width, height);
    if (FAILED(hr = window->put_Visible(OATRUE))) {
        m_GraphErrorCode = 0x40002700;
        return hr;
    }
    return S_OK;
}

// Type 1 stretches the renderer window over the whole area. VMR places its native size
// letterboxed: a 640 x 480 picture in 800 x 450 gets {100, 0, 700, 450}. EVR letterboxes by its
// picture-aspect size. Any other type returns false.
bool CDSCap::SetVideoPosition(LONG width, LONG height) {
    switch (m_nVideoRendererType) {
        case 1: {
            IVideoWindow *window = VideoWindowInUse();
            if (!window) return false;
            window->SetWindowPosition(0, 0, width, height);
            return true;
        }
        case 2:
        case 3: {
            LONG nw = 0, nh = 0;
            const HRESULT hr =
                m_nVideoRendererType == 2
                    ? (m_pVMRWindowless
                           ? m_pVMRWindowless->GetNativeVideoSize(&nw, &nh, nullptr, nullptr)
                           : E_POINTER)
                    : (m_pVMRWindowless9
                           ? m_pVMRWindowless9->GetNativeVideoSize(&nw, &nh, nullptr, nullptr)
                           : E_POINTER);
            RECT destination{};
            // A zero native size makes LetterboxRect fail, so a renderer with no picture yet
            // returns false.
            if (FAILED(hr) || !LetterboxRect(width, height, nw, nh, &destination)) return false;
            // The source is the whole native frame, so nothing is cropped.
            const RECT source{0, 0, nw, nh};
            if (m_nVideoRendererType == 2)
                m_pVMRWindowless->SetVideoPosition(&source, &destination);
            else
                m_pVMRWindowless9->SetVideoPosition(&source, &destination);
            return true;
        }
        case 4: {
            if (!m_pEVRDisplay) return false;
            SIZE native{}, aspect{};
            RECT destination{};
            // Without a picture-aspect size the picture keeps its place.
            if (FAILED(m_pEVRDisplay->GetNativeVideoSize(&native, &aspect)) ||
                !LetterboxRect(width, height, aspect.cx, aspect.cy, &destination))
                return width > 0 && height > 0;
            // A null source rectangle keeps the EVR's full source.
            m_pEVRDisplay->SetVideoPosition(nullptr, &destination);
            return true;
        }
        default:
            return false;
    }
}

// Only preview, recording and playback states repaint, and only the VMR and EVR types. The VMR is
// placed again at the current client size after its repaint.
bool CDSCap::RepaintVideo(HDC dc) {
    if (m_nGraphState < kPreviewing || m_nGraphState > kPlaying) return false;
    switch (m_nVideoRendererType) {
        case 2:
        case 3: {
            if (m_nVideoRendererType == 2 ? !m_pVMRWindowless : !m_pVMRWindowless9) return false;
            if (m_nVideoRendererType == 2)
                m_pVMRWindowless->RepaintVideo(m_hVideoWnd, dc);
            else
                m_pVMRWindowless9->RepaintVideo(m_hVideoWnd, dc);
            LONG width = 0, height = 0;
            if (ClientSize(m_hVideoWnd, &width, &height)) SetVideoPosition(width, height);
            return true;
        }
        case 4:
            if (!m_pEVRDisplay) return false;
            m_pEVRDisplay->RepaintVideo();
            return true;
        default:
            return false;
    }
}

// The window handle is stored only when the current renderer accepted it. The renderer calls' own
// results are not checked.
bool CDSCap::SetVideoWindow(HWND window) {
    if (!window) return false;
    switch (m_nVideoRendererType) {
        case 1: {
            IVideoWindow *video = VideoWindowInUse();
            if (!video) return false;
            video->put_Owner(reinterpret_cast<OAHWND>(window));
            video->put_MessageDrain(reinterpret_cast<OAHWND>(window));
            video->put_WindowStyle(static_cast<LONG>(WS_CHILD));
            break;
        }
        case 2:
            if (!m_pVMRWindowless) return false;
            m_pVMRWindowless->SetVideoClippingWindow(window);
            break;
        case 3:
            if (!m_pVMRWindowless9) return false;
            m_pVMRWindowless9->SetVideoClippingWindow(window);
            break;
        case 4:
            if (!m_pEVRDisplay) return false;
            m_pEVRDisplay->SetVideoWindow(window);
            break;
        default:
            return false;
    }
    // Every later placement, repaint and refresh measures this window.
    m_hVideoWnd = window;
    return true;
}

bool CDSCap::RefreshVideo() {
    // Only the EVR type is refreshed.
    if (m_nVideoRendererType != 4 || !m_pEVRDisplay) return false;
    RECT client{};
    if (!m_hVideoWnd || !GetClientRect(m_hVideoWnd, &client)) return false;
    // Moving to a rectangle one pixel larger on every side and then back means the second call
    // always changes the destination.
    const RECT grown{client.left - 1, client.top - 1, client.right + 1, client.bottom + 1};
    m_pEVRDisplay->SetVideoPosition(nullptr, &grown);
    m_pEVRDisplay->SetVideoPosition(nullptr, &client);
    return true;
}

// IBasicAudio volume is in hundredths of a decibel: x = 4 gives -10000, which is silence, and x =
// 0 gives -1, which is just below full volume.
bool CDSCap::SetVolumeExponent(int x) {
    if (x < 0 || x > 4) return false;
    vex::ComPtr<IBasicAudio> audio;
    // The graph in use is asked first, then the audio renderer.
    if (FAILED(QueryGraphOrRenderer(GraphInUse(), m_pAudioRenderer.Get(), &audio))) return false;
    audio->put_Volume(-static_cast<LONG>(std::pow(10.0, x)));
    return true;
}

bool CDSCap::SetMute(bool mute) {
    // Returns true even with no audio renderer or when the volume could not be set.
    if (m_pAudioRenderer) SetVolumeExponent(mute ? 4 : 0);
    return true;
}

// Only during playback. The sizes are the decoded frame's own, not its picture-aspect size. The
// getters' results are not checked, and a width or height still at 0 afterwards signals failure.
bool CDSCap::GetNativeVideoSize(LONG *width, LONG *height) {
    if (!width || !height || m_nGraphState != kPlaying) return false;
    LONG w = 0, h = 0;
    switch (m_nVideoRendererType) {
        case 1:
            // The IBasicVideo from the playback graph is cached and is released again by
            // ReleaseRenderers.
            if (!m_pPlaybackBasicVideo)
                m_pPlaybackBasicVideo = Query<IBasicVideo>(m_pPlaybackGraph.Get());
            if (!m_pPlaybackBasicVideo) return false;
            m_pPlaybackBasicVideo->get_VideoWidth(&w);
            m_pPlaybackBasicVideo->get_VideoHeight(&h);
            break;
        case 2:
            if (!m_pVMRWindowless) return false;
            m_pVMRWindowless->GetNativeVideoSize(&w, &h, nullptr, nullptr);
            break;
        case 3:
            if (!m_pVMRWindowless9) return false;
            m_pVMRWindowless9->GetNativeVideoSize(&w, &h, nullptr, nullptr);
            break;
        case 4: {
            if (!m_pEVRDisplay) return false;
            SIZE native{}, aspect{};
            m_pEVRDisplay->GetNativeVideoSize(&native, &aspect);
            w = native.cx;
            h = native.cy;
            break;
        }
        default:
            return false;
    }
    if (w == 0 || h == 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool CDSCap::GetPlaybackFrameRate(float *rate) {
    if (!rate || m_nGraphState != kPlaying) return false;
    auto quality = Query<IQualProp>(m_pVideoRenderer.Get());
    int average = 0;
    if (!quality || FAILED(quality->get_AvgFrameRate(&average))) return false;
    *rate = static_cast<float>(average) / 100.0f;
    return true;
}

// Reports the size of the frame the renderer currently holds, for preview, recording and playback.
// With type 1, the width may already have been written when reading the height fails.
bool CDSCap::GetRendererImageSize(LONG *width, LONG *height) {
    if (!width || !height || m_nGraphState < kPreviewing || m_nGraphState > kPlaying) return false;
    switch (m_nVideoRendererType) {
        case 1: {
            auto basic = Query<IBasicVideo>(GraphInUse());
            if (!basic || FAILED(basic->get_VideoWidth(width)) ||
                FAILED(basic->get_VideoHeight(height)))
                return false;
            return true;
        }
        case 2:
        case 3: {
            BYTE *dib = nullptr;
            const HRESULT hr =
                m_nVideoRendererType == 2
                    ? (m_pVMRWindowless ? m_pVMRWindowless->GetCurrentImage(&dib) : E_POINTER)
                    : (m_pVMRWindowless9 ? m_pVMRWindowless9->GetCurrentImage(&dib) : E_POINTER);
            // The VMR returns a CoTaskMemAlloc buffer beginning with a BITMAPINFOHEADER. Only the
            // header is copied before the buffer is freed.
            if (FAILED(hr) || !dib) return false;
            BITMAPINFOHEADER header;
            std::memcpy(&header, dib, sizeof header);
            CoTaskMemFree(dib);
            *width = header.biWidth;
            *height = header.biHeight;
            return true;
        }
        case 4: {
            if (!m_pEVRDisplay) return false;
            BITMAPINFOHEADER header{};
            // biSize must be set before GetCurrentImage fills the rest of the header.
            header.biSize = sizeof header;
            BYTE *dib = nullptr;
            DWORD size = 0;
            LONGLONG time = 0;
            if (FAILED(m_pEVRDisplay->GetCurrentImage(&header, &dib, &size, &time))) return false;
            CoTaskMemFree(dib);
            *width = header.biWidth;
            *height = header.biHeight;
            return true;
        }
        default:
            return false;
    }
}

// Drains every queued event without waiting and frees each one's parameters. EC_COMPLETE and
// EC_STEP_COMPLETE are passed to the notify window synchronously, and all other events are
// dropped. Returns the last FreeEventParams result, or S_OK when nothing was queued or the graph
// has no IMediaEvent.
HRESULT CDSCap::ProcessGraphEvents() {
    auto events = Query<IMediaEvent>(GraphInUse());
    if (!events) return S_OK;
    HRESULT last = S_OK;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
        last = events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE)
            SendMessage(m_hNotifyWnd, WM_GRAPH_COMPLETE, 0, 0);
        else if (code == EC_STEP_COMPLETE)
            SendMessage(m_hNotifyWnd, WM_GRAPH_STEP_COMPLETE, 0, 0);
    }
    return last;
}
