// The media runtime's value types: times, media types, format blocks, allocator properties,
// pin and filter information, and the filter mapper's registration structures. Layouts and
// sizes are those the platform documents, so that format blocks and saved data read alike.
#pragma once

#include <platform/base/win_types.h>
#include <platform/com/unknown.h>

// Media time in 100-nanosecond units.
using REFERENCE_TIME = LONGLONG;
// Ticks per second. For example, UNITS / 30 gives 333333 ticks per frame at 30 fps, because the
// division truncates the 333333.33.
inline constexpr REFERENCE_TIME UNITS = 10'000'000;
// 10000 ticks, so 40 ms is 40 * MILLISECONDS = 400000.
inline constexpr REFERENCE_TIME MILLISECONDS = UNITS / 1000;

// Window handles and event handles as the automation interfaces pass them.
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using OAFilterState = LONG;
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

// RECT: platform/base/win_types.h.
static_assert(sizeof(RECT) == 16);

// pbFormat points to cbFormat bytes whose layout formattype names. The 88 bytes are three GUIDs
// and three 4-byte fields (60 bytes), padding to 64 for pUnk, then cbFormat at 72 and padding to
// 80 for pbFormat.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown *pUnk;
    ULONG cbFormat;
    BYTE *pbFormat;
};
static_assert(sizeof(AM_MEDIA_TYPE) == 88 && alignof(AM_MEDIA_TYPE) == 8);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

// The two RECTs and two DWORDs take 40 bytes, so AvgTimePerFrame lands 8-aligned at 40 with no
// padding, and bmiHeader at 48 ends at 88.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

// Six DWORDs (24 bytes) after AvgTimePerFrame move bmiHeader from 48 to 72. With its 40 bytes that
// gives 112.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    // Both names share one DWORD, so writing either one changes the other.
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

// dwInterlaceFlags of VIDEOINFOHEADER2.
inline constexpr DWORD AMINTERLACE_IsInterlaced = 0x00000001;
inline constexpr DWORD AMINTERLACE_1FieldPerSample = 0x00000002;
inline constexpr DWORD AMINTERLACE_Field1First = 0x00000004;
// These masks cover several bits. Test with (flags & AMINTERLACE_FieldPatternMask) ==
// AMINTERLACE_FieldPatBothRegular, not by checking 0x20 alone. The display mode works the same way
// with its mask and 0x40.
inline constexpr DWORD AMINTERLACE_FieldPatternMask = 0x00000030;
inline constexpr DWORD AMINTERLACE_FieldPatBothRegular = 0x00000020;
inline constexpr DWORD AMINTERLACE_DisplayModeMask = 0x000000C0;
inline constexpr DWORD AMINTERLACE_DisplayModeBobOrWeave = 0x00000040;

#pragma pack(push, 1)
// With pack(1) the fields add up to 2+2+4+4+2+2+2 = 18 bytes. Natural alignment would round the
// structure to 20, and its copy in format blocks would then read wrong.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
// The 18-byte WAVEFORMATEX, a 2-byte union, a 4-byte mask and a 16-byte GUID make 40 bytes. The 22
// bytes past the base are what its cbSize counts.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Four LONGs, 16 bytes: buffer count, bytes per buffer, alignment and prefix bytes.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

// IMemAllocator::GetBuffer flags.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
// The GetBuffer flags are single bits and combine with OR.
inline constexpr DWORD AM_GBF_NOWAIT = 4;
inline constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

// IMediaSample2 properties.
struct AM_SAMPLE2_PROPERTIES {
    // The 64 bytes come from four 4-byte fields (16), tStart and tStop (to 32), and dwStreamId
    // padded to 40. The three pointer-sized members then reach 60, padded to 64.
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE *pMediaType;
    BYTE *pbBuffer;
    LONG cbBuffer;
};
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64);

// The sample flags combine with OR. For example, a sample with a valid start and stop carries 0x10
// | 0x100 = 0x110.
inline constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x01;
inline constexpr DWORD AM_SAMPLE_PREROLL = 0x02;
inline constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x04;
inline constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x08;
inline constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
inline constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
inline constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
inline constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;

struct IBaseFilter;
struct IFilterGraph;

struct PIN_INFO {
    IBaseFilter *pFilter;  // carries a reference the caller releases
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph *pGraph;  // carries a reference the caller releases (null outside a graph)
};

// Filter mapper registration data.
inline constexpr DWORD MERIT_PREFERRED = 0x800000;
// A higher merit is tried earlier. MERIT_HW_COMPRESSOR (0x100050) ranks just above
// MERIT_SW_COMPRESSOR (0x100000).
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
inline constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
inline constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

// These are the bit forms of REGFILTERPINS's BOOL fields bZero, bRendered, bMany and bOutput,
// carried in the single dwFlags of REGFILTERPINS2.
inline constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
inline constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
inline constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
inline constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

struct REGPINTYPES {
    const CLSID *clsMajorType;
    const CLSID *clsMinorType;
};
static_assert(sizeof(REGPINTYPES) == 16);

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};
static_assert(sizeof(REGPINMEDIUM) == 24);

// The 56 bytes: strName, four BOOLs (to 24), two pointers (to 40), and nMediaTypes padded to 48
// before lpMediaType.
struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID *clsConnectsToFilter;
    const WCHAR *strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES *lpMediaType;
};
static_assert(sizeof(REGFILTERPINS) == 56);

// Both UINT counts are followed by 4 bytes of padding, at 12 and at 28, so the pointers start at
// 16, 32 and 40 and the structure ends at 48.
struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES *lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM *lpMedium;
    const CLSID *clsPinCategory;
};
static_assert(sizeof(REGFILTERPINS2) == 48);

// dwVersion selects which union arm is valid, so read cPins and rgPins only for version 1. Two
// DWORDs (8) plus a 16-byte union give 24, with the count at 8 and the pointer at 16.
struct REGFILTER2 {
    DWORD dwVersion;  // 1: rgPins, 2: rgPins2
    DWORD dwMerit;
    // The platform names the members of both versions directly (anonymous structures, a
    // compiler extension).
    union {
        __extension__ struct {
            ULONG cPins;
            const REGFILTERPINS *rgPins;
        };
        __extension__ struct {
            ULONG cPins2;
            const REGFILTERPINS2 *rgPins2;
        };
    };
};
static_assert(sizeof(REGFILTER2) == 24);

// IMediaSeeking capabilities and positioning flags.
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
// The positioning values 0-3 fill the two low bits and are read through
// AM_SEEKING_PositioningBitsMask, while 0x4 and above are separate flags. For example,
// AbsolutePositioning | SeekToKeyFrame = 0x5, and 0x5 & 0x3 = 1.
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x8;
inline constexpr DWORD AM_SEEKING_Segment = 0x10;
inline constexpr DWORD AM_SEEKING_NoFlush = 0x20;
inline constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
inline constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
inline constexpr DWORD AM_SEEKING_Source = 0x100;

// Quality messages (IQualityControl).
enum QualityMessageType { Famine = 0, Flood = 1 };
// Late and TimeStamp are REFERENCE_TIME values, so they are in 100-ns ticks like every other time
// here.
struct Quality {
    QualityMessageType Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};
