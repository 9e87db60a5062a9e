// One drawing engine behind the five video renderer classes: it keeps the latest frame,
// converts and scales it into the destination rectangle of a video surface, renders on the
// graph clock (late frames dropped and counted), steps frames, and answers the interface set of
// the class it was made as.
#include <platform/base/exception_barrier.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/guids.h>
#include <platform/media/renderer.h>
#include <platform/media/trace.h>
#include <platform/media/transform.h>
#include <platform/media/video_renderers.h>
#include <platform/ui/video_surface.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

#include "video_frame.h"
#include "video_window.h"

namespace vex::media {
namespace {

using detail::VideoLayout;

// Chooses the input pin's name, the interfaces NonDelegatingQueryInterface hands out, whether the
// filter makes a window of its own (Classic only), and whether a set destination is honoured
// (every kind except Classic).
enum class Kind { Classic, Vmr7, Vmr9, Evr };

// The shared answer for interface members that are declared but carry no behaviour here.
HRESULT NotImpl() {
    return E_NOTIMPL;
}

// Derives from every interface of every kind, but each instance hands out only its own kind's set.
// Frames flow from DoRenderSample through Keep, which converts them to RGB32 under mutex_, to
// Draw, which scales into the destination and presents on surface_. drawLock_ keeps two Draws from
// running at once.
class VideoRendererFilter final : public CBaseRenderer,
                                  public IBasicVideo,
                                  public IVideoWindow,
                                  public IVMRFilterConfig,
                                  public IVMRFilterConfig9,
                                  public IVMRWindowlessControl,
                                  public IVMRWindowlessControl9,
                                  public IMFGetService,
                                  public IMFVideoDisplayControl,
                                  public IQualProp {
    // IVideoFrameStep comes with CBaseRenderer; this renderer steps in its own way (below).
public:
    // The pin name is computed from kind before the base is built, and kind_ stays fixed for the
    // object's life.
    VideoRendererFilter(const char *name, IUnknown *outer, REFCLSID clsid, Kind kind)
        : CBaseRenderer(name, outer, clsid, PinName(kind)), kind_(kind) {}

    // Vmr7 and Vmr9 both fall to the default and share one pin name.
    static const char16_t *PinName(Kind kind) {
        switch (kind) {
            case Kind::Classic:
                return u"Input";
            case Kind::Evr:
                return u"EVR Input0";
            default:
                return u"VMR Input0";
        }
    }

    // Drops the surface reference before any member, window_ among them, is destroyed.
    ~VideoRendererFilter() override { surface_.reset(); }

    // All IUnknown calls go through the owner, so an aggregating outer object keeps one identity.
    // Unaggregated, the owner is this object's own non-delegating side.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    // IBasicVideo, IQualProp and IVideoFrameStep go to every kind; the rest go only to their kind.
    // For example, a Vmr9 asked for IVMRFilterConfig falls through to the base class.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IBasicVideo::iid) return GetInterface(static_cast<IBasicVideo *>(this), object);
        if (riid == IQualProp::iid) return GetInterface(static_cast<IQualProp *>(this), object);
        if (riid == IVideoFrameStep::iid)
            return GetInterface(static_cast<IVideoFrameStep *>(this), object);
        if (kind_ == Kind::Classic && riid == IVideoWindow::iid)
            return GetInterface(static_cast<IVideoWindow *>(this), object);
        if (kind_ == Kind::Vmr7 && riid == IVMRFilterConfig::iid)
            return GetInterface(static_cast<IVMRFilterConfig *>(this), object);
        if (kind_ == Kind::Vmr7 && riid == IVMRWindowlessControl::iid)
            return GetInterface(static_cast<IVMRWindowlessControl *>(this), object);
        if (kind_ == Kind::Vmr9 && riid == IVMRFilterConfig9::iid)
            return GetInterface(static_cast<IVMRFilterConfig9 *>(this), object);
        if (kind_ == Kind::Vmr9 && riid == IVMRWindowlessControl9::iid)
            return GetInterface(static_cast<IVMRWindowlessControl9 *>(this), object);
        if (kind_ == Kind::Evr && riid == IMFGetService::iid)
            return GetInterface(static_cast<IMFGetService *>(this), object);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
    }

    // --- media types and frames

