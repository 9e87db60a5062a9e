// The AVI Decompressor: a transform ("XForm In" / "XForm Out") from Motion-JPEG to YUY2, RGB32
// or RGB24, and from YUY2 or UYVY to RGB32 or RGB24, at the input's size. The output types are
// offered in that order; a frame that does not decode is dropped (the stream goes on).
#include <platform/media/avi.h>
#include <platform/media/errors.h>
#include <platform/media/transform.h>

#include <cstring>

#include "picture_convert.h"

namespace vex::media {
namespace {

using avi::PictureLayout;

// Maps the four packed picture subtypes to their layout. For any other subtype, MJPG included, it
// returns false and leaves layout unset.
bool LayoutOf(const GUID &subtype, PictureLayout *layout) {
    if (subtype == MEDIASUBTYPE_YUY2)
        *layout = PictureLayout::Yuy2;
    else if (subtype == MEDIASUBTYPE_UYVY)
        *layout = PictureLayout::Uyvy;
    else if (subtype == MEDIASUBTYPE_RGB24)
        *layout = PictureLayout::Rgb24;
    else if (subtype == MEDIASUBTYPE_RGB32)
        *layout = PictureLayout::Rgb32;
    else
        return false;
    return true;
}

class AviDecompressor final : public CTransformFilter {
public:
    explicit AviDecompressor(IUnknown *outer)
        : CTransformFilter("AVI Decompressor", outer, CLSID_AviDecompressor) {}

