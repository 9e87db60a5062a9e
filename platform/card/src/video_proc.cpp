/*
 * A pass-through video filter for packed 16-bit YUY2 or UYVY frames. It can blend fields to
 * deinterlace, and it can grab a single frame into a buffer the caller owns. The input type sets
 * the frame geometry: width, height and a stride of width times two. The output type must equal
 * the input type. Transform either copies each sample or blends it, then fills the armed grab
 * buffer once. The control methods run on the caller's threads, and the streaming thread reads the
 * same fields, so every access to them locks mutex_. CreateVidProc is the only way to make the
 * filter.
 */
#include <platform/base/exception_barrier.h>
#include <platform/card/video_proc.h>
#include <platform/media/errors.h>
#include <platform/media/transform.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace vex::card {

// Each output line is a rounded 1-2-1 weighted average of the line above, the line itself and the
// line below. At the edges, the one neighbour that exists stands in for the one that is missing.
// Example: bytes 10, 20, 30 give (10 + 40 + 30 + 2) >> 2 = 20. Only the first width * 2 bytes of
// each line are written, and a height of zero writes nothing.
void BlendFields(const BYTE *in, BYTE *out, LONG width, LONG height, LONG stride) {
    const std::size_t bytes = static_cast<std::size_t>(width) * 2;
    const auto line = [&](const BYTE *base, LONG y) {
        return base + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    };
    // With a single line, both neighbours would lie outside the picture, so the line is copied
    // unchanged.
    if (height == 1) {
        std::memcpy(out, in, bytes);
        return;
    }
    for (LONG y = 0; y < height; ++y) {
        const BYTE *a = line(in, y > 0 ? y - 1 : y + 1);
        const BYTE *b = line(in, y);
        const BYTE *c = line(in, y + 1 < height ? y + 1 : y - 1);
        // line() yields const pointers, so the cast restores the writability that out already had.
        BYTE *o = const_cast<BYTE *>(line(out, y));
        // The sum is at most 4 * 255 + 2 = 1022, so it fits in an int. The +2 makes the shift by
        // two round halves upward.
        for (std::size_t x = 0; x < bytes; ++x)
            o[x] = static_cast<BYTE>((a[x] + 2 * b[x] + c[x] + 2) >> 2);
    }
}

namespace {

// Takes part in COM aggregation. The IUnknown methods that VideoProcControl inherits forward to
// the owning object, and only NonDelegatingQueryInterface answers for the filter itself.
class VidProc final : public CTransformFilter, public VideoProcControl {
public:
    explicit VidProc(IUnknown *outer) : CTransformFilter("VidProc", outer, CLSID_VidProc) {}

    // GetOwner() is the outer object when the filter is aggregated, and otherwise the filter's own
    // non-delegating unknown.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    // Adds only VideoProcControl and passes every other interface ID to the base filter.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == VideoProcControl::iid)
            return GetInterface(static_cast<VideoProcControl *>(this), object);
        return CTransformFilter::NonDelegatingQueryInterface(riid, object);
    }