    HRESULT CheckMediaType(const CMediaType *type) override {
        // Accepts exactly what VideoLayoutOf can parse: YUY2, UYVY or RGB32 in either video info
        // header.
        VideoLayout layout;
        return detail::VideoLayoutOf(type, &layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // A type that fails to parse returns before the lock, so the old layout stays in force.
    HRESULT SetMediaType(const CMediaType *type) override {
        VideoLayout layout;
        if (!detail::VideoLayoutOf(type, &layout)) return VFW_E_TYPE_NOT_ACCEPTED;
        std::lock_guard lock(mutex_);
        layout_ = layout;
        // Draw does nothing until Keep has converted a frame in the new layout, so pictureWidth_
        // and pictureHeight_ from the old type are never used with it.
        havePicture_ = false;
        return S_OK;
    }

    // The classic renderer has a window of its own from the connection on (top-level and
    // hidden until an owner is named or it is shown).
    HRESULT CompleteConnect(IPin *receivePin) override {
        // A Classic renderer gets its window and surface at connection, so its first frame can be
        // drawn. Other kinds draw only once SetVideoClippingWindow or SetVideoWindow names a
        // window.
        if (kind_ == Kind::Classic) EnsureOwnWindow();
        return CBaseRenderer::CompleteConnect(receivePin);
    }

    // Sets stopping_ and ends stepping before the base Stop. The notify wakes a streaming thread
    // held in StepDone at once, instead of at its next 20 ms poll.
    HRESULT Stop() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // A stop ends stepping: the next run plays freely.
            stepping_ = false;
            stepLeft_ = 0;
            stepChanged_.notify_all();
        }
        return CBaseRenderer::Stop();
    }
    // Clearing stopping_ lets a later step hold the stream again. AutoShow runs before the base
    // Pause, so the window is visible when the paused frame is drawn.
    HRESULT Pause() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
        }
        AutoShow();
        return CBaseRenderer::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
        }
        return CBaseRenderer::Run(start);
    }

    // Keeps and draws the frame but neither counts it nor advances a step; only DoRenderSample
    // does those.
    void OnReceiveFirstSample(IMediaSample *sample) override {
        // The picture of a pause is shown at once.
        Keep(sample);
        Draw();
    }

    // The order matters: a type change is applied first so that Keep converts with the new layout.
    // A late frame returns before Keep and StepDone, so it is neither shown nor counted toward a
    // step. StepDone comes last because it may block this thread.
    HRESULT DoRenderSample(IMediaSample *sample) override {
        AM_MEDIA_TYPE *changed = nullptr;
        // Only a sample that carries a new type returns one. The copy is made into a CMediaType
        // and the returned type freed before SetMediaType uses it.
        if (sample->GetMediaType(&changed) == S_OK && changed) {
            CMediaType type(*changed);
            DeleteMediaType(changed);
            // A type the renderer cannot parse aborts the stream with an event rather than drawing
            // bytes in the wrong layout.
            if (FAILED(SetMediaType(&type))) {
                NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
                return VFW_E_TYPE_NOT_ACCEPTED;
            }
        }
        // Dropped frames count for IQualProp only; the previously kept picture stays in place.
        if (IsLate(sample)) {
            std::lock_guard lock(mutex_);
            ++dropped_;
            return S_OK;
        }
        Keep(sample);
        Draw();
        CountDrawn();
        StepDone();
        return S_OK;
    }

    // --- IDispatch (IBasicVideo, IVideoWindow): not offered through automation
    HRESULT GetTypeInfoCount(UINT *count) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, LCID, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, void *, VARIANT *, void *, UINT *) override {
        return E_NOTIMPL;
    }

    // --- IBasicVideo
    HRESULT get_AvgTimePerFrame(double *time) override {
        if (!time) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!Connected()) return VFW_E_NOT_CONNECTED;
        *time = static_cast<double>(layout_.frameTime) / UNITS;
        return S_OK;
    }
    HRESULT get_BitRate(LONG *) override { return NotImpl(); }
    HRESULT get_BitErrorRate(LONG *) override { return NotImpl(); }
    // GetVideoSize is given the other pointer as null; it rejects only the case where both are
    // null.
    HRESULT get_VideoWidth(LONG *width) override { return GetVideoSize(width, nullptr); }
    HRESULT get_VideoHeight(LONG *height) override { return GetVideoSize(nullptr, height); }
    HRESULT put_SourceLeft(LONG) override { return NotImpl(); }
    HRESULT get_SourceLeft(LONG *) override { return NotImpl(); }
    HRESULT put_SourceWidth(LONG) override { return NotImpl(); }
    HRESULT get_SourceWidth(LONG *) override { return NotImpl(); }
    HRESULT put_SourceTop(LONG) override { return NotImpl(); }
    HRESULT get_SourceTop(LONG *) override { return NotImpl(); }
    HRESULT put_SourceHeight(LONG) override { return NotImpl(); }
    HRESULT get_SourceHeight(LONG *) override { return NotImpl(); }
    HRESULT put_DestinationLeft(LONG) override { return NotImpl(); }
    HRESULT get_DestinationLeft(LONG *) override { return NotImpl(); }
    HRESULT put_DestinationWidth(LONG) override { return NotImpl(); }
    HRESULT get_DestinationWidth(LONG *) override { return NotImpl(); }
    HRESULT put_DestinationTop(LONG) override { return NotImpl(); }
    HRESULT get_DestinationTop(LONG *) override { return NotImpl(); }
    HRESULT put_DestinationHeight(LONG) override { return NotImpl(); }
    HRESULT get_DestinationHeight(LONG *) override { return NotImpl(); }
    HRESULT SetSourcePosition(LONG, LONG, LONG, LONG) override { return NotImpl(); }
    // The source is always the whole frame. There is no connection check here, so before a type is
    // set this reports 0 x 0.
    HRESULT GetSourcePosition(LONG *left, LONG *top, LONG *width, LONG *height) override {
        if (!left || !top || !width || !height) return E_POINTER;
        std::lock_guard lock(mutex_);
        *left = *top = 0;
        *width = layout_.width;
        *height = layout_.height;
        return S_OK;
    }
    // Succeeds with nothing to reset, since the source is never anything but the whole frame.
    HRESULT SetDefaultSourcePosition() override { return S_OK; }
    // The sums are done in long long so that the check itself cannot overflow. For example, left
    // 2,147,483,000 with width 1,000 gives 2,147,484,000, which is past LONG max, so the call
    // returns E_INVALIDARG. A Classic renderer stores the value, but DestinationLocked ignores it.
    HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override {
        if (width <= 0 || height <= 0 ||
            static_cast<long long>(left) + width > std::numeric_limits<LONG>::max() ||
            static_cast<long long>(top) + height > std::numeric_limits<LONG>::max())
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        destination_ = RECT{left, top, left + width, top + height};
        haveDestination_ = true;
        return S_OK;
    }
    // Converts the effective destination (the one set, else the client area) from RECT edges to
    // origin and size.
    HRESULT GetDestinationPosition(LONG *left, LONG *top, LONG *width, LONG *height) override {
        if (!left || !top || !width || !height) return E_POINTER;
        std::lock_guard lock(mutex_);
        const RECT d = DestinationLocked();
        *left = d.left;
        *top = d.top;
        *width = d.right - d.left;
        *height = d.bottom - d.top;
        return S_OK;
    }
    // Clearing the flag makes DestinationLocked fall back to the client area; destination_ itself
    // is left as it was.
    HRESULT SetDefaultDestinationPosition() override {
        std::lock_guard lock(mutex_);
        haveDestination_ = false;
        return S_OK;
    }
    // Either pointer may be null, but not both. Before connection the result is
    // VFW_E_NOT_CONNECTED.
    HRESULT GetVideoSize(LONG *width, LONG *height) override {
        if (!width && !height) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!Connected()) return VFW_E_NOT_CONNECTED;
        if (width) *width = layout_.width;
        if (height) *height = layout_.height;
        return S_OK;
    }
    HRESULT GetVideoPaletteEntries(LONG, LONG, LONG *, LONG *) override { return E_NOTIMPL; }
    // This is the two-call protocol: a null image asks for the size, a second call copies. The
    // size is a 40-byte header plus width * height * 4 bytes. For 640 x 480 that is 40 + 1,228,800
    // = 1,228,840. Before any frame is kept, the result is E_UNEXPECTED.
    HRESULT GetCurrentImage(LONG *bufferSize, LONG *image) override {
        if (!bufferSize) return E_POINTER;
        std::vector<uint8_t> packed;
        if (!PackedImage(&packed)) return E_UNEXPECTED;
        const auto needed = static_cast<LONG>(packed.size());
        if (!image) {
            *bufferSize = needed;
            return S_OK;
        }
        // A buffer that is too small gets E_OUTOFMEMORY and leaves *bufferSize as the caller gave
        // it.
        if (*bufferSize < needed) return E_OUTOFMEMORY;
        std::memcpy(image, packed.data(), packed.size());
        *bufferSize = needed;
        return S_OK;
    }
    HRESULT IsUsingDefaultSource() override { return S_OK; }
    // S_OK means no destination has been set.
    HRESULT IsUsingDefaultDestination() override {
        std::lock_guard lock(mutex_);
        return haveDestination_ ? S_FALSE : S_OK;
    }

    // --- IVideoWindow (the classic renderer): its window is a child of the owner, made on the
    // thread that names the owner.
    HRESULT put_Caption(BSTR) override { return S_OK; }
    HRESULT get_Caption(BSTR *) override { return NotImpl(); }
    // The window is a child exactly when it has an owner; the style is kept for the asking.
    HRESULT put_WindowStyle(LONG style) override {
        windowStyle_ = style;
        return S_OK;
    }
    HRESULT get_WindowStyle(LONG *style) override {
        if (!style) return E_POINTER;
        *style = windowStyle_;
        return S_OK;
    }
    HRESULT put_WindowStyleEx(LONG) override { return S_OK; }
    HRESULT get_WindowStyleEx(LONG *style) override {
        if (!style) return E_POINTER;
        *style = 0;
        return S_OK;
    }
    HRESULT put_AutoShow(LONG show) override {
        // Any value but OAFALSE (0) turns auto-show on, so 1 works as well as OATRUE (-1).
        autoShow_ = show != OAFALSE;
        return S_OK;
    }
    HRESULT get_AutoShow(LONG *show) override {
        if (!show) return E_POINTER;
        *show = autoShow_ ? OATRUE : OAFALSE;
        return S_OK;
    }
    HRESULT put_WindowState(LONG) override { return S_OK; }
    HRESULT get_WindowState(LONG *) override { return NotImpl(); }
    HRESULT put_BackgroundPalette(LONG) override { return S_OK; }
    HRESULT get_BackgroundPalette(LONG *) override { return NotImpl(); }
    // For any kind but Classic, EnsureOwnWindow returns false, so this gives E_FAIL.
    HRESULT put_Visible(LONG visible) override {
        if (!EnsureOwnWindow()) return E_FAIL;
        ShowWindow(window_.Handle(), visible ? SW_SHOW : SW_HIDE);
        return S_OK;
    }
    HRESULT get_Visible(LONG *visible) override {
        if (!visible) return E_POINTER;
        // Reports OAFALSE when there is no window, without making one.
        const HWND window = window_.Handle();
        *visible = window && IsWindowVisible(window) ? OATRUE : OAFALSE;
        return S_OK;
    }
    HRESULT put_Left(LONG) override { return NotImpl(); }
    HRESULT get_Left(LONG *) override { return NotImpl(); }
    HRESULT put_Width(LONG) override { return NotImpl(); }
    HRESULT get_Width(LONG *) override { return NotImpl(); }
    HRESULT put_Top(LONG) override { return NotImpl(); }
    HRESULT get_Top(LONG *) override { return NotImpl(); }
    HRESULT put_Height(LONG) override { return NotImpl(); }
    HRESULT get_Height(LONG *) override { return NotImpl(); }
    // A null owner passes the check and goes to SetOwner. The frame size is read first, since
    // NativeSize takes mutex_, so the window can be made at the video's size.
    HRESULT put_Owner(OAHWND owner) override {
        const HWND parent = reinterpret_cast<HWND>(owner);
        if (parent && !IsWindow(parent)) return E_INVALIDARG;
        LONG w = 0, h = 0;
        NativeSize(&w, &h);
        const bool made = window_.SetOwner(parent, w, h);
        // The surface is attached outside mutex_ and only swapped in under it.
        auto surface = made ? ui::VideoSurface::Attach(window_.Handle()) : nullptr;
        {
            std::lock_guard lock(mutex_);
            surface_ = surface;
        }
        // When SetOwner fails, surface_ has already been cleared, so Draw stops rather than
        // drawing into a stale window.
        if (!made) return E_FAIL;
        // Draws the kept picture into the new window at once, instead of waiting for the next
        // sample.
        Draw();
        return S_OK;
    }
    HRESULT get_Owner(OAHWND *owner) override {
        if (!owner) return E_POINTER;
        *owner = reinterpret_cast<OAHWND>(window_.Owner());
        return S_OK;
    }
    // Mouse and keyboard messages of the video window are posted on to the drain.
    HRESULT put_MessageDrain(OAHWND drain) override {
        // Validated the same way as the owner: null clears the drain, and a handle that is not a
        // window is rejected.
        const HWND window = reinterpret_cast<HWND>(drain);
        if (window && !IsWindow(window)) return E_INVALIDARG;
        window_.SetDrain(window);
        return S_OK;
    }
    HRESULT get_MessageDrain(OAHWND *drain) override {
        if (!drain) return E_POINTER;
        *drain = reinterpret_cast<OAHWND>(window_.Drain());
        return S_OK;
    }
    HRESULT get_BorderColor(LONG *) override { return NotImpl(); }
    HRESULT put_BorderColor(LONG) override { return NotImpl(); }
    HRESULT get_FullScreenMode(LONG *mode) override {
        if (!mode) return E_POINTER;
        *mode = OAFALSE;
        return S_OK;
    }
    HRESULT put_FullScreenMode(LONG) override { return NotImpl(); }
    HRESULT SetWindowForeground(LONG) override { return S_OK; }
    HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    // Negative sizes are rejected, but zero is allowed. The Draw afterwards re-scales the kept
    // picture to the new client size.
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        if (width < 0 || height < 0) return E_INVALIDARG;
        if (!EnsureOwnWindow()) return E_FAIL;
        MoveWindow(window_.Handle(), left, top, width, height, TRUE);
        Draw();
        return S_OK;
    }
    // GetWindowRect gives screen coordinates. Like put_Visible, this makes the window if there is
    // none.
    HRESULT GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) override {
        if (!left || !top || !width || !height) return E_POINTER;
        RECT r{};
        if (!EnsureOwnWindow() || !GetWindowRect(window_.Handle(), &r)) return E_FAIL;
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT GetMinIdealImageSize(LONG *, LONG *) override { return NotImpl(); }
    HRESULT GetMaxIdealImageSize(LONG *, LONG *) override { return NotImpl(); }
    // No separate restore position is kept, so the current window rectangle is reported.
    HRESULT GetRestorePosition(LONG *l, LONG *t, LONG *w, LONG *h) override {
        return GetWindowPosition(l, t, w, h);
    }
    HRESULT HideCursor(LONG) override { return S_OK; }
    HRESULT IsCursorHidden(LONG *hidden) override {
        if (!hidden) return E_POINTER;
        *hidden = OAFALSE;
        return S_OK;
    }

    // --- IVMRFilterConfig / IVMRFilterConfig9: windowless, one stream, is what is offered.
    HRESULT SetImageCompositor(IUnknown *) override { return E_NOTIMPL; }
    // Zero or one stream is accepted; more streams need a mixer that this renderer does not have.
    HRESULT SetNumberOfStreams(DWORD streams) override { return streams <= 1 ? S_OK : E_NOTIMPL; }
    HRESULT GetNumberOfStreams(DWORD *streams) override {
        if (!streams) return E_POINTER;
        *streams = 1;
        return S_OK;
    }
    // Stored only so that GetRenderingPrefs can return it; drawing does not read it.
    HRESULT SetRenderingPrefs(DWORD prefs) override {
        prefs_ = prefs;
        return S_OK;
    }
    HRESULT GetRenderingPrefs(DWORD *prefs) override {
        if (!prefs) return E_POINTER;
        *prefs = prefs_;
        return S_OK;
    }
    // Only windowless mode is accepted, and GetRenderingMode always reports it.
    HRESULT SetRenderingMode(DWORD mode) override {
        return mode == VMRMode_Windowless ? S_OK : E_NOTIMPL;
    }
    HRESULT GetRenderingMode(DWORD *mode) override {
        if (!mode) return E_POINTER;
        *mode = VMRMode_Windowless;
        return S_OK;
    }

    // --- IVMRWindowlessControl / IVMRWindowlessControl9
    HRESULT GetNativeVideoSize(LONG *width, LONG *height, LONG *arWidth, LONG *arHeight) override {
        std::lock_guard lock(mutex_);
        if (!Connected()) return VFW_E_NOT_CONNECTED;
        if (width) *width = layout_.width;
        if (height) *height = layout_.height;
        if (arWidth) *arWidth = layout_.aspectX;
        if (arHeight) *arHeight = layout_.aspectY;
        return S_OK;
    }
    HRESULT GetMinIdealVideoSize(LONG *, LONG *) override { return NotImpl(); }
    HRESULT GetMaxIdealVideoSize(LONG *, LONG *) override { return NotImpl(); }
    // The source rectangle is ignored. The destination is stored unchecked, and Draw later skips
    // any side that is zero, negative or above kMaxSide. A null destination just redraws.
    HRESULT SetVideoPosition(const RECT *, const RECT *destination) override {
        if (destination) {
            std::lock_guard lock(mutex_);
            destination_ = *destination;
            haveDestination_ = true;
        }
        Draw();
        return S_OK;
    }
    // The source is always the full frame, and the destination is the effective one.
    HRESULT GetVideoPosition(RECT *source, RECT *destination) override {
        std::lock_guard lock(mutex_);
        if (source) *source = RECT{0, 0, layout_.width, layout_.height};
        if (destination) *destination = DestinationLocked();
        return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD *mode) override {
        if (!mode) return E_POINTER;
        *mode = 0;
        return S_OK;
    }
    // Only mode 0 is accepted, and 0 is what GetAspectRatioMode reports.
    HRESULT SetAspectRatioMode(DWORD mode) override { return mode == 0 ? S_OK : E_NOTIMPL; }
    // A null window detaches the surface. Nothing is drawn here, so the picture appears at the
    // next sample or repaint.
    HRESULT SetVideoClippingWindow(HWND window) override {
        if (window && !IsWindow(window)) return E_INVALIDARG;
        auto surface = window ? ui::VideoSurface::Attach(window) : nullptr;
        std::lock_guard lock(mutex_);
        surface_ = surface;
        return S_OK;
    }
    // The HDC is unused; the repaint goes through the surface.
    HRESULT RepaintVideo(HWND, HDC) override {
        Draw();
        return S_OK;
    }
    HRESULT DisplayModeChanged() override { return S_OK; }
    // The caller receives one CoTaskMemAlloc block, the header followed by bottom-up bits, and
    // must free it with CoTaskMemFree.
    HRESULT GetCurrentImage(BYTE **dib) override {
        if (!dib) return E_POINTER;
        std::vector<uint8_t> packed;
        if (!PackedImage(&packed)) return E_FAIL;
        *dib = static_cast<BYTE *>(CoTaskMemAlloc(packed.size()));
        if (!*dib) return E_OUTOFMEMORY;
        std::memcpy(*dib, packed.data(), packed.size());
        return S_OK;
    }
    // Stored only so that GetBorderColor can return it; the area outside the destination is not
    // painted with it.
    HRESULT SetBorderColor(COLORREF color) override {
        border_ = color;
        return S_OK;
    }
    HRESULT GetBorderColor(COLORREF *color) override {
        if (!color) return E_POINTER;
        *color = border_;
        return S_OK;
    }
    HRESULT SetColorKey(COLORREF) override { return S_OK; }
    HRESULT GetColorKey(COLORREF *) override { return NotImpl(); }

    // --- IMFGetService / IMFVideoDisplayControl (the EVR)
    HRESULT GetService(REFGUID service, REFIID riid, void **object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (service != MR_VIDEO_RENDER_SERVICE) return static_cast<HRESULT>(0xC00D36BAu);
        if (riid == IMFVideoDisplayControl::iid) {
            *object = static_cast<IMFVideoDisplayControl *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Unlike the VMR form, this rejects the case where both pointers are null.
    HRESULT GetNativeVideoSize(SIZE *video, SIZE *aspect) override {
        if (!video && !aspect) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!Connected()) return VFW_E_NOT_CONNECTED;
        if (video) *video = SIZE{layout_.width, layout_.height};
        if (aspect) *aspect = SIZE{layout_.aspectX, layout_.aspectY};
        return S_OK;
    }
    HRESULT GetIdealVideoSize(SIZE *, SIZE *) override { return NotImpl(); }
    // The normalized source is ignored. The cast picks the RECT overload, which stores the
    // destination and redraws.
    HRESULT SetVideoPosition(const MFVideoNormalizedRect *, const RECT *destination) override {
        return SetVideoPosition(static_cast<const RECT *>(nullptr), destination);
    }
    // The source is always the whole frame, 0,0 to 1,1 in normalized terms.
    HRESULT GetVideoPosition(MFVideoNormalizedRect *source, RECT *destination) override {
        if (source) *source = MFVideoNormalizedRect{0, 0, 1, 1};
        return GetVideoPosition(static_cast<RECT *>(nullptr), destination);
    }
    // Shares the VMR path: attach a surface to the window, or detach it on null.
    HRESULT SetVideoWindow(HWND window) override { return SetVideoClippingWindow(window); }
    HRESULT GetVideoWindow(HWND *window) override {
        if (!window) return E_POINTER;
        std::lock_guard lock(mutex_);
        *window = surface_ ? surface_->Window() : nullptr;
        return S_OK;
    }
    HRESULT RepaintVideo() override {
        Draw();
        return S_OK;
    }
    // The caller must preset header->biSize to sizeof(BITMAPINFOHEADER) (40). The header is then
    // overwritten with the kept frame's header, and the bits come in a separate CoTaskMemAlloc
    // block. The time stamp is the kept sample's start time.
    HRESULT GetCurrentImage(BITMAPINFOHEADER *header, BYTE **dib, DWORD *dibSize,
                            LONGLONG *timeStamp) override {
        if (!header || !dib || !dibSize) return E_POINTER;
        if (header->biSize != sizeof(BITMAPINFOHEADER)) return E_INVALIDARG;
        std::vector<uint8_t> packed;
        if (!PackedImage(&packed)) return E_FAIL;
        std::memcpy(header, packed.data(), sizeof(BITMAPINFOHEADER));
        // Everything after the 40-byte header: for 640 x 480 that is 1,228,800 bytes.
        const std::size_t bits = packed.size() - sizeof(BITMAPINFOHEADER);
        *dib = static_cast<BYTE *>(CoTaskMemAlloc(bits));
        if (!*dib) return E_OUTOFMEMORY;
        std::memcpy(*dib, packed.data() + sizeof(BITMAPINFOHEADER), bits);
        *dibSize = static_cast<DWORD>(bits);
        if (timeStamp) {
            std::lock_guard lock(mutex_);
            *timeStamp = frameTime_;
        }
        return S_OK;
    }
    HRESULT SetFullscreen(BOOL) override { return NotImpl(); }
    HRESULT GetFullscreen(BOOL *full) override {
        if (!full) return E_POINTER;
        *full = FALSE;
        return S_OK;
    }

    // --- IQualProp
    HRESULT get_FramesDroppedInRenderer(int *frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        *frames = static_cast<int>(dropped_);
        return S_OK;
    }
    HRESULT get_FramesDrawn(int *frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        *frames = static_cast<int>(drawn_);
        return S_OK;
    }
    // Frames per second times 100, over the last second of drawn frames.
    HRESULT get_AvgFrameRate(int *rate) override {
        if (!rate) return E_POINTER;
        std::lock_guard lock(mutex_);
        *rate = 0;
        // Fewer than two draws have no span, so the rate stays 0.
        if (drawTimes_.size() >= 2) {
            const auto span = drawTimes_.back() - drawTimes_.front();
            const double seconds = std::chrono::duration<double>(span).count();
            if (seconds > 0)
                *rate = static_cast<int>(
                    static_cast<double>(drawTimes_.size() - 1) / seconds * 100.0 + 0.5);
        }
        return S_OK;
    }
    // Jitter and sync offsets are not measured and are always reported as 0.
    HRESULT get_Jitter(int *jitter) override {
        if (!jitter) return E_POINTER;
        *jitter = 0;
        return S_OK;
    }
    HRESULT get_AvgSyncOffset(int *offset) override {
        if (!offset) return E_POINTER;
        *offset = 0;
        return S_OK;
    }
    HRESULT get_DevSyncOffset(int *offset) override {
        if (!offset) return E_POINTER;
        *offset = 0;
        return S_OK;
    }

    // --- IVideoFrameStep: Step(n) shows n more frames, then holds the stream and sends
    // EC_STEP_COMPLETE; CancelStep (or stopping) lets it flow again.
    HRESULT Step(DWORD frames, IUnknown *stepObject) override {
        if (stepObject || frames == 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        stepping_ = true;
        stepLeft_ = frames;
        stepChanged_.notify_all();
        return S_OK;
    }
    // A multiple of 0 is always allowed; otherwise stepping needs a connected input.
    HRESULT CanStep(LONG multiple, IUnknown *stepObject) override {
        if (stepObject || multiple < 0) return S_FALSE;
        return input_->IsConnected() || multiple == 0 ? S_OK : S_FALSE;
    }
    // Clearing both fields ends the wait loop in StepDone, so the stream flows freely again.
    HRESULT CancelStep() override {
        std::lock_guard lock(mutex_);
        stepping_ = false;
        stepLeft_ = 0;
        stepChanged_.notify_all();
        return S_OK;
    }

private:
    // The classic renderer's window, made when first needed; the surface draws into it.
    bool EnsureOwnWindow() {
        if (kind_ != Kind::Classic) return false;
        if (window_.Handle() && IsWindow(window_.Handle())) return true;
        LONG w = 0, h = 0;
        NativeSize(&w, &h);
        if (!window_.Ensure(w, h)) return false;
        auto surface = ui::VideoSurface::Attach(window_.Handle());
        std::lock_guard lock(mutex_);
        surface_ = surface;
        return true;
    }

    // Shows the classic renderer's window (made at the connection) as the graph pauses or runs,
    // unless told not to.
    void AutoShow() {
        // Does nothing for non-Classic kinds, when auto-show is off, or when there is no live
        // window; it only ever shows, never hides.
        const HWND window = window_.Handle();
        if (kind_ != Kind::Classic || !autoShow_ || !window || !IsWindow(window)) return;
        if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
    }

    // Takes mutex_, so it must not be called with the lock held.
    void NativeSize(LONG *width, LONG *height) {
        std::lock_guard lock(mutex_);
        *width = layout_.width;
        *height = layout_.height;
    }

    // The caller must hold mutex_. Width is set only by SetMediaType and is positive once a type
    // is accepted.
    bool Connected() const { return layout_.width > 0; }

    // The destination: the one set, else the whole client area of the window.
    RECT DestinationLocked() const {
        if (haveDestination_ && kind_ != Kind::Classic) return destination_;
        LONG w = 0, h = 0;
        if (surface_ && surface_->ClientSize(&w, &h)) return RECT{0, 0, w, h};
        return RECT{0, 0, layout_.width, layout_.height};
    }

    // Keeps the sample's picture, converted to RGB32 at its own size: what a repaint scales
    // again and what the current image is made of (no copy of the sample besides).
    void Keep(IMediaSample *sample) {
        // The sample pointer is taken before the lock; a sample without one is skipped.
        BYTE *data = nullptr;
        if (FAILED(sample->GetPointer(&data))) return;
        std::lock_guard lock(mutex_);
        const LONG length = sample->GetActualDataLength();
        // For example, a 640 x 480 YUY2 frame with a 1,280-byte stride needs 614,400 bytes; a
        // 600,000-byte sample keeps the previous picture.
        if (!Connected() || length < layout_.ImageSize()) return;  // a short frame is not shown
        // picture_ is reused when it already has the size. A failed conversion leaves nothing to
        // draw until the next good frame.
        havePicture_ = detail::ToRgb32(layout_, data, &picture_);
        pictureWidth_ = static_cast<int>(layout_.width);
        pictureHeight_ = static_cast<int>(layout_.height);
        REFERENCE_TIME start = 0, stop = 0;
        // frameTime_ changes only when the sample carries a time.
        if (SUCCEEDED(sample->GetTime(&start, &stop))) frameTime_ = start;
    }

    // Scales the kept picture into the destination and hands it to the surface, in a buffer the
    // surface recycles. A window gone under the renderer ends the drawing, not the stream.
    void Draw() {
        // mutex_ is held only to copy surface_ and the destination, then released while the window
        // is asked for its size, then taken again for the scale.
        std::lock_guard draw(drawLock_);
        std::shared_ptr<ui::VideoSurface> surface;
        RECT d{};
        {
            std::lock_guard lock(mutex_);
            if (!surface_ || !havePicture_) return;
            surface = surface_;
            d = DestinationLocked();
        }
        // Only the part of the destination inside the window is made (a destination larger
        // than the window costs no more than the window).
        LONG clientWidth = 0, clientHeight = 0;
        // A failed size query means the window is gone.
        if (!surface->ClientSize(&clientWidth, &clientHeight)) {
            WindowGone(surface);
            return;
        }
        // The sides are computed in long long, so a rectangle such as left -2,000,000,000 and
        // right 2,000,000,000 cannot overflow.
        const long long w = static_cast<long long>(d.right) - d.left;
        const long long h = static_cast<long long>(d.bottom) - d.top;
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return;
        // The destination is intersected with the client area. For example, destination {-100, 0,
        // 700, 480} in a 640 x 480 client gives shown {0, 0, 640, 480} and clip {100, 0, 740,
        // 480}, which is the visible 640 x 480 part of an 800 x 480 result.
        const RECT shown{std::max<LONG>(d.left, 0), std::max<LONG>(d.top, 0),
                         std::min<LONG>(d.right, clientWidth),
                         std::min<LONG>(d.bottom, clientHeight)};
        const int shownWidth = static_cast<int>(shown.right - shown.left);
        const int shownHeight = static_cast<int>(shown.bottom - shown.top);
        if (shownWidth <= 0 || shownHeight <= 0) return;
        const RECT clip{shown.left - d.left, shown.top - d.top, shown.right - d.left,
                        shown.bottom - d.top};
        // The buffer is sized for the shown part only, at 4 bytes per pixel, and comes from the
        // surface's recycled pool.
        std::vector<uint8_t> scaled = surface->TakeBuffer(
            static_cast<std::size_t>(shownWidth) * static_cast<std::size_t>(shownHeight) * 4);
        {
            // Scaled straight from the kept picture: the lock keeps it whole meanwhile.
            std::lock_guard lock(mutex_);
            // havePicture_ is checked again because SetMediaType may have cleared it while the
            // lock was released. Scaling under the lock keeps Keep from resizing picture_
            // mid-scale.
            if (!havePicture_ || !detail::ScaleRgb32(picture_.data(), pictureWidth_, pictureHeight_,
                                                     static_cast<int>(w), static_cast<int>(h), clip,
                                                     scaled.data(), shownWidth * 4))
                return;
        }
        // A failed present is treated the same as a failed size query.
        if (!surface->Present(std::move(scaled), shownWidth, shownHeight, shown))
            WindowGone(surface);
    }

    // The surface's window is gone: drawing stops there, the stream goes on, and the graph hears
    // of it once per window.
    void WindowGone(const std::shared_ptr<ui::VideoSurface> &surface) {
        // Only the surface that is still current is dropped, so a surface already replaced by
        // put_Owner or SetVideoClippingWindow stays untouched. The event is sent once per surface,
        // outside mutex_.
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            dropped = surface_ == surface;
            if (dropped) surface_.reset();
        }
        if (dropped)
            NotifyEvent(EC_WINDOW_DESTROYED,
                        reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this)), 0);
    }

    // Keeps the draw times of the last second, but never fewer than two. For example, with draws
    // at 0, 0.5 and 1.2 s, the entry at 0 is removed and two remain.
    void CountDrawn() {
        std::lock_guard lock(mutex_);
        ++drawn_;
        const auto now = std::chrono::steady_clock::now();
        drawTimes_.push_back(now);
        while (drawTimes_.size() > 2 && now - drawTimes_.front() > std::chrono::seconds(1))
            drawTimes_.pop_front();
    }

    // Late: the clock is already past the frame's end by more than a frame (never while
    // stepping, where every frame counts).
    bool IsLate(IMediaSample *sample) {
        // Without a frame time the slack is UNITS / 30 = 333,333 units, about 33 ms.
        REFERENCE_TIME slack = UNITS / 30;
        {
            std::lock_guard lock(mutex_);
            if (stepping_) return false;
            if (layout_.frameTime > 0) slack = layout_.frameTime;
        }
        // Without a clock, or when not running (paused, for instance), a frame is never late.
        auto clock = Clock();
        REFERENCE_TIME start = 0, stop = 0, now = 0;
        if (!clock || State() != State_Running || FAILED(sample->GetTime(&start, &stop)) ||
            FAILED(clock->GetTime(&now)))
            return false;
        // For example, stream start 10,000,000 plus sample start 0 gives a due time of 10,000,000.
        // A clock at 10,500,000 is 500,000 past it, which exceeds a slack of 333,667, so the frame
        // is late.
        const REFERENCE_TIME due = StreamStartTime() + start;
        return now - due > slack;
    }

    void StepDone() {
        // When stepping is off, this returns at once and the stream flows.
        std::unique_lock lock(mutex_);
        if (!stepping_) return;
        // For example, after Step(2) the first frame leaves 1 and goes on without waiting; the
        // second reaches 0, sends EC_STEP_COMPLETE and then holds.
        if (stepLeft_ > 0 && --stepLeft_ == 0) {
            // The lock is released around NotifyEvent, so it is not held across a call out to the
            // graph.
            lock.unlock();
            NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
            lock.lock();
        }
        // Hold the stream after the step until another step, a cancel, a stop or a flush (a
        // flush has no hook here, so the wait looks at the pin now and then).
        while (!stopping_ && stepping_ && stepLeft_ == 0 && !input_->IsFlushing())
            stepChanged_.wait_for(lock, std::chrono::milliseconds(20));
    }

    // A destination larger than this on a side is not drawn (a bogus position, not a window).
    static constexpr long long kMaxSide = 16384;

    // Fixed at construction and read without the lock.
    const Kind kind_;
    // Kept separate from mutex_ so that Draw can release mutex_ during window calls while still
    // excluding a second Draw.
    std::mutex drawLock_;  // one Draw at a time

    // The classic renderer's window (made and used on the thread that drives IVideoWindow).
    detail::VideoWindow window_;
    // Like the three fields below, this is set and read by interface calls without mutex_, and is
    // only stored and returned.
    LONG windowStyle_ = 0;
    bool autoShow_ = true;
    DWORD prefs_ = 0;
    COLORREF border_ = 0;

    // Not held while calling Draw, NativeSize, EnsureOwnWindow, PackedImage or NotifyEvent, each
    // of which takes it or calls out.
    std::mutex mutex_;
    // Notified by Step, CancelStep and Stop; StepDone waits on it.
    std::condition_variable stepChanged_;
    // Guarded by mutex_:
    VideoLayout layout_;
    // Its size is pictureWidth_ * pictureHeight_ * 4, in B, G, R, 255 order.
    std::vector<uint8_t> picture_;  // the latest frame in RGB32, top-down
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    // False from a type change until Keep converts a frame successfully; Draw and PackedImage need
    // it.
    bool havePicture_ = false;
    REFERENCE_TIME frameTime_ = 0;
    // Null when there is no window to draw into; Draw then keeps frames without showing them.
    std::shared_ptr<ui::VideoSurface> surface_;
    RECT destination_{};
    bool haveDestination_ = false;
    LONGLONG drawn_ = 0;
    LONGLONG dropped_ = 0;
    std::deque<std::chrono::steady_clock::time_point> drawTimes_;
    // Set by Step and cleared by CancelStep and Stop; while it is set, IsLate never drops a frame.
    bool stepping_ = false;
    // The frames still to show in the current step. Zero while stepping means the stream is held.
    DWORD stepLeft_ = 0;
    // Set by Stop and cleared by Pause and Run; it releases the step hold.
    bool stopping_ = false;