    HRESULT CheckInputType(const CMediaType *in) override {
        if (in->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
        if (in->subtype != MEDIASUBTYPE_MJPG && in->subtype != MEDIASUBTYPE_YUY2 &&
            in->subtype != MEDIASUBTYPE_UYVY)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // The picture must be 1 to 16384 pixels wide and 1 to 16384 rows high either way up; 640
        // by -480 passes for MJPG.
        const BITMAPINFOHEADER *bih = in->Bitmap();
        if (!bih || bih->biWidth <= 0 || bih->biWidth > 16384 || bih->biHeight == 0 ||
            std::abs(bih->biHeight) > 16384)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Packed YUV input also needs an even width, since YUY2 and UYVY store two pixels in four
        // bytes, and a positive height. A negative height is accepted only for MJPG.
        if (in->subtype != MEDIASUBTYPE_MJPG && (bih->biWidth % 2 != 0 || bih->biHeight < 0))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    // The input is checked again first, so no transform is accepted for an input the pin would
    // refuse.
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override {
        HRESULT hr = CheckInputType(in);
        if (FAILED(hr)) return hr;
        PictureLayout layout;
        if (out->majortype != MEDIATYPE_Video || !LayoutOf(out->subtype, &layout))
            return VFW_E_TYPE_NOT_ACCEPTED;
        // UYVY is never produced, and YUY2 only from MJPG: YUY2 in and RGB32 out passes, but YUY2
        // in and YUY2 out does not.
        if (layout == PictureLayout::Uyvy) return VFW_E_TYPE_NOT_ACCEPTED;
        if (layout == PictureLayout::Yuy2 && in->subtype != MEDIASUBTYPE_MJPG)
            return VFW_E_TYPE_NOT_ACCEPTED;
        const BITMAPINFOHEADER *a = in->Bitmap(), *b = out->Bitmap();
        // The output keeps the input's size: equal widths, and heights equal up to sign.
        if (!b || b->biWidth != a->biWidth || std::abs(b->biHeight) != std::abs(a->biHeight))
            return VFW_E_TYPE_NOT_ACCEPTED;
        // RGB rows run bottom-up (a positive height), YUY2 top-down.
        if (layout != PictureLayout::Yuy2 && b->biHeight < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    // Offers types in the order of the tables below: positions 0 to 2 for MJPG input, 0 to 1 for
    // YUY2 or UYVY, and VFW_S_NO_MORE_ITEMS past the end. Position 1 is RGB32 for MJPG but RGB24
    // for YUY2.
    HRESULT GetMediaType(int position, CMediaType *out) override {
        if (position < 0) return E_INVALIDARG;
        if (!InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
        const CMediaType &in = InputPin()->CurrentMediaType();
        const bool jpeg = in.subtype == MEDIASUBTYPE_MJPG;
        static constexpr PictureLayout kFromJpeg[] = {PictureLayout::Yuy2, PictureLayout::Rgb32,
                                                      PictureLayout::Rgb24};
        static constexpr PictureLayout kFromYuv[] = {PictureLayout::Rgb32, PictureLayout::Rgb24};
        const int count = jpeg ? 3 : 2;
        if (position >= count) return VFW_S_NO_MORE_ITEMS;
        const PictureLayout layout = jpeg ? kFromJpeg[position] : kFromYuv[position];
        const BITMAPINFOHEADER *source = in.Bitmap();
        VIDEOINFOHEADER vih{};
        // Only the frame time is taken from the input's format, and any other format type leaves
        // it zero.
        if (in.formattype == FORMAT_VideoInfo)
            vih.AvgTimePerFrame =
                reinterpret_cast<const VIDEOINFOHEADER *>(in.pbFormat)->AvgTimePerFrame;
        else if (in.formattype == FORMAT_VideoInfo2)
            vih.AvgTimePerFrame =
                reinterpret_cast<const VIDEOINFOHEADER2 *>(in.pbFormat)->AvgTimePerFrame;
        const LONG width = source->biWidth, height = std::abs(source->biHeight);
        auto &bih = vih.bmiHeader;
        bih.biSize = sizeof(BITMAPINFOHEADER);
        bih.biWidth = width;
        // The offered height is always positive, whatever the input's sign, as CheckTransform
        // requires for RGB.
        bih.biHeight = height;
        bih.biPlanes = 1;
        GUID subtype{};
        switch (layout) {
            case PictureLayout::Yuy2:
                subtype = MEDIASUBTYPE_YUY2;
                bih.biBitCount = 16;
                bih.biCompression = vex::media::MakeFourcc('Y', 'U', 'Y', '2');
                break;
            case PictureLayout::Rgb32:
                subtype = MEDIASUBTYPE_RGB32;
                bih.biBitCount = 32;
                bih.biCompression = BI_RGB;
                break;
            default:
                subtype = MEDIASUBTYPE_RGB24;
                bih.biBitCount = 24;
                bih.biCompression = BI_RGB;
                break;
        }
        // The image size comes from avi::RowBytes, the same row size that DecideBufferSize and
        // Transform use.
        bih.biSizeImage =
            static_cast<DWORD>(avi::RowBytes(layout, width) * static_cast<std::size_t>(height));
        *out = CMediaType(MEDIATYPE_Video, subtype);
        out->formattype = FORMAT_VideoInfo;
        out->SetFormat(&vih, sizeof vih);
        out->SetSampleSize(bih.biSizeImage);
        out->SetTemporalCompression(FALSE);
        return S_OK;
    }

    // Asks for at least two buffers of at least the picture size, taking the larger of the type's
    // biSizeImage and the size computed here. A type that understates its image size still gets
    // room for the whole picture. The call fails when the allocator grants less.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        const CMediaType &type = OutputPin()->CurrentMediaType();
        const BITMAPINFOHEADER *bih = type.Bitmap();
        PictureLayout layout;
        if (!bih || !LayoutOf(type.subtype, &layout)) return E_UNEXPECTED;
        // The picture as this filter lays it out, whatever size the type claims.
        const LONG size =
            std::max<LONG>(static_cast<LONG>(bih->biSizeImage),
                           static_cast<LONG>(avi::RowBytes(layout, bih->biWidth) *
                                             static_cast<std::size_t>(std::abs(bih->biHeight))));
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = std::max<LONG>(want.cBuffers, 2);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, size);
        // An unset alignment becomes 1, since CMemAllocator::SetProperties refuses anything that
        // is not a positive power of two.
        if (want.cbAlign <= 0) want.cbAlign = 1;
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= size ? S_OK : E_FAIL;
    }

    HRESULT Transform(IMediaSample *in, IMediaSample *out) override {
        const CMediaType &inType = InputPin()->CurrentMediaType();
        const CMediaType &outType = OutputPin()->CurrentMediaType();
        const BITMAPINFOHEADER *source = inType.Bitmap();
        const BITMAPINFOHEADER *target = outType.Bitmap();
        PictureLayout to;
        if (!source || !target || !LayoutOf(outType.subtype, &to)) return E_UNEXPECTED;
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG width = source->biWidth, height = std::abs(source->biHeight);
        const auto needed =
            static_cast<LONG>(avi::RowBytes(to, width) * static_cast<std::size_t>(height));
        // The output buffer must hold the whole converted picture before anything is written into
        // it.
        if (out->GetSize() < needed) return E_UNEXPECTED;
        const LONG length = in->GetActualDataLength();
        if (inType.subtype == MEDIASUBTYPE_MJPG) {
            // A negative input length is passed as zero.
            if (!avi::DecodeJpeg(src, static_cast<std::size_t>(std::max<LONG>(length, 0)), width,
                                 height, to, dst))
                return S_FALSE;  // a damaged frame is dropped
        } else {
            PictureLayout from;
            // Cannot fail, since CheckInputType lets only YUY2 and UYVY through besides MJPG.
            LayoutOf(inType.subtype, &from);
            // A YUV frame shorter than height rows of the input layout is dropped, the same way as
            // a damaged JPEG.
            if (length <
                static_cast<LONG>(avi::RowBytes(from, width) * static_cast<std::size_t>(height)))
                return S_FALSE;
            avi::PackedYuvToRgb(src, from, width, height, to, dst);
        }
        // Every output frame is a whole uncompressed picture of needed bytes, so each is marked a
        // sync point.
        out->SetActualDataLength(needed);
        out->SetSyncPoint(TRUE);
        return S_OK;
    }
};

}  // namespace

HRESULT CreateAviDecompressor(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new AviDecompressor(outer); });
}

}  // namespace vex::media
