// Media types: the free functions of the platform for AM_MEDIA_TYPE, and CMediaType, a value
// type that owns its format block, compares and prints itself.
#pragma once

#include <platform/media/guids.h>
#include <platform/media/types.h>

#include <iosfwd>
#include <string>

// Frees the format block and releases pUnk; the structure itself stays (and is zeroed there).
void FreeMediaType(AM_MEDIA_TYPE &type);
// FreeMediaType, then CoTaskMemFree of the structure; null is ignored.
void DeleteMediaType(AM_MEDIA_TYPE *type);
// A task-memory copy of `source` (and of its format block); null when out of memory.
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *source);
// Deep copy into `target` (whose old contents are not freed); E_OUTOFMEMORY on failure, with
// `target` then holding no format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE *target, const AM_MEDIA_TYPE *source);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID &major, const GUID &sub = GUID_NULL);
    CMediaType(const AM_MEDIA_TYPE &other);  // deep copy; throws std::bad_alloc
    CMediaType(const CMediaType &other);
    CMediaType(CMediaType &&other) noexcept;
    CMediaType &operator=(const AM_MEDIA_TYPE &other);
    CMediaType &operator=(const CMediaType &other);
    CMediaType &operator=(CMediaType &&other) noexcept;
    ~CMediaType();

    // Same major type, subtype, format type and format bytes (the sample-size fields too).
    bool operator==(const AM_MEDIA_TYPE &other) const;
    bool operator==(const CMediaType &other) const {
        return *this == static_cast<const AM_MEDIA_TYPE &>(other);
    }

    // True when every GUID is set (no wildcard major type, subtype or format type).
    bool IsFullySpecified() const;
    // True when `partial` leaves this type open: each of its GUIDs is null or equal to ours.
    bool MatchesPartial(const AM_MEDIA_TYPE &partial) const;
    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID *Type() const { return &majortype; }
    void SetType(const GUID &t) { majortype = t; }
    const GUID *Subtype() const { return &subtype; }
    void SetSubtype(const GUID &s) { subtype = s; }
    const GUID *FormatType() const { return &formattype; }
    void SetFormatType(const GUID &f) { formattype = f; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    ULONG FormatLength() const { return cbFormat; }
    BYTE *Format() const { return pbFormat; }
    // Replaces the format block with a copy of `length` bytes (throws std::bad_alloc).
    void SetFormat(const void *data, ULONG length);
    // Makes the format block `length` bytes long, zeroed, and returns it.
    BYTE *AllocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    void Clear();

    // The bitmap header inside a FORMAT_VideoInfo or FORMAT_VideoInfo2 block, or null.
    const BITMAPINFOHEADER *Bitmap() const;

    // "Video/YUY2 VideoInfo 720x480 16bpp 29.97fps size 691200" (for traces and test messages).
    std::string Describe() const;
};

std::ostream &operator<<(std::ostream &out, const CMediaType &type);

namespace vex::media {
// The short name of a known media GUID ("Video", "YUY2", "VideoInfo"), else its braced text.
std::string MediaGuidName(const GUID &guid);
// Describe() of a raw media type; "(null)" for null.
std::string DescribeMediaType(const AM_MEDIA_TYPE *type);
}  // namespace vex::media
