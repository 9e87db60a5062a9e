/*
 * Translates between pin media types and StreamFormat in both directions. ReadStreamFormat resets
 * the output, checks the major type and format block, then hands off to ReadVideo or ReadAudio,
 * which fill the picture or sound fields and map the subtype to a libav codec through kCodecs. The
 * builders go the other way: CompressedVideoType and CompressedAudioType take the subtype from the
 * same table and write a VideoInfo2 or WaveFormatEx block with the global header appended, while
 * Yuy2VideoType and PcmAudioType make uncompressed types from plain numbers. PictureAspect and
 * SampleAspect derive the aspect ratios the video builders write.
 */
#include "media_formats.h"

#include <codecs/codec_ids.h>
#include <platform/media/types.h>

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/rational.h>
}

namespace vex::codecs {
namespace {

// The video flag keeps lookups from matching across kinds: ReadVideo only considers video entries
// and ReadAudio only audio ones.
struct CodecSubtype {
    AVCodecID codec;
    const GUID *subtype;
    bool video;
};

// The one table both directions use: SubtypeOfCodec returns the first entry with a codec, while
// the read loops have no break, so each subtype and codec appears once here.
const CodecSubtype kCodecs[] = {
    {AV_CODEC_ID_MPEG2VIDEO, &MEDIASUBTYPE_MPEG2_VIDEO, true},
    {AV_CODEC_ID_H264, &MEDIASUBTYPE_H264, true},
    {AV_CODEC_ID_MJPEG, &MEDIASUBTYPE_MJPG, true},
    {AV_CODEC_ID_MP2, &MEDIASUBTYPE_MPEG1Layer2, false},
    {AV_CODEC_ID_AAC, &MEDIASUBTYPE_AacRaw, false},
    {AV_CODEC_ID_PCM_DVD, &MEDIASUBTYPE_DvdLpcm, false},
};

// The subtype's Data1 field serves as the FOURCC, written as biCompression for video and as
// wFormatTag for audio.
DWORD FourccOf(const GUID &subtype) {
    return subtype.Data1;
}

bool ReadVideo(const AM_MEDIA_TYPE &type, StreamFormat &out) {
    const BITMAPINFOHEADER *bitmap = nullptr;
    const BYTE *extra = nullptr;
    ULONG extraLength = 0;
    // The size checks keep the casts within cbFormat. Only VideoInfo2 supplies interlace flags,
    // aspect ratio and a global header after the header.
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER2 *>(type.pbFormat);
        bitmap = &vih->bmiHeader;
        out.frameTime = vih->AvgTimePerFrame;
        out.interlaced = (vih->dwInterlaceFlags & AMINTERLACE_IsInterlaced) != 0;
        out.topFieldFirst = (vih->dwInterlaceFlags & AMINTERLACE_Field1First) != 0;
        out.bitRate = vih->dwBitRate;
        out.aspectX = static_cast<int>(vih->dwPictAspectRatioX);
        out.aspectY = static_cast<int>(vih->dwPictAspectRatioY);
        extra = type.pbFormat + sizeof(VIDEOINFOHEADER2);
        extraLength = type.cbFormat - static_cast<ULONG>(sizeof(VIDEOINFOHEADER2));
    } else if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
        bitmap = &vih->bmiHeader;
        out.frameTime = vih->AvgTimePerFrame;
        out.bitRate = vih->dwBitRate;
    } else {
        return false;
    }
    out.video = true;
    out.width = bitmap->biWidth;
    // A negative height (a top-down bitmap) is taken as its magnitude: -480 gives 480.
    out.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
    if (out.width <= 0 || out.height <= 0 || out.width > 16384 || out.height > 16384) return false;
    // YUY2 and UYVY pack two pixels into four bytes, so an odd width is rejected; raw video
    // returns before the codec table and keeps no global header.
    if (type.subtype == MEDIASUBTYPE_YUY2 || type.subtype == MEDIASUBTYPE_UYVY) {
        if (out.width % 2 != 0) return false;
        out.codec = AV_CODEC_ID_RAWVIDEO;
        out.rawSubtype = type.subtype;
        return true;
    }
    // out.codec was reset to AV_CODEC_ID_NONE by ReadStreamFormat, so a subtype missing from the
    // table leaves it there and the type is refused.
    for (const CodecSubtype &c : kCodecs)
        if (c.video && *c.subtype == type.subtype) out.codec = c.codec;
    if (out.codec == AV_CODEC_ID_NONE) return false;
    if (extra != nullptr && extraLength > 0) out.extradata.assign(extra, extra + extraLength);
    return true;
}

