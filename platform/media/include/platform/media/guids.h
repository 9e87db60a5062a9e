// Media-type, format-type, pin-category and class identifiers as the platform defines them.
#pragma once

#include <platform/com/guid.h>

namespace vex::media {
// The subtype GUID of a FOURCC: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccGuid(DWORD fourcc) {
    // The FOURCC goes into the first 32-bit field and every other field is fixed, so two FOURCC
    // subtypes differ only there; a bare number works as well, as FourccGuid(0x00000001) for
    // MEDIASUBTYPE_PCM below shows.
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// Packs the characters little-endian, first character in the lowest byte:
// MakeFourcc('Y','U','Y','2') puts 0x59 in bits 0-7, 0x55 in bits 8-15, 0x59 in bits 16-23 and
// 0x32 in bits 24-31, giving 0x32595559.
constexpr DWORD MakeFourcc(char a, char b, char c, char d) {
    // Each char is cast to BYTE before widening, so a char with its high bit set (where char is
    // signed) cannot sign-extend and overwrite the higher bytes.
    return static_cast<DWORD>(static_cast<BYTE>(a)) |
           static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}
}  // namespace vex::media

// Major types.
inline constexpr GUID MEDIATYPE_Video =
    vex::media::FourccGuid(vex::media::MakeFourcc('v', 'i', 'd', 's'));
