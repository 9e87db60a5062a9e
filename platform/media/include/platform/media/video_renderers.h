// The video renderers and the interfaces they offer, with the platform's identifiers and method
// order. One drawing engine serves five class ids:
//
//   Overlay Mixer   (CLSID_OverlayMixer)     a pass-through in front of the classic renderer
//   Video Renderer  (CLSID_VideoRenderer)    IVideoWindow, IBasicVideo
//   VMR-7           (CLSID_VideoMixingRenderer)   IVMRFilterConfig, IVMRWindowlessControl
//   VMR-9           (CLSID_VideoMixingRenderer9)  IVMRFilterConfig9, IVMRWindowlessControl9
//   EVR             (CLSID_EnhancedVideoRenderer) IMFGetService -> IMFVideoDisplayControl
//
// Every renderer (not the mixer) also answers IBasicVideo, IQualProp and IVideoFrameStep.
#pragma once

#include <platform/media/device_interfaces.h>
#include <platform/media/interfaces.h>
#include <platform/ui/ui_types.h>

inline constexpr CLSID CLSID_OverlayMixer = vex::MakeGuid("CD8743A1-3736-11D0-9E69-00C04FD7C15B");
inline constexpr CLSID CLSID_VideoRenderer = vex::MakeGuid("70E102B0-5556-11CE-97C0-00AA0055595A");
inline constexpr CLSID CLSID_VideoMixingRenderer =
    vex::MakeGuid("B87BEB7B-8D29-423F-AE4D-6582C10175AC");
inline constexpr CLSID CLSID_VideoMixingRenderer9 =
    vex::MakeGuid("51B4ABF3-748F-4E3B-A276-C828330E926A");
inline constexpr CLSID CLSID_EnhancedVideoRenderer =
    vex::MakeGuid("FA10746C-9B63-4B6C-BC49-FC300EA5F256");

// The video-render service of the EVR.
inline constexpr GUID MR_VIDEO_RENDER_SERVICE =
    vex::MakeGuid("1092A86C-AB1A-459A-A336-831FBC4D11FF");

inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;

// IVideoWindow and IBasicVideo: platform/media/device_interfaces.h.

// Rendering modes of the mixing renderers.
inline constexpr DWORD VMRMode_Windowed = 1;
inline constexpr DWORD VMRMode_Windowless = 2;
inline constexpr DWORD VMR9Mode_Windowed = 1;
inline constexpr DWORD VMR9Mode_Windowless = 2;

struct IVMRFilterConfig : IUnknown {
    static constexpr IID iid = vex::MakeGuid("9E5530C5-7034-48B4-BB46-0B8A6EFC8E36");
    virtual HRESULT SetImageCompositor(IUnknown *compositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD *streams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD *prefs) = 0;
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD *mode) = 0;

protected:
    ~IVMRFilterConfig() = default;
};

struct IVMRFilterConfig9 : IUnknown {
    static constexpr IID iid = vex::MakeGuid("5A804648-4F66-4867-9C43-4F5C822CF1B8");
    virtual HRESULT SetImageCompositor(IUnknown *compositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD *streams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD *prefs) = 0;
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD *mode) = 0;

protected:
    ~IVMRFilterConfig9() = default;
};

// The windowless controls. GetCurrentImage hands out a CoTaskMemAlloc'ed packed bitmap: a
// BITMAPINFOHEADER followed by RGB32 bits, bottom-up; the caller frees it.
struct IVMRWindowlessControl : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0EB1088C-4DCD-46F0-878F-39DAE86A51B7");
    virtual HRESULT GetNativeVideoSize(LONG *width, LONG *height, LONG *arWidth,
                                       LONG *arHeight) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG *width, LONG *height) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG *width, LONG *height) = 0;
    virtual HRESULT SetVideoPosition(const RECT *source, const RECT *destination) = 0;
    virtual HRESULT GetVideoPosition(RECT *source, RECT *destination) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD *mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    virtual HRESULT SetVideoClippingWindow(HWND window) = 0;
    virtual HRESULT RepaintVideo(HWND window, HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    virtual HRESULT GetCurrentImage(BYTE **dib) = 0;
    virtual HRESULT SetBorderColor(COLORREF color) = 0;
    virtual HRESULT GetBorderColor(COLORREF *color) = 0;
    virtual HRESULT SetColorKey(COLORREF color) = 0;
    virtual HRESULT GetColorKey(COLORREF *color) = 0;

protected:
    ~IVMRWindowlessControl() = default;
};

