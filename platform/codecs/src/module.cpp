// The codec filter module: its class table, the filters' registration data and the four
// exports.
#include <codecs/codec_ids.h>
#include <platform/media/device_enum.h>
#include <platform/media/module_server.h>

#include "audio_encoder_filter.h"
#include "decoder_filter.h"
#include "demux_filter.h"
#include "mux_filter.h"
#include "pages/codec_property_page.h"
#include "video_encoder_filter.h"

namespace {

using namespace vex::codecs;

// Pin data: {name, rendered, output, zero, many, connects-to filter, connects-to pin, types}.
#define VEX_PIN(name, output, types)                                                \
    AMOVIESETUP_PIN {                                                               \
        const_cast<LPWSTR>(name), FALSE, output, FALSE, FALSE, &GUID_NULL, nullptr, \
            static_cast<UINT>(std::size(types)), types                              \
    }

// Raw picture pins offer YUY2 and UYVY, in that order.
const REGPINTYPES kRawVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY}};
const REGPINTYPES kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const REGPINTYPES kMpeg2[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
const REGPINTYPES kH264[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264}};
const REGPINTYPES kMjpgType[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MJPG}};
const REGPINTYPES kLayerII[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Layer2}};
const REGPINTYPES kAac[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_AacRaw}};
// The multiplexer outputs register the byte-stream major type with the container's own subtype.
const REGPINTYPES kPs[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MpegProgramStream}};
const REGPINTYPES kMp4[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_Mp4Stream}};
// The demultiplexer inputs register the byte-stream major type with GUID_NULL as subtype, not a
// container subtype.
const REGPINTYPES kStream[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
// The MPEG multiplexer's picture input registers only MPEG-2, as CodecFits allows for a program
// stream; its content equals kMpeg2.
const REGPINTYPES kPsVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
// The MP4 inputs list two codecs each, H.264 or MPEG-2 for pictures and AAC or Layer II for sound,
// matching CodecFits when mp4 is set.
const REGPINTYPES kMp4Video[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
const REGPINTYPES kMp4Audio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_AacRaw},
                                 {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Layer2}};

// Each encoder and decoder registers one input and one output pin; the output flag is TRUE only on
// the second entry.
const AMOVIESETUP_PIN kLayerIIPins[] = {VEX_PIN(u"XForm In", FALSE, kPcm),
                                        VEX_PIN(u"XForm Out", TRUE, kLayerII)};
const AMOVIESETUP_PIN kAacPins[] = {VEX_PIN(u"XForm In", FALSE, kPcm),
                                    VEX_PIN(u"XForm Out", TRUE, kAac)};
const AMOVIESETUP_PIN kMpeg2EncPins[] = {VEX_PIN(u"XForm In", FALSE, kRawVideo),
                                         VEX_PIN(u"XForm Out", TRUE, kMpeg2)};
const AMOVIESETUP_PIN kH264EncPins[] = {VEX_PIN(u"XForm In", FALSE, kRawVideo),
                                        VEX_PIN(u"XForm Out", TRUE, kH264)};
// Multiplexer pins are listed as the two inputs followed by the output, in the order GetPin
// numbers them: 0 video, 1 audio, 2 output.
const AMOVIESETUP_PIN kMpegMuxPins[] = {VEX_PIN(u"Video", FALSE, kPsVideo),
                                        VEX_PIN(u"Audio", FALSE, kLayerII),
                                        VEX_PIN(u"Output", TRUE, kPs)};
const AMOVIESETUP_PIN kMp4MuxPins[] = {VEX_PIN(u"Video", FALSE, kMp4Video),
                                       VEX_PIN(u"Audio", FALSE, kMp4Audio),
                                       VEX_PIN(u"Output", TRUE, kMp4)};
// The demultiplexers run the other way: one byte-stream input, then a picture output and a sound
// output carrying the codecs they emit.
const AMOVIESETUP_PIN kMpegDemuxPins[] = {VEX_PIN(u"Input", FALSE, kStream),
                                          VEX_PIN(u"Video", TRUE, kMpeg2),
                                          VEX_PIN(u"Audio", TRUE, kLayerII)};
const AMOVIESETUP_PIN kMp4DemuxPins[] = {VEX_PIN(u"Input", FALSE, kStream),
                                         VEX_PIN(u"Video", TRUE, kH264),
                                         VEX_PIN(u"Audio", TRUE, kAac)};
