// CDSCap: the capture layer's graphs. This file holds the renderer side: the video and audio
// renderers it creates, the picture's place in the video window (letterboxed), repainting,
// muting, the picture sizes and the graph events the frame needs. The preview, recording and
// playback builders add their members beside these.
#pragma once

#include <app/graph/ds_base.h>
#include <platform/media/audio_renderers.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/interfaces.h>
#include <platform/media/video_renderers.h>
#include <platform/ui/ui_types.h>

#include <cstdint>

// Messages sent to the notification window by ProcessGraphEvents.
inline constexpr UINT WM_GRAPH_COMPLETE = 0x0497;       // the graph reached the end (EC_COMPLETE)
inline constexpr UINT WM_GRAPH_STEP_COMPLETE = 0x0499;  // a frame step ended (EC_STEP_COMPLETE)
// The message the frame receives when the graph has events; it then calls ProcessGraphEvents.
inline constexpr UINT WM_GRAPH_NOTIFY = 0x0496;

// Where the picture goes in a client area of w x h when the picture's shape is pw : ph: the
// whole area when the shapes match, else centred bars left and right (or above and below).
// The ratios are single-precision and the picture's extent is truncated to whole pixels (after
// three decimals), each half of the centring rounded toward zero on its own. False (and nothing
// written) for an empty area or picture.
bool LetterboxRect(LONG w, LONG h, LONG pw, LONG ph, RECT *destination);

class CDSCap : public CDSBase {
public:
    // Graph states (GraphState): 0 closed, 1 busy, 2 device open, 3 blank preview,
    // 4 previewing, 5 recording, 6 playing a file.
    enum : int {
        kClosed = 0,
        kBusy,
        kDeviceOpen,
        kBlankPreview,
        kPreviewing,
        kRecording,
        kPlaying
    };
    // VideoRendererType: 0 none, 1 overlay mixer with the classic renderer, 2 VMR-7, 3 VMR-9,
    // 4 EVR. AudioRendererType: 0 none, 1 WaveOut, 2 DirectSound.

    CDSCap() = default;
    virtual ~CDSCap();
    CDSCap(const CDSCap &) = delete;
    CDSCap &operator=(const CDSCap &) = delete;

    HRESULT CreateVideoRenderer(IGraphBuilder *graph, int type, bool forPlayback);
    HRESULT CreateAudioRenderer(IGraphBuilder *graph, int type);
    // The classic renderer's window as a visible child filling the video window (the overlay
    // path of the preview and playback builds).
    HRESULT ConfigureOverlayVideoWindow(bool forPlayback);
    // Releases the renderers and their interfaces; the renderer type is 0 again.
    void ReleaseRenderers();

    bool SetVideoPosition(LONG width, LONG height);
    bool RepaintVideo(HDC dc);
    bool SetVideoWindow(HWND window);
    bool RefreshVideo();
    bool SetMute(bool mute);
    bool GetNativeVideoSize(LONG *width, LONG *height);
    bool GetPlaybackFrameRate(float *rate);
    bool GetRendererImageSize(LONG *width, LONG *height);
    HRESULT ProcessGraphEvents();

    int GraphState() const { return m_nGraphState; }
    int VideoRendererType() const { return m_nVideoRendererType; }
    uint32_t GetLastGraphError() const { return m_GraphErrorCode; }
    bool CanStepFrames() const { return m_pFrameStep.Get() != nullptr; }
    HWND VideoWindow() const { return m_hVideoWnd; }
    void SetNotifyWindow(HWND window) { m_hNotifyWnd = window; }

protected:
    // The graph the picture operations address: playback's in state 6, else capture's.
    IGraphBuilder *GraphInUse() const;
    IVideoWindow *VideoWindowInUse() const;
    // Sets the volume to -(10^x), x in 0..4; false for another x.
    bool SetVolumeExponent(int x);

    // Graphs and state, kept by the builders.
    vex::ComPtr<IGraphBuilder> m_pCaptureGraph;
    vex::ComPtr<IGraphBuilder> m_pPlaybackGraph;
    int m_nGraphState = kClosed;
    uint32_t m_GraphErrorCode = 0;
    HWND m_hVideoWnd = nullptr;
    HWND m_hNotifyWnd = nullptr;

    // Renderers.
    vex::ComPtr<IBaseFilter> m_pVideoRenderer;
    vex::ComPtr<IBaseFilter> m_pOverlayMixer;
    vex::ComPtr<IBaseFilter> m_pAudioRenderer;
    vex::ComPtr<IVideoWindow> m_pCaptureVideoWindow;
    vex::ComPtr<IVideoWindow> m_pPlaybackVideoWindow;
    vex::ComPtr<IVMRWindowlessControl> m_pVMRWindowless;
    vex::ComPtr<IVMRWindowlessControl9> m_pVMRWindowless9;
    vex::ComPtr<IMFVideoDisplayControl> m_pEVRDisplay;
    vex::ComPtr<IVideoFrameStep> m_pFrameStep;
    vex::ComPtr<IBasicVideo> m_pPlaybackBasicVideo;
    int m_nVideoRendererType = 0;
};