public:
    // A packed bitmap of the kept frame at its native size: BITMAPINFOHEADER + RGB32 bottom-up.
    bool PackedImage(std::vector<uint8_t> *packed) {
        std::lock_guard lock(mutex_);
        if (!havePicture_) return false;
        const int w = pictureWidth_, h = pictureHeight_;
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(row * static_cast<std::size_t>(h));
        packed->resize(sizeof header + header.biSizeImage);
        std::memcpy(packed->data(), &header, sizeof header);
        for (int y = 0; y < h; ++y)
            std::memcpy(packed->data() + sizeof header + static_cast<std::size_t>(h - 1 - y) * row,
                        picture_.data() + static_cast<std::size_t>(y) * row, row);
        return true;
    }
};

// The overlay mixer: passes the picture on to the classic renderer unchanged.
class OverlayMixer final : public CTransInPlaceFilter {
public:
    // An in-place transform, so the output sample is the input sample.
    explicit OverlayMixer(IUnknown *outer)
        : CTransInPlaceFilter("Overlay Mixer", outer, CLSID_OverlayMixer) {}
    // Accepts the same types as the renderers, so anything it passes on can be connected to the
    // classic renderer.
    HRESULT CheckInputType(const CMediaType *in) override {
        VideoLayout layout;
        return detail::VideoLayoutOf(in, &layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Leaves the sample as it is, so the picture passes downstream unchanged.
    HRESULT Transform(IMediaSample *) override { return S_OK; }
};

// The kind is a template argument, so each factory below builds one fixed kind. The lambda builds
// the filter from the captured arguments when HandOutNewObject calls it.
template <Kind kind>
HRESULT Make(const char *name, REFCLSID clsid, IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object,
                            [&] { return new VideoRendererFilter(name, outer, clsid, kind); });
}

}  // namespace

