// Class identifiers, friendly names, media subtypes and parameter identifiers of the codec
// filter module (encoders, multiplexers, demultiplexers and decoders on libavcodec and
// libavformat).
#pragma once

#include <platform/com/unknown.h>
#include <platform/media/guids.h>

namespace vex::codecs {

// Encoders and multiplexers, found by friendly name in their categories.
inline constexpr CLSID CLSID_LayerIIAudioEncoder =
    vex::MakeGuid("2D982A18-D68F-4AB2-9E4F-E2F62016D3FD");
inline constexpr CLSID CLSID_Mpeg2VideoEncoder =
    vex::MakeGuid("4A91E4EE-4871-47FD-952B-939F3A1719E6");
inline constexpr CLSID CLSID_MpegMultiplexer =
    vex::MakeGuid("11A48E2D-EA42-4DF5-86C2-D45990C88B2A");
inline constexpr CLSID CLSID_AacAudioEncoder =
    vex::MakeGuid("3A8C9574-4274-47DA-8C79-6B8310D254D5");
inline constexpr CLSID CLSID_H264VideoEncoder =
    vex::MakeGuid("414A070F-3E75-431B-823A-5C4F81637833");
inline constexpr CLSID CLSID_Mp4Multiplexer = vex::MakeGuid("C8A5CAFD-CCB3-4473-87F2-7CA4B8D685B0");

// Playback filters, created by class id.
inline constexpr CLSID CLSID_MpegAudioDecoder =
    vex::MakeGuid("2F75E451-A88C-4939-BFE5-D92D48C102F2");
inline constexpr CLSID CLSID_MpegVideoDecoder =
    vex::MakeGuid("BC4EB321-771F-4E9F-AF67-37C631ECA106");
inline constexpr CLSID CLSID_MpegDemultiplexer =
    vex::MakeGuid("136DCBF5-3874-4B70-AE3E-15997D6334F7");
inline constexpr CLSID CLSID_Mp4AudioDecoder =
    vex::MakeGuid("19987CEE-DEE8-49DC-98EC-F21380AA9E68");
inline constexpr CLSID CLSID_Mp4VideoDecoder =
    vex::MakeGuid("96B9D0ED-8D13-4171-A983-B84D88D627BE");
inline constexpr CLSID CLSID_Mp4Demultiplexer =
    vex::MakeGuid("2A55FF12-1657-41D7-9D2D-A2CDC6978FF2");
inline constexpr CLSID CLSID_MjpgVideoDecoder =
    vex::MakeGuid("F900D851-6214-4429-A80F-3153A486D0AF");

// The encoders' property pages (ISpecifyPropertyPages), made by this module's class factory.
// The multiplexers have no parameter a user would set, and no page.
inline constexpr CLSID CLSID_Mpeg2EncoderPropertyPage =
    vex::MakeGuid("57B6A70E-CEFE-440F-AF84-AD4CE1A07F09");
inline constexpr CLSID CLSID_H264EncoderPropertyPage =
    vex::MakeGuid("87618A70-08E5-4373-8E9F-E78F36185BF8");
inline constexpr CLSID CLSID_LayerIIEncoderPropertyPage =
    vex::MakeGuid("E8D8D537-9535-4F47-9ACC-E44F1897DE2B");
inline constexpr CLSID CLSID_AacEncoderPropertyPage =
    vex::MakeGuid("9BF84BB7-DE83-4195-AAD9-C8B485DB8E57");

inline constexpr const char16_t *kLayerIIAudioEncoderName = u"Palomir Layer II Audio Encoder";
inline constexpr const char16_t *kMpeg2VideoEncoderName = u"Palomir MPEG-2 Video Encoder";
inline constexpr const char16_t *kMpegMultiplexerName = u"Palomir MPEG Multiplexer";
inline constexpr const char16_t *kAacAudioEncoderName = u"Palomir AAC Encoder";
inline constexpr const char16_t *kH264VideoEncoderName = u"Palomir AVC/H.264 Video Encoder";
inline constexpr const char16_t *kMp4MultiplexerName = u"Palomir MP4 Multiplexer";
inline constexpr const char16_t *kMjpgVideoDecoderName = u"Palomir MJPG Video Decoder";

// Compressed media subtypes carried between these filters. Video types use FORMAT_VideoInfo2
// (the codec's global header follows the VIDEOINFOHEADER2); audio types FORMAT_WaveFormatEx
// (the global header follows the WAVEFORMATEX, cbSize long).
inline constexpr GUID MEDIASUBTYPE_H264 =
    vex::media::FourccGuid(vex::media::MakeFourcc('H', '2', '6', '4'));
inline constexpr GUID MEDIASUBTYPE_MPEG1Layer2 = vex::media::FourccGuid(0x0050);
inline constexpr GUID MEDIASUBTYPE_AacRaw = vex::media::FourccGuid(0x00FF);
// Uncompressed sound as a program stream carries it (big-endian samples in packets that start
// with their own small header): what the MPEG demultiplexer delivers for a recording made
// without a sound encoder, and what the MPEG audio decoder turns back into PCM.
inline constexpr GUID MEDIASUBTYPE_DvdLpcm = vex::MakeGuid("E06D8032-DB46-11CF-B4D1-00805F6CBBEA");
inline constexpr GUID MEDIASUBTYPE_MpegProgramStream =
    vex::MakeGuid("E06D8022-DB46-11CF-B4D1-00805F6CBBEA");
inline constexpr GUID MEDIASUBTYPE_Mp4Stream =
    vex::MakeGuid("353A4065-3B1F-4CF5-A3BD-4C558A281B66");

// Encoder parameters (IModuleConfig). Every value is a VT_INT.
namespace CodecParam {
inline constexpr GUID BitRate = vex::MakeGuid("B7A56C77-DA77-4C68-94DD-2CF4F408F7A5");     // bits/s
inline constexpr GUID MinBitRate = vex::MakeGuid("62B2E740-6D2E-4599-8347-8DCA61F1292C");  // bits/s
inline constexpr GUID MaxBitRate = vex::MakeGuid("9413963D-25F8-4B48-8095-E65A6827CB46");  // bits/s
inline constexpr GUID ConstantBitRate = vex::MakeGuid("09B4501E-E196-4A90-86C5-ECB00C5C7F24");
inline constexpr GUID GopLength = vex::MakeGuid("AE3DD649-A0C8-4C7C-833F-01E217C7053E");  // frames
inline constexpr GUID BFrames = vex::MakeGuid("6D2D874A-9665-47E8-83CD-C24B39F30ACB");
inline constexpr GUID Profile = vex::MakeGuid("48F1E0D2-B236-40EC-8A6F-9EC8AC189AB8");
inline constexpr GUID Level = vex::MakeGuid("E1E18635-DDDC-4F2F-B1F3-6D78F557233C");
// 0: progressive pictures; 1: interlaced pictures when the input is interlaced.
inline constexpr GUID Interlace = vex::MakeGuid("38A2E1BB-B6FE-4453-81E6-7224B6C8C875");
// Encoder speed, 0 (fastest) .. 9 (slowest, best).
inline constexpr GUID Speed = vex::MakeGuid("30814E2A-91A4-4719-B803-A6D270862C5B");
// Drop input frames that arrive later than this many milliseconds behind the clock (0: never).
inline constexpr GUID DropLateMs = vex::MakeGuid("B98DBDB1-462C-4853-B5B4-48AB9F76B291");
}  // namespace CodecParam

// The two parameters the playback graph sets on the MP4 demultiplexer (each to 1): deliver
// the video stream, deliver the audio stream.
namespace Mp4DemuxParam {
inline constexpr GUID EnableVideo = vex::MakeGuid("3655251A-A86B-4010-A3E8-DE3C87C4FC4A");
inline constexpr GUID EnableAudio = vex::MakeGuid("CF66BF89-1023-4614-8978-3AC0E6379671");
}  // namespace Mp4DemuxParam

// Our diagnostic interface on encoders: frames taken, encoded and dropped because the encoder
// fell behind the clock.
struct IEncoderStatistics : IUnknown {
    static constexpr IID iid = vex::MakeGuid("DFB070AF-4FE3-43BF-B71E-17C52DAA7DFD");
    virtual HRESULT GetStatistics(LONGLONG *received, LONGLONG *encoded, LONGLONG *dropped) = 0;

protected:
    ~IEncoderStatistics() = default;
};

}  // namespace vex::codecs