struct IVMRWindowlessControl9 : IUnknown {
    static constexpr IID iid = vex::MakeGuid("8F537D09-F85E-4414-B23B-502E54C79927");
    virtual HRESULT GetNativeVideoSize(LONG *width, LONG *height, LONG *arWidth,
                                       LONG *arHeight) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG *width, LONG *height) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG *width, LONG *height) = 0;
    virtual HRESULT SetVideoPosition(const RECT *source, const RECT *destination) = 0;
    virtual HRESULT GetVideoPosition(RECT *source, RECT *destination) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD *mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    virtual HRESULT SetVideoClippingWindow(HWND window) = 0;
    virtual HRESULT RepaintVideo(HWND window, HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    virtual HRESULT GetCurrentImage(BYTE **dib) = 0;
    virtual HRESULT SetBorderColor(COLORREF color) = 0;
    virtual HRESULT GetBorderColor(COLORREF *color) = 0;

protected:
    ~IVMRWindowlessControl9() = default;
};

struct IMFGetService : IUnknown {
    static constexpr IID iid = vex::MakeGuid("FA993888-4383-415A-A930-DD472A8CF6F7");
    virtual HRESULT GetService(REFGUID service, REFIID riid, void **object) = 0;

protected:
    ~IMFGetService() = default;
};

struct MFVideoNormalizedRect {
    float left;
    float top;
    float right;
    float bottom;
};

struct IMFVideoDisplayControl : IUnknown {
    static constexpr IID iid = vex::MakeGuid("A490B1E4-AB84-4D31-A1B2-181E03B1077A");
    // The native size and the picture-aspect size the source carries.
    virtual HRESULT GetNativeVideoSize(SIZE *video, SIZE *aspect) = 0;
    virtual HRESULT GetIdealVideoSize(SIZE *minimum, SIZE *maximum) = 0;
    // A null source keeps the whole picture; a null destination keeps the one set.
    virtual HRESULT SetVideoPosition(const MFVideoNormalizedRect *source,
                                     const RECT *destination) = 0;
    virtual HRESULT GetVideoPosition(MFVideoNormalizedRect *source, RECT *destination) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD *mode) = 0;
    virtual HRESULT SetVideoWindow(HWND window) = 0;
    virtual HRESULT GetVideoWindow(HWND *window) = 0;
    virtual HRESULT RepaintVideo() = 0;
    // `header` (40 bytes, biSize set by the caller) gets the image's header; `dib` a
    // CoTaskMemAlloc'ed copy of the RGB32 bits, bottom-up.
    virtual HRESULT GetCurrentImage(BITMAPINFOHEADER *header, BYTE **dib, DWORD *dibSize,
                                    LONGLONG *timeStamp) = 0;
    virtual HRESULT SetBorderColor(COLORREF color) = 0;
    virtual HRESULT GetBorderColor(COLORREF *color) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD *prefs) = 0;
    virtual HRESULT SetFullscreen(BOOL fullscreen) = 0;
    virtual HRESULT GetFullscreen(BOOL *fullscreen) = 0;

protected:
    ~IMFVideoDisplayControl() = default;
};

namespace vex::media {

HRESULT CreateOverlayMixer(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateVideoRenderer(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateVmr7(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateVmr9(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateEvr(IUnknown *outer, REFIID riid, void **object);

}  // namespace vex::media