bool ReadAudio(const AM_MEDIA_TYPE &type, StreamFormat &out) {
    if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    const auto *wfx = reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
    out.video = false;
    out.sampleRate = static_cast<int>(wfx->nSamplesPerSec);
    out.channels = wfx->nChannels;
    out.bitRate = static_cast<int64_t>(wfx->nAvgBytesPerSec) * 8;
    // Accepted ranges are 1 to 384000 Hz and 1 to 8 channels.
    if (out.sampleRate <= 0 || out.sampleRate > 384000 || out.channels <= 0 || out.channels > 8)
        return false;
    // Plain PCM is taken only at 16 or 24 bits and copies no global header.
    if (type.subtype == MEDIASUBTYPE_PCM) {
        out.bitsPerSample = wfx->wBitsPerSample;
        if (out.bitsPerSample == 16)
            out.codec = AV_CODEC_ID_PCM_S16LE;
        else if (out.bitsPerSample == 24)
            out.codec = AV_CODEC_ID_PCM_S24LE;
        else
            return false;
        return true;
    }
    for (const CodecSubtype &c : kCodecs)
        if (!c.video && *c.subtype == type.subtype) out.codec = c.codec;
    if (out.codec == AV_CODEC_ID_NONE) return false;
    // DVD LPCM keeps its sample size, which CompressedAudioType writes back when it builds the
    // type.
    if (out.codec == AV_CODEC_ID_PCM_DVD) out.bitsPerSample = wfx->wBitsPerSample;
    // Cannot underflow, since cbFormat was checked against sizeof(WAVEFORMATEX) above. With
    // cbFormat 20 the extra room is 2 bytes, and a cbSize of 5 is refused.
    const ULONG extraLength = type.cbFormat - static_cast<ULONG>(sizeof(WAVEFORMATEX));
    if (wfx->cbSize > extraLength) return false;
    out.extradata.assign(type.pbFormat + sizeof(WAVEFORMATEX),
                         type.pbFormat + sizeof(WAVEFORMATEX) + wfx->cbSize);
    return true;
}

}  // namespace

bool ReadStreamFormat(const AM_MEDIA_TYPE &type, StreamFormat &out) {
    // Resetting clears fields left from an earlier call and sets codec to AV_CODEC_ID_NONE, which
    // the table lookups rely on.
    out = StreamFormat{};
    if (type.pbFormat == nullptr) return false;
    if (type.majortype == MEDIATYPE_Video) return ReadVideo(type, out);
    if (type.majortype == MEDIATYPE_Audio) return ReadAudio(type, out);
    return false;
}

GUID SubtypeOfCodec(AVCodecID codec) {
    for (const CodecSubtype &c : kCodecs)
        if (c.codec == codec) return *c.subtype;
    // Codecs outside the table, such as AV_CODEC_ID_RAWVIDEO or the PCM_S16LE codec, give
    // GUID_NULL.
    return GUID_NULL;
}

CMediaType CompressedVideoType(const StreamFormat &format) {
    CMediaType type(MEDIATYPE_Video, SubtypeOfCodec(format.codec));
    type.SetFormatType(FORMAT_VideoInfo2);
    type.SetTemporalCompression(TRUE);
    type.SetVariableSize();
    const auto extra = static_cast<ULONG>(format.extradata.size());
    // The format block is the header followed directly by the global header, copied in at the end.
    BYTE *block = type.AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER2)) + extra);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER2 *>(block);
    vih->rcSource = {0, 0, format.width, format.height};
    vih->rcTarget = vih->rcSource;
    vih->dwBitRate = static_cast<DWORD>(format.bitRate);
    vih->AvgTimePerFrame = format.frameTime;
    if (format.interlaced)
        vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_FieldPatBothRegular |
                                AMINTERLACE_DisplayModeBobOrWeave |
                                (format.topFieldFirst ? AMINTERLACE_Field1First : 0);
    // A 1920-wide picture with no aspect given gets 16:9.
    const AVRational aspect = PictureAspect(format);
    vih->dwPictAspectRatioX = static_cast<DWORD>(aspect.num);
    vih->dwPictAspectRatioY = static_cast<DWORD>(aspect.den);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = format.width;
    vih->bmiHeader.biHeight = format.height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = FourccOf(type.subtype);
    if (extra > 0) std::memcpy(block + sizeof(VIDEOINFOHEADER2), format.extradata.data(), extra);
    return type;
}

