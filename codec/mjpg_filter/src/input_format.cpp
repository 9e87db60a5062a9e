/*
 * Turns a DirectShow input media type into the frame geometry the Motion-JPEG compression call
 * needs, and builds the matching output type. FindInputFormat maps a subtype to a row of the fixed
 * layout table. DescribeInput uses that row to check the bitmap header and derive the stride,
 * first-line offset and least sample length. BuildOutputType and OutputBufferBytes then size the
 * output from the resulting description. Because the table is static, an InputFormat pointer stays
 * valid for as long as the module is loaded.
 */
#include "input_format.h"

#include <pl_enc_mjpg.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vex::mjpgfilter {
namespace {

// FindInputFormat searches the rows in this order. The three packed YUV 4:2:2 layouts take 16 bits
// per pixel, are stored top line first, and default to a packed stride. The RGB rows set bottomUp
// and default to a DWORD-aligned stride.
const std::array<InputFormat, 6> kInputFormats{{
    {&MEDIASUBTYPE_YUY2, MJPG_FOURCC('Y', 'U', 'Y', '2'), 16, false},
    {&MEDIASUBTYPE_UYVY, MJPG_FOURCC('U', 'Y', 'V', 'Y'), 16, false},
    {&MEDIASUBTYPE_YUYV, MJPG_FOURCC('Y', 'U', 'Y', 'V'), 16, false},
    {&MEDIASUBTYPE_RGB24, MJPG_FOURCC('B', 'G', 'R', '3'), 24, true},
    {&MEDIASUBTYPE_RGB32, MJPG_FOURCC('B', 'G', 'R', '4'), 32, true},
    {&MEDIASUBTYPE_ARGB32, MJPG_FOURCC('B', 'G', 'R', 'A'), 32, true},
}};

// A JPEG frame header carries 16-bit sizes.
constexpr int64_t kMaxSide = 65535;
// Two field images' marker segments and padding come to well under this.
constexpr int32_t kHeaderRoom = 4096;
// Sizes are held in int32_t, so the largest frame accepted still fits in an int32_t after
// kHeaderRoom is added to it.
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max() - kHeaderRoom;

// Written as dwBitRate into every output type, whatever the input size or rate.
constexpr DWORD kBitRate = 3600000;

}  // namespace

// Linear search of the six rows. It returns a pointer into the static table, or nullptr for any
// other subtype.
const InputFormat *FindInputFormat(const GUID &subtype) {
    for (const InputFormat &f : kInputFormats)
        if (*f.subtype == subtype) return &f;
    return nullptr;
}

HRESULT DescribeInput(const AM_MEDIA_TYPE &type, InputDescription *description) {
    if (type.majortype != MEDIATYPE_Video) return E_INVALIDARG;
    const InputFormat *format = FindInputFormat(type.subtype);
    if (format == nullptr || type.pbFormat == nullptr) return E_INVALIDARG;

    const BITMAPINFOHEADER *bih = nullptr;
    REFERENCE_TIME frameTime = 0;
    // The cbFormat test makes sure the whole header block is present before it is read through the
    // cast. Any other format type, or a short block, is refused.
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
        bih = &vih->bmiHeader;
        frameTime = vih->AvgTimePerFrame;
    } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER2 *>(type.pbFormat);
        bih = &vih->bmiHeader;
        frameTime = vih->AvgTimePerFrame;
    } else {
        return E_INVALIDARG;
    }

    const int64_t width = bih->biWidth;
    // A negative biHeight marks a top-down bitmap. Only its magnitude is the picture height; the
    // sign is used again below to choose the RGB line order.
    const int64_t height = std::llabs(static_cast<int64_t>(bih->biHeight));
    if (width <= 0 || height == 0 || width > kMaxSide || height > kMaxSide) return E_INVALIDARG;
    if (bih->biBitCount != format->bitCount) return E_INVALIDARG;
    const bool yuv = !format->bottomUp;
    // The YUV layouts are told apart from RGB by the bottomUp flag. In packed 4:2:2 two pixels
    // share one chroma pair, so an odd width is refused.
    if (yuv && width % 2 != 0) return E_INVALIDARG;

    // Rounds bits up to whole bytes: 16 gives 2, 24 gives 3 and 32 gives 4.
    const int64_t bytesPerPixel = (bih->biBitCount + 7) / 8;
    const int64_t packedLine = width * bytesPerPixel;
    const int64_t frameBytes = packedLine * height;
    // The stride comes from the image size; without one, RGB lines are DWORD-aligned.
    int64_t stride = bih->biSizeImage != 0 ? bih->biSizeImage / height
                     : yuv                 ? packedLine
                                           : (width * bih->biBitCount + 31) / 32 * 4;
    // Example for RGB24 with biSizeImage 0: width 640 gives packedLine 1920 and stride
    // (15360+31)/32*4 = 1920, while width 641 gives packedLine 1923 and stride 1924. A biSizeImage
    // too small for height whole lines yields a stride below packedLine and is refused.
    if (stride < packedLine || frameBytes > kMaxBytes || stride * height > kMaxBytes)
        return E_INVALIDARG;

    InputDescription d;
    d.format = format;
    d.width = static_cast<int32_t>(width);
    d.height = static_cast<int32_t>(height);
    d.frameBytes = static_cast<int32_t>(frameBytes);
    d.lineStride = static_cast<int32_t>(stride);
    // The last line needs only its pixels, not a whole stride. For example, stride 1924, height
    // 480 and packedLine 1923 give 1924*479+1923 = 923519 bytes.
    d.bytesNeeded = static_cast<int32_t>(stride * (height - 1) + packedLine);
    // Positive-height RGB stores the last line first. The top picture line therefore starts one
    // stride short of the end, and the negative stride makes the compressor step upwards. Top-down
    // RGB and every YUV layout keep offset 0 and a positive stride.
    if (format->bottomUp && bih->biHeight > 0) {
        d.firstLineOffset = static_cast<int32_t>(stride * (height - 1));
        d.lineStride = -d.lineStride;
    }
    d.frameDuration = frameTime;
    *description = d;
    return S_OK;
}

void BuildOutputType(const InputDescription &input, const GUID &subtype, CMediaType *type) {
    type->Clear();
    type->SetType(MEDIATYPE_Video);
    type->SetSubtype(subtype);
    type->SetFormatType(FORMAT_VideoInfo);
    type->SetTemporalCompression(FALSE);
    // The sample size, and biSizeImage below, carry frameBytes, the uncompressed frame size, not
    // the length of any coded frame.
    type->SetSampleSize(static_cast<ULONG>(input.frameBytes));
    auto *vih =
        reinterpret_cast<VIDEOINFOHEADER *>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->rcSource = RECT{0, 0, input.width, input.height};
    vih->rcTarget = vih->rcSource;
    vih->dwBitRate = kBitRate;
    vih->dwBitErrorRate = 0;
    vih->AvgTimePerFrame = input.frameDuration;
    BITMAPINFOHEADER &bih = vih->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = input.width;
    bih.biHeight = input.height;
    bih.biPlanes = 1;
    // Always 24 bits, whichever input layout was connected.
    bih.biBitCount = 24;
    bih.biCompression = MJPG_FOURCC('M', 'J', 'P', 'G');
    bih.biSizeImage = static_cast<DWORD>(input.frameBytes);
}

// DescribeInput caps frameBytes at kMaxBytes, so this sum cannot overflow int32_t.
int32_t OutputBufferBytes(const InputDescription &input) {
    return input.frameBytes + kHeaderRoom;
}

}  // namespace vex::mjpgfilter
