/*
 * Memory helpers for AM_MEDIA_TYPE: the format block and pUnk are owned through COM task memory
 * and reference counts, and are copied deep and freed together. CMediaType wraps an AM_MEDIA_TYPE
 * with value semantics built on these helpers, and adds partial matching and format setters.
 * MediaGuidName and DescribeMediaType turn a type into readable text for traces.
 */
#include <platform/com/runtime.h>
#include <platform/media/media_type.h>

#include <cmath>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>
#include <utility>

// Only the owned parts are released; the GUIDs and sample fields stay as they are. The pointers
// are nulled, so a second call does nothing.
void FreeMediaType(AM_MEDIA_TYPE &type) {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) std::exchange(type.pUnk, nullptr)->Release();
}

void DeleteMediaType(AM_MEDIA_TYPE *type) {
    if (!type) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// The struct is copied shallow first, then the format block and pUnk are given their own copy or
// reference. If allocation fails, target is left holding no block and no pUnk, so freeing it later
// is harmless.
HRESULT CopyMediaType(AM_MEDIA_TYPE *target, const AM_MEDIA_TYPE *source) {
    if (!target || !source) return E_POINTER;
    *target = *source;
    // A zero cbFormat or a null pbFormat both produce no block and cbFormat 0 in the copy.
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    // The copy holds its own reference, which its FreeMediaType later releases.
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

// The struct itself comes from CoTaskMemAlloc, so it is released with DeleteMediaType. Returns
// nullptr on a null source or on any allocation failure.
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *source) {
    if (!source) return nullptr;
    auto *type = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) return nullptr;
    if (FAILED(CopyMediaType(type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

// The default is null GUIDs and fixed-size samples of 1 byte; Clear restores this same state.
CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

CMediaType::CMediaType(const GUID &major, const GUID &sub) : CMediaType() {
    majortype = major;
    subtype = sub;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE &other) : AM_MEDIA_TYPE{} {
    // Starts from a zeroed struct, so nothing is left owned when the copy throws.
    if (FAILED(CopyMediaType(this, &other))) throw std::bad_alloc();
}

CMediaType::CMediaType(const CMediaType &other)
    : CMediaType(static_cast<const AM_MEDIA_TYPE &>(other)) {}

// Takes the source's pointers and zeroes the source, so its destructor frees nothing. The
// moved-from object is all zero, not in the default state: it has no fixed sample size and
// lSampleSize is 0.
CMediaType::CMediaType(CMediaType &&other) noexcept : AM_MEDIA_TYPE(other) {
    static_cast<AM_MEDIA_TYPE &>(other) = AM_MEDIA_TYPE{};
}

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &other) {
    if (&other == this) return *this;
    // The copy is made first, so a bad_alloc leaves *this unchanged. Only then are the old
    // contents freed by the move assignment.
    CMediaType copy(other);
    return *this = std::move(copy);
}

CMediaType &CMediaType::operator=(const CMediaType &other) {
    return *this = static_cast<const AM_MEDIA_TYPE &>(other);
}

CMediaType &CMediaType::operator=(CMediaType &&other) noexcept {
    if (&other == this) return *this;
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE &>(*this) = other;
    static_cast<AM_MEDIA_TYPE &>(other) = AM_MEDIA_TYPE{};
    return *this;
}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

// Sample size, temporal compression and pUnk are not compared. Two types with cbFormat 0 are equal
// whatever their format pointers hold.
bool CMediaType::operator==(const AM_MEDIA_TYPE &other) const {
    if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype)
        return false;
    if (cbFormat != other.cbFormat) return false;
    return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

bool CMediaType::IsFullySpecified() const {
    return majortype != GUID_NULL && subtype != GUID_NULL && formattype != GUID_NULL;
}

// GUID_NULL fields in partial act as wildcards. For example, Video/GUID_NULL/GUID_NULL matches
// every video type. The format bytes are compared only when partial names a format type.
bool CMediaType::MatchesPartial(const AM_MEDIA_TYPE &partial) const {
    if (partial.majortype != GUID_NULL && partial.majortype != majortype) return false;
    if (partial.subtype != GUID_NULL && partial.subtype != subtype) return false;
    if (partial.formattype != GUID_NULL) {
        if (partial.formattype != formattype) return false;
        if (partial.cbFormat != cbFormat) return false;
        if (cbFormat && std::memcmp(partial.pbFormat, pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

void CMediaType::SetSampleSize(ULONG size) {
    // A size of 0 marks the samples as variable-sized; lSampleSize keeps its previous value.
    if (size == 0) {
        bFixedSizeSamples = FALSE;
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

void CMediaType::SetFormat(const void *data, ULONG length) {
    // Copy before the old block goes: `data` may point into it (a type given its own format).
    BYTE *block = nullptr;
    if (length) {
        block = static_cast<BYTE *>(CoTaskMemAlloc(length));
        // If this throws, the old format block is kept. A length of 0 leaves the type with no
        // block.
        if (!block) throw std::bad_alloc();
        std::memcpy(block, data, length);
    }
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
}

// The new block is zero-filled and owned by the type. The returned pointer becomes invalid on the
// next SetFormat, AllocFormatBuffer, ResetFormatBuffer or Clear.
BYTE *CMediaType::AllocFormatBuffer(ULONG length) {
    BYTE *block = nullptr;
    if (length) {
        block = static_cast<BYTE *>(CoTaskMemAlloc(length));
        if (!block) throw std::bad_alloc();
        std::memset(block, 0, length);
    }
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::Clear() {
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE &>(*this) = AM_MEDIA_TYPE{};
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

// Points into the format block, and only when the block is at least as large as the header
// structure. The pointer is valid only while the format is unchanged.
const BITMAPINFOHEADER *CMediaType::Bitmap() const {
    if (formattype == FORMAT_VideoInfo && cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER *>(pbFormat)->bmiHeader;
    if (formattype == FORMAT_VideoInfo2 && cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(pbFormat)->bmiHeader;
    return nullptr;
}

namespace vex::media {

std::string MediaGuidName(const GUID &guid) {
    struct Named {
        const GUID *guid;
        const char *name;
    };
    static const Named names[] = {
        {&GUID_NULL, "*"},
        {&MEDIATYPE_Video, "Video"},
        {&MEDIATYPE_Audio, "Audio"},
        {&MEDIATYPE_Stream, "Stream"},
        {&MEDIATYPE_Interleaved, "Interleaved"},
        {&MEDIATYPE_Text, "Text"},
        {&MEDIATYPE_VBI, "VBI"},
        {&MEDIASUBTYPE_RGB8, "RGB8"},
        {&MEDIASUBTYPE_RGB555, "RGB555"},
        {&MEDIASUBTYPE_RGB565, "RGB565"},
        {&MEDIASUBTYPE_RGB24, "RGB24"},
        {&MEDIASUBTYPE_RGB32, "RGB32"},
        {&MEDIASUBTYPE_ARGB32, "ARGB32"},
        {&MEDIASUBTYPE_PCM, "PCM"},
        {&MEDIASUBTYPE_IEEE_FLOAT, "IEEE_FLOAT"},
        {&MEDIASUBTYPE_Avi, "Avi"},
        {&MEDIASUBTYPE_MPEG2_VIDEO, "MPEG2_VIDEO"},
        {&FORMAT_None, "None"},
        {&FORMAT_VideoInfo, "VideoInfo"},
        {&FORMAT_VideoInfo2, "VideoInfo2"},
        {&FORMAT_WaveFormatEx, "WaveFormatEx"},
        {&FORMAT_MPEG2Video, "MPEG2Video"},
    };
    for (const Named &n : names)
        if (*n.guid == guid) return n.name;
    // A FOURCC subtype prints as its four characters when they are printable.
    if (guid.Data2 == 0 && guid.Data3 == 0x0010 && FourccGuid(guid.Data1) == guid) {
        std::string code;
        for (int i = 0; i < 4; ++i) {
            // Characters are read from the low byte up, so the lowest byte of Data1 is printed
            // first.
            const char c = static_cast<char>((guid.Data1 >> (8 * i)) & 0xFF);
            if (c < 0x20 || c > 0x7E) return GuidText(guid);
            code += c;
        }
        return code;
    }
    return GuidText(guid);
}

std::string DescribeMediaType(const AM_MEDIA_TYPE *type) {
    if (!type) return "(null)";
    std::ostringstream out;
    out << MediaGuidName(type->majortype) << '/' << MediaGuidName(type->subtype) << ' '
        << MediaGuidName(type->formattype);
    const BITMAPINFOHEADER *bitmap = nullptr;
    REFERENCE_TIME frameTime = 0;
    // A format is decoded only when cbFormat covers its structure; a shorter block is reported by
    // its byte count further down.
    if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat);
        bitmap = &vih->bmiHeader;
        frameTime = vih->AvgTimePerFrame;
    } else if (type->formattype == FORMAT_VideoInfo2 &&
               type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        auto *vih = reinterpret_cast<const VIDEOINFOHEADER2 *>(type->pbFormat);
        bitmap = &vih->bmiHeader;
        frameTime = vih->AvgTimePerFrame;
        if (vih->dwInterlaceFlags & AMINTERLACE_IsInterlaced) out << " interlaced";
    } else if (type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= sizeof(WAVEFORMATEX)) {
        auto *wfx = reinterpret_cast<const WAVEFORMATEX *>(type->pbFormat);
        out << ' ' << wfx->nSamplesPerSec << "Hz " << wfx->nChannels << "ch " << wfx->wBitsPerSample
            << "bit";
    }
    if (bitmap) {
        out << ' ' << bitmap->biWidth << 'x' << bitmap->biHeight << ' ' << bitmap->biBitCount
            << "bpp";
        if (frameTime > 0) {
            // AvgTimePerFrame is in 100-ns units, and UNITS is 10,000,000. For example, 333667
            // gives 29.97 after rounding to two decimals.
            const double fps = static_cast<double>(UNITS) / static_cast<double>(frameTime);
            out << ' ' << std::round(fps * 100.0) / 100.0 << "fps";
        }
    }
    // The size is printed only for fixed-size samples, since lSampleSize means nothing otherwise.
    if (type->bFixedSizeSamples) out << " size " << type->lSampleSize;
    // The byte count is printed for format types not decoded above. This includes a VideoInfo
    // block too short to read, because bitmap stays null for it.
    if (type->formattype != GUID_NULL && type->formattype != FORMAT_None && !bitmap &&
        type->formattype != FORMAT_WaveFormatEx)
        out << " format " << type->cbFormat << " bytes";
    return out.str();
}

}  // namespace vex::media

std::string CMediaType::Describe() const {
    return vex::media::DescribeMediaType(this);
}

std::ostream &operator<<(std::ostream &out, const CMediaType &type) {
    return out << type.Describe();
}