CMediaType CompressedAudioType(const StreamFormat &format) {
    CMediaType type(MEDIATYPE_Audio, SubtypeOfCodec(format.codec));
    type.SetFormatType(FORMAT_WaveFormatEx);
    type.SetVariableSize();
    const auto extra = static_cast<ULONG>(format.extradata.size());
    BYTE *block = type.AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX)) + extra);
    auto *wfx = reinterpret_cast<WAVEFORMATEX *>(block);
    wfx->nChannels = static_cast<WORD>(format.channels);
    wfx->nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    // Bits per second become bytes per second: 192000 gives 24000.
    wfx->nAvgBytesPerSec = static_cast<DWORD>(format.bitRate / 8);
    if (format.codec == AV_CODEC_ID_PCM_DVD) {
        // Not a wave format tag of its own: the subtype says what it is.
        wfx->wBitsPerSample =
            static_cast<WORD>(format.bitsPerSample > 0 ? format.bitsPerSample : 16);
        // With no sample size known, 16 bits is assumed: 2 channels of 16 bits give a block of 4
        // bytes.
        wfx->nBlockAlign = static_cast<WORD>(format.channels * wfx->wBitsPerSample / 8);
    } else {
        wfx->wFormatTag = static_cast<WORD>(FourccOf(type.subtype));
        // Compressed audio is treated as byte-granular.
        wfx->nBlockAlign = 1;
    }
    wfx->cbSize = static_cast<WORD>(extra);
    if (extra > 0) std::memcpy(block + sizeof(WAVEFORMATEX), format.extradata.data(), extra);
    return type;
}

CMediaType Yuy2VideoType(int width, int height, REFERENCE_TIME frameTime, bool interlaced,
                         bool topFieldFirst) {
    CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    type.SetFormatType(FORMAT_VideoInfo2);
    // YUY2 takes 2 bytes per pixel: 720 by 576 gives 829440 bytes.
    const auto size = static_cast<ULONG>(width) * static_cast<ULONG>(height) * 2;
    type.SetSampleSize(size);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER2 *>(
        type.AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER2))));
    vih->rcSource = {0, 0, width, height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = frameTime;
    if (interlaced)
        vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_FieldPatBothRegular |
                                AMINTERLACE_DisplayModeBobOrWeave |
                                (topFieldFirst ? AMINTERLACE_Field1First : 0);
    // Only the size is set, so PictureAspect uses the width rule: 720 wide gives 4:3.
    StreamFormat shape;
    shape.width = width;
    shape.height = height;
    const AVRational aspect = PictureAspect(shape);
    vih->dwPictAspectRatioX = static_cast<DWORD>(aspect.num);
    vih->dwPictAspectRatioY = static_cast<DWORD>(aspect.den);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 16;
    vih->bmiHeader.biCompression = FourccOf(MEDIASUBTYPE_YUY2);
    vih->bmiHeader.biSizeImage = size;
    return type;
}

CMediaType PcmAudioType(int sampleRate, int channels) {
    CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    type.SetFormatType(FORMAT_WaveFormatEx);
    // One sample frame of 16-bit audio: stereo gives 4 bytes.
    type.SetSampleSize(static_cast<ULONG>(channels) * 2);
    auto *wfx = reinterpret_cast<WAVEFORMATEX *>(
        type.AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX))));
    // 1 is the wave format tag of integer PCM.
    wfx->wFormatTag = 1;
    wfx->nChannels = static_cast<WORD>(channels);
    wfx->nSamplesPerSec = static_cast<DWORD>(sampleRate);
    wfx->wBitsPerSample = 16;
    wfx->nBlockAlign = static_cast<WORD>(channels * 2);
    // 48000 Hz stereo gives 192000 bytes per second.
    wfx->nAvgBytesPerSec = static_cast<DWORD>(sampleRate * channels * 2);
    return type;
}

AVRational PictureAspect(const StreamFormat &format) {
    if (format.aspectX > 0 && format.aspectY > 0) {
        AVRational given{};
        // av_reduce brings the ratio to lowest terms with both parts at most 65535: 32:18 becomes
        // 16:9.
        av_reduce(&given.num, &given.den, format.aspectX, format.aspectY, 65535);
        return given;
    }
    return format.width >= 1280 ? AVRational{16, 9} : AVRational{4, 3};
}

AVRational SampleAspect(const StreamFormat &format) {
    const AVRational picture = PictureAspect(format);
    AVRational sample{};
    // The sample aspect is the picture aspect times height over width. For 4:3 at 720 by 576 that
    // is 2304/2160, reduced to 16/15.
    av_reduce(&sample.num, &sample.den, static_cast<int64_t>(picture.num) * format.height,
              static_cast<int64_t>(picture.den) * format.width, 65535);
    return sample;
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The buffer is zeroed and sized to the library's maximum message length.
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace vex::codecs