// Each decoder's output registers the uncompressed types the matching encoders take: YUY2 or UYVY
// pictures, or PCM sound.
const AMOVIESETUP_PIN kMpegVideoDecPins[] = {VEX_PIN(u"MPEG In", FALSE, kMpeg2),
                                             VEX_PIN(u"Video Out", TRUE, kRawVideo)};
const AMOVIESETUP_PIN kMp4VideoDecPins[] = {VEX_PIN(u"AVC/H.264", FALSE, kH264),
                                            VEX_PIN(u"Video", TRUE, kRawVideo)};
const AMOVIESETUP_PIN kMjpgDecPins[] = {VEX_PIN(u"XForm In", FALSE, kMjpgType),
                                        VEX_PIN(u"XForm Out", TRUE, kRawVideo)};
const AMOVIESETUP_PIN kMpegAudioDecPins[] = {VEX_PIN(u"XForm In", FALSE, kLayerII),
                                             VEX_PIN(u"PCM Out", TRUE, kPcm)};
const AMOVIESETUP_PIN kMp4AudioDecPins[] = {VEX_PIN(u"XForm In", FALSE, kAac),
                                            VEX_PIN(u"XForm Out", TRUE, kPcm)};
#undef VEX_PIN

// The pin count comes from the pin array through std::size, so adding a pin to an array updates
// its registration. The last field is the filter category, GUID_NULL where none is given.
#define VEX_SETUP(var, clsid, name, merit, pins, category)                      \
    const AMOVIESETUP_FILTER var {                                              \
        &clsid, name, merit, static_cast<UINT>(std::size(pins)), pins, category \
    }

// Encoders, multiplexers and demultiplexers are chosen by name or class id, never by automatic
// graph building; the decoders may be.
VEX_SETUP(kLayerIISetup, CLSID_LayerIIAudioEncoder, kLayerIIAudioEncoderName, MERIT_DO_NOT_USE,
          kLayerIIPins, CLSID_AudioCompressorCategory);
VEX_SETUP(kAacSetup, CLSID_AacAudioEncoder, kAacAudioEncoderName, MERIT_DO_NOT_USE, kAacPins,
          CLSID_AudioCompressorCategory);
VEX_SETUP(kMpeg2EncSetup, CLSID_Mpeg2VideoEncoder, kMpeg2VideoEncoderName, MERIT_DO_NOT_USE,
          kMpeg2EncPins, CLSID_VideoCompressorCategory);
VEX_SETUP(kH264EncSetup, CLSID_H264VideoEncoder, kH264VideoEncoderName, MERIT_DO_NOT_USE,
          kH264EncPins, CLSID_VideoCompressorCategory);
VEX_SETUP(kMpegMuxSetup, CLSID_MpegMultiplexer, kMpegMultiplexerName, MERIT_DO_NOT_USE,
          kMpegMuxPins, GUID_NULL);
VEX_SETUP(kMp4MuxSetup, CLSID_Mp4Multiplexer, kMp4MultiplexerName, MERIT_DO_NOT_USE, kMp4MuxPins,
          GUID_NULL);
// The name is written out here and again in g_Templates; the two are separate literals, so a
// rename must change both.
VEX_SETUP(kMpegDemuxSetup, CLSID_MpegDemultiplexer, u"Palomir MPEG Demultiplexer", MERIT_DO_NOT_USE,
          kMpegDemuxPins, GUID_NULL);
VEX_SETUP(kMp4DemuxSetup, CLSID_Mp4Demultiplexer, u"Palomir MP4 Demultiplexer", MERIT_DO_NOT_USE,
          kMp4DemuxPins, GUID_NULL);
// The decoders register with MERIT_NORMAL where every other filter here uses MERIT_DO_NOT_USE, and
// none of them is given a category.
VEX_SETUP(kMpegVideoDecSetup, CLSID_MpegVideoDecoder, u"Palomir MPEG Video Decoder", MERIT_NORMAL,
          kMpegVideoDecPins, GUID_NULL);
VEX_SETUP(kMp4VideoDecSetup, CLSID_Mp4VideoDecoder, u"Palomir AVC/H.264 Video Decoder",
          MERIT_NORMAL, kMp4VideoDecPins, GUID_NULL);
VEX_SETUP(kMjpgDecSetup, CLSID_MjpgVideoDecoder, kMjpgVideoDecoderName, MERIT_NORMAL, kMjpgDecPins,
          GUID_NULL);
VEX_SETUP(kMpegAudioDecSetup, CLSID_MpegAudioDecoder, u"Palomir MPEG Audio Decoder", MERIT_NORMAL,
          kMpegAudioDecPins, GUID_NULL);