    // The input is accepted exactly when Geometry can read a usable 16-bit packed layout from it.
    HRESULT CheckInputType(const CMediaType *in) override {
        return Geometry(*in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // No conversion is done, so the output type must compare equal to the input type.
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers a single output type, the input's current one, and only after the input is connected.
    // Position 1 and higher end the enumeration.
    HRESULT GetMediaType(int position, CMediaType *out) override {
        if (position < 0) return E_INVALIDARG;
        if (!InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *out = InputPin()->CurrentMediaType();
        return S_OK;
    }
    // Dereferences Geometry's result, so the input type must be one that CheckInputType accepted.
    // The geometry is stored before the base class records the type.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *type) override {
        if (direction == PINDIR_INPUT) {
            std::lock_guard lock(mutex_);
            geometry_ = *Geometry(*type);
        }
        return CTransformFilter::SetMediaType(direction, type);
    }
    // Example: 1920 x 1080 gives a stride of 3840 and buffers of 4,147,200 bytes. The call fails
    // if the allocator grants less.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        LONG size;
        {
            std::lock_guard lock(mutex_);
            size = geometry_.stride * geometry_.height;
        }
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = std::max<LONG>(want.cBuffers, 2);
        want.cbBuffer = std::max(want.cbBuffer, size);
        if (want.cbAlign <= 0) want.cbAlign = 1;
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= size ? S_OK : E_FAIL;
    }

    HRESULT Transform(IMediaSample *in, IMediaSample *out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG length = in->GetActualDataLength();
        // The lock is held for the whole copy, so geometry, mode and grab buffer cannot change in
        // the middle of a frame.
        std::lock_guard lock(mutex_);
        const LONG frame = geometry_.stride * geometry_.height;
        // Rejects an input shorter than one full frame or an output buffer that cannot hold one.
        if (length < frame || out->GetSize() < frame) return VFW_E_BUFFER_OVERFLOW;
        if (deinterlace_)
            BlendFields(src, dst, geometry_.width, geometry_.height, geometry_.stride);
        else
            std::memcpy(dst, src, static_cast<std::size_t>(frame));
        out->SetActualDataLength(frame);
        // Only the first frame after ArmGrab is copied. grabbed_ then stays 1, and later frames
        // skip the grab until ArmGrab is called again. The buffer must hold stride * height bytes.
        if (grabBuffer_ && grabbed_ == 0) {
            std::memcpy(grabBuffer_, dst, static_cast<std::size_t>(frame));
            grabbed_ = 1;
        }
        return S_OK;
    }

    // VideoProcControl
    HRESULT GetVersion(DWORD *version) override {
        if (!version) return E_POINTER;
        *version = 1;
        return S_OK;
    }
    HRESULT GetDeinterlace(BOOL *enabled) override {
        if (!enabled) return E_POINTER;
        std::lock_guard lock(mutex_);
        *enabled = deinterlace_ ? TRUE : FALSE;
        return S_OK;
    }
    // Reports 0 while an armed grab is pending or when no grab is armed, and 1 once the frame has
    // been copied.
    HRESULT GetGrabbedFrames(LONG *count) override {
        if (!count) return E_POINTER;
        std::lock_guard lock(mutex_);
        *count = grabbed_;
        return S_OK;
    }
    // A null buffer with zero frames disarms and clears the count. A non-null buffer needs exactly
    // one frame and a connected input, and the pointer is kept for the streaming thread to write
    // through.
    HRESULT ArmGrab(BYTE *buffer, LONG frames) override {
        std::lock_guard lock(mutex_);
        if (!buffer) {
            if (frames != 0) return E_POINTER;
            grabBuffer_ = nullptr;
            grabbed_ = 0;
            return S_OK;
        }
        if (frames != 1) return E_INVALIDARG;
        if (geometry_.width == 0) return VFW_E_NOT_CONNECTED;
        grabBuffer_ = buffer;
        grabbed_ = 0;
        return S_OK;
    }
    // Bits per pixel is fixed at 16 because Geometry accepts no other depth.
    HRESULT GetFrameGeometry(LONG *width, LONG *height, LONG *bitsPerPixel, LONG *stride) override {
        if (!width || !height || !bitsPerPixel || !stride) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (geometry_.width == 0) return VFW_E_NOT_CONNECTED;
        *width = geometry_.width;
        *height = geometry_.height;
        *bitsPerPixel = 16;
        *stride = geometry_.stride;
        return S_OK;
    }
    // Copies min(count, 16) stored values, so a count of zero copies nothing and a count above 16
    // still writes only 16.
    HRESULT GetDeinterlaceParams(LONG *params, LONG count) override {
        if (!params) return E_POINTER;
        if (count < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        std::copy_n(params_.begin(), std::min<LONG>(count, 16), params);
        return S_OK;
    }
    // Mode must be 0. Enabling needs at least 16 values, and only the first 16 are stored.
    // Disabling leaves the stored values as they were.
    HRESULT SetDeinterlace(BOOL enable, LONG mode, const LONG *params, LONG count) override {
        if (mode != 0) return E_INVALIDARG;
        if (enable && (!params || count < 16)) return params ? E_INVALIDARG : E_POINTER;
        std::lock_guard lock(mutex_);
        if (enable) std::copy_n(params, 16, params_.begin());
        deinterlace_ = enable != FALSE;
        return S_OK;
    }

private:
    // A width of zero means no input type has been set yet. ArmGrab and GetFrameGeometry test for
    // it.
    struct FrameGeometry {
        LONG width = 0, height = 0, stride = 0;
    };
    // Reads bmiHeader from a VIDEOINFOHEADER or a VIDEOINFOHEADER2 by its offset, using memcpy so
    // that pbFormat need not be aligned.
    static std::optional<FrameGeometry> Geometry(const AM_MEDIA_TYPE &type) {
        if (type.majortype != MEDIATYPE_Video ||
            (type.subtype != MEDIASUBTYPE_YUY2 && type.subtype != MEDIASUBTYPE_UYVY) ||
            !type.pbFormat)
            return std::nullopt;
        BITMAPINFOHEADER bih;
        if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
            std::memcpy(&bih, type.pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof bih);
        else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
            std::memcpy(&bih, type.pbFormat + offsetof(VIDEOINFOHEADER2, bmiHeader), sizeof bih);
        else
            return std::nullopt;
        // Width must be positive and even because packed 4:2:2 stores two pixels in four bytes.
        // The sign of the height is ignored. The 16384 caps keep stride * height at no more than
        // 32768 * 16384 = 536,870,912, which fits in a LONG.
        if (bih.biWidth <= 0 || bih.biWidth % 2 != 0 || bih.biHeight == 0 || bih.biWidth > 16384 ||
            std::abs(bih.biHeight) > 16384 || bih.biBitCount != 16)
            return std::nullopt;
        // There is no line padding: 720 pixels give a stride of 1440 bytes.
        return FrameGeometry{bih.biWidth, std::abs(bih.biHeight), bih.biWidth * 2};
    }

    std::mutex mutex_;
    // Guarded by mutex_ (the streaming thread and the control interface's callers):
    FrameGeometry geometry_;
    bool deinterlace_ = false;
    std::array<LONG, 16> params_{};
    // Owned by the caller. Null while no grab is armed.
    BYTE *grabBuffer_ = nullptr;
    LONG grabbed_ = 0;
};

}  // namespace

// By the COM rule, an aggregating caller may ask only for IUnknown.
HRESULT CreateVidProc(IUnknown *outer, REFIID riid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        auto *filter = new VidProc(outer);
        // The temporary reference keeps the filter alive during the query. Release then drops it,
        // which deletes the filter if the query added no reference of its own.
        filter->NonDelegatingAddRef();
        const HRESULT hr = filter->NonDelegatingQueryInterface(riid, object);
        filter->NonDelegatingRelease();
        return hr;
    });
}

}  // namespace vex::card