// Major types built this way share the subtypes' FOURCC layout, and the character order matters:
// reversing the four characters gives a different first field.
inline constexpr GUID MEDIATYPE_Audio =
    vex::media::FourccGuid(vex::media::MakeFourcc('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Text =
    vex::media::FourccGuid(vex::media::MakeFourcc('t', 'x', 't', 's'));
inline constexpr GUID MEDIATYPE_Interleaved =
    vex::media::FourccGuid(vex::media::MakeFourcc('i', 'a', 'v', 's'));
// Stream and VBI are literal GUIDs outside the FOURCC layout, so FourccGuid cannot produce them.
inline constexpr GUID MEDIATYPE_Stream = vex::MakeGuid("E436EB83-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIATYPE_VBI = vex::MakeGuid("F72A76E1-EB0A-11D0-ACE4-0000C0CC16BA");

// Subtypes.
inline constexpr GUID MEDIASUBTYPE_NULL = GUID_NULL;
// FOURCC characters are case-sensitive: 'dmb1' and 'DMB1' would give different subtypes, just as
// YUY2 and YUYV differ only in their last character.
inline constexpr GUID MEDIASUBTYPE_YUY2 =
    vex::media::FourccGuid(vex::media::MakeFourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_YUYV =
    vex::media::FourccGuid(vex::media::MakeFourcc('Y', 'U', 'Y', 'V'));
inline constexpr GUID MEDIASUBTYPE_UYVY =
    vex::media::FourccGuid(vex::media::MakeFourcc('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_NV12 =
    vex::media::FourccGuid(vex::media::MakeFourcc('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_MJPG =
    vex::media::FourccGuid(vex::media::MakeFourcc('M', 'J', 'P', 'G'));
inline constexpr GUID MEDIASUBTYPE_dmb1 =
    vex::media::FourccGuid(vex::media::MakeFourcc('d', 'm', 'b', '1'));
// The RGB subtypes are literal GUIDs, not FOURCC values, that differ only in their first field
// (E436EB7A to E436EB7E), so that field cannot be read as characters.
inline constexpr GUID MEDIASUBTYPE_RGB8 = vex::MakeGuid("E436EB7A-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB565 = vex::MakeGuid("E436EB7B-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB555 = vex::MakeGuid("E436EB7C-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB24 = vex::MakeGuid("E436EB7D-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB32 = vex::MakeGuid("E436EB7E-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_ARGB32 = vex::MakeGuid("773C9AC0-3274-11D0-B724-00AA006C1A01");
// Numeric subtypes pass the value straight into the first field without MakeFourcc: 0x00000003
// yields the IEEE_FLOAT identifier.
inline constexpr GUID MEDIASUBTYPE_PCM = vex::media::FourccGuid(0x00000001);
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = vex::media::FourccGuid(0x00000003);
inline constexpr GUID MEDIASUBTYPE_Avi = vex::MakeGuid("E436EB88-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO =
    vex::MakeGuid("E06D8026-DB46-11CF-B4D1-00805F6CBBEA");

// Format types.
inline constexpr GUID FORMAT_None = vex::MakeGuid("0F6417D6-C318-11D0-A43F-00A0C9223196");
// Format types name the layout of a media type's format block; CMediaType::Bitmap finds a bitmap
// header only for VideoInfo and VideoInfo2.
inline constexpr GUID FORMAT_VideoInfo = vex::MakeGuid("05589F80-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_VideoInfo2 = vex::MakeGuid("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");
inline constexpr GUID FORMAT_WaveFormatEx = vex::MakeGuid("05589F81-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_MPEG2Video = vex::MakeGuid("E06D80E3-DB46-11CF-B4D1-00805F6CBBEA");

// Time formats (IMediaSeeking).
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
// These are the units that IMediaSeeking::SetTimeFormat and ConvertTimeFormat take.
inline constexpr GUID TIME_FORMAT_FRAME = vex::MakeGuid("7B785570-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr GUID TIME_FORMAT_SAMPLE = vex::MakeGuid("7B785572-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr GUID TIME_FORMAT_MEDIA_TIME =
    vex::MakeGuid("7B785574-8C82-11CF-BC0C-00AA00AC74F6");

// Pin categories (the pin property set of IKsPropertySet, property 0).
inline constexpr GUID AMPROPSETID_Pin = vex::MakeGuid("9B00F101-1567-11D1-B3F1-00AA003761C5");
// The property id within AMPROPSETID_Pin that reads a pin's category, which is one of the
// PIN_CATEGORY_ identifiers that follow.
inline constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
inline constexpr GUID PIN_CATEGORY_CAPTURE = vex::MakeGuid("FB6C4281-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PIN_CATEGORY_PREVIEW = vex::MakeGuid("FB6C4282-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PIN_CATEGORY_ANALOGVIDEOIN =
    vex::MakeGuid("FB6C4283-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PIN_CATEGORY_VBI = vex::MakeGuid("FB6C4284-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PIN_CATEGORY_VIDEOPORT =
    vex::MakeGuid("FB6C4285-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PIN_CATEGORY_CC = vex::MakeGuid("FB6C4289-0353-11D1-905F-0000C0CC16BA");

// Classes of the runtime and its stock filters.
inline constexpr CLSID CLSID_FilterGraph = vex::MakeGuid("E436EBB3-524F-11CE-9F53-0020AF0BA770");
// CLSID_FilterGraph, this clock, the memory allocator, the Smart Tee and the Null Renderer are the
// classes RegisterMediaClasses makes creatable through CoCreateInstance.
inline constexpr CLSID CLSID_SystemClock = vex::MakeGuid("E436EBB1-524F-11CE-9F53-0020AF0BA770");
inline constexpr CLSID CLSID_MemoryAllocator =
    vex::MakeGuid("1E651CC0-B199-11D0-8212-00C04FC32C45");
inline constexpr CLSID CLSID_SmartTee = vex::MakeGuid("CC58E280-8AA1-11D1-B3F1-00AA003761C5");
inline constexpr CLSID CLSID_NullRenderer = vex::MakeGuid("C1F400A4-3F08-11D3-9F0B-006008039E37");
inline constexpr CLSID CLSID_CaptureGraphBuilder2 =
    vex::MakeGuid("BF87B6E1-8C27-11D0-B3F0-00AA003761C5");
inline constexpr CLSID CLSID_SystemDeviceEnum =
    vex::MakeGuid("62BE5D10-60EB-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_FilterMapper2 = vex::MakeGuid("CDA42200-BD88-11D0-BD4E-00A0C911CE86");
inline constexpr CLSID CLSID_AsyncReader = vex::MakeGuid("E436EBB5-524F-11CE-9F53-0020AF0BA770");
inline constexpr CLSID CLSID_FileWriter = vex::MakeGuid("8596E5F0-0DA5-11D0-BD21-00A0C911CE86");
// Our own test sources (not platform classes).
inline constexpr CLSID CLSID_VexTestAudioSource =
    vex::MakeGuid("6A1C3E52-4B7D-4F0E-9D21-5C8F0B7A3E11");
// The two test sources differ only in their final byte, so a new id has to be checked against both
// to stay distinct.
inline constexpr CLSID CLSID_VexTestVideoSource =
    vex::MakeGuid("6A1C3E52-4B7D-4F0E-9D21-5C8F0B7A3E10");