VEX_SETUP(kMp4AudioDecSetup, CLSID_Mp4AudioDecoder, u"Palomir AAC Audio Decoder", MERIT_NORMAL,
          kMp4AudioDecPins, GUID_NULL);
#undef VEX_SETUP

}  // namespace

// Each entry gives the class name, class id, creation function, an init routine (none here) and
// the filter registration data. AMovieDllRegisterServer2 walks this table, with its count
// g_cTemplates, to register each class.
CFactoryTemplate g_Templates[] = {
    {kLayerIIAudioEncoderName, &CLSID_LayerIIAudioEncoder, CAudioEncoderFilter::CreateLayerII,
     nullptr, &kLayerIISetup},
    {kAacAudioEncoderName, &CLSID_AacAudioEncoder, CAudioEncoderFilter::CreateAac, nullptr,
     &kAacSetup},
    {kMpeg2VideoEncoderName, &CLSID_Mpeg2VideoEncoder, CVideoEncoderFilter::CreateMpeg2, nullptr,
     &kMpeg2EncSetup},
    {kH264VideoEncoderName, &CLSID_H264VideoEncoder, CVideoEncoderFilter::CreateH264, nullptr,
     &kH264EncSetup},
    {kMpegMultiplexerName, &CLSID_MpegMultiplexer, CMuxFilter::CreateMpeg, nullptr, &kMpegMuxSetup},
    {kMp4MultiplexerName, &CLSID_Mp4Multiplexer, CMuxFilter::CreateMp4, nullptr, &kMp4MuxSetup},
    {u"Palomir MPEG Demultiplexer", &CLSID_MpegDemultiplexer, CDemuxFilter::CreateMpeg, nullptr,
     &kMpegDemuxSetup},
    {u"Palomir MP4 Demultiplexer", &CLSID_Mp4Demultiplexer, CDemuxFilter::CreateMp4, nullptr,
     &kMp4DemuxSetup},
    {u"Palomir MPEG Video Decoder", &CLSID_MpegVideoDecoder, CDecoderFilter::CreateMpegVideo,
     nullptr, &kMpegVideoDecSetup},
    {u"Palomir AVC/H.264 Video Decoder", &CLSID_Mp4VideoDecoder, CDecoderFilter::CreateMp4Video,
     nullptr, &kMp4VideoDecSetup},
    {kMjpgVideoDecoderName, &CLSID_MjpgVideoDecoder, CDecoderFilter::CreateMjpg, nullptr,
     &kMjpgDecSetup},
    {u"Palomir MPEG Audio Decoder", &CLSID_MpegAudioDecoder, CDecoderFilter::CreateMpegAudio,
     nullptr, &kMpegAudioDecSetup},
    {u"Palomir AAC Audio Decoder", &CLSID_Mp4AudioDecoder, CDecoderFilter::CreateMp4Audio, nullptr,
     &kMp4AudioDecSetup},
    // The encoders' property pages: classes of the module, in no filter category.
    {u"Palomir MPEG-2 Video Encoder Property Page", &CLSID_Mpeg2EncoderPropertyPage,
     CCodecPropertyPage::CreateMpeg2, nullptr, nullptr},
    {u"Palomir AVC/H.264 Video Encoder Property Page", &CLSID_H264EncoderPropertyPage,
     CCodecPropertyPage::CreateH264, nullptr, nullptr},
    {u"Palomir Layer II Audio Encoder Property Page", &CLSID_LayerIIEncoderPropertyPage,
     CCodecPropertyPage::CreateLayerII, nullptr, nullptr},
    {u"Palomir AAC Encoder Property Page", &CLSID_AacEncoderPropertyPage,
     CCodecPropertyPage::CreateAac, nullptr, nullptr},
};
// The count is taken from the array, so entries can be added or removed without updating it.
int g_cTemplates = static_cast<int>(std::size(g_Templates));

// Class-object requests are passed to the module server unchanged.
extern "C" VEX_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void **object) {
    return vex::media::ModuleGetClassObject(clsid, riid, object);
}
// Whether the module may be unloaded is decided by the module server.
extern "C" VEX_MODULE_EXPORT HRESULT DllCanUnloadNow() {
    return vex::media::ModuleCanUnloadNow();
}
// TRUE registers each template's class and, where setup data is given, its filter with its pins;
// entries with null setup data, the property pages, register as classes only.
extern "C" VEX_MODULE_EXPORT HRESULT DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}
// FALSE removes the same registrations that DllRegisterServer adds.
extern "C" VEX_MODULE_EXPORT HRESULT DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