// Builds the overlay mixer through the same helper as the renderers, with aggregation passed
// through.
HRESULT CreateOverlayMixer(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new OverlayMixer(outer); });
}
// The classic renderer: its own window, IVideoWindow, and destination always the client area.
HRESULT CreateVideoRenderer(IUnknown *outer, REFIID riid, void **object) {
    return Make<Kind::Classic>("Video Renderer", CLSID_VideoRenderer, outer, riid, object);
}
// VMR-7: windowless only, with IVMRFilterConfig and IVMRWindowlessControl.
HRESULT CreateVmr7(IUnknown *outer, REFIID riid, void **object) {
    return Make<Kind::Vmr7>("Video Mixing Renderer", CLSID_VideoMixingRenderer, outer, riid,
                            object);
}
// VMR-9: the same behaviour as VMR-7, behind the 9 interfaces.
HRESULT CreateVmr9(IUnknown *outer, REFIID riid, void **object) {
    return Make<Kind::Vmr9>("Video Mixing Renderer 9", CLSID_VideoMixingRenderer9, outer, riid,
                            object);
}
// EVR: IMFGetService leads to IMFVideoDisplayControl, on the same drawing path.
HRESULT CreateEvr(IUnknown *outer, REFIID riid, void **object) {
    return Make<Kind::Evr>("Enhanced Video Renderer", CLSID_EnhancedVideoRenderer, outer, riid,
                           object);
}

}  // namespace vex::media
