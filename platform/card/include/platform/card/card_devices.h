// The card's devices as the media runtime sees them: per installed and plugged card n a
// crossbar "Vexmora Xbar n" (crossbar category) and a capture filter "Vexmora Capture n" (video
// input device category), listed by a dynamic provider of the system device enumerator.
//
// Capture filter pins: "Analog Video In" (pin category _ANALOGVIDEOIN), "Analog Audio In",
// "Capture" (capture category, YUY2 in the signal's size and rate, IAMStreamConfig) and "Audio"
// (capture category, PCM stereo at the signal's rate, 16 or 24 bits). Filter interfaces:
// IKsPropertySet with the device property set, IAMVideoProcAmp, IAMAnalogVideoDecoder.
// Crossbar: inputs "0: Video SerialDigital In", "1: Video ParallelDigital In",
// "2: Audio AESDigital In", "3: Audio SPDIFDigital In"; outputs "0: Video Decoder Out" (type 12)
// and "1: Audio Decoder Out" (type 4105); IAMCrossbar.
#pragma once

#include <platform/card/card_state.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/interfaces.h>

namespace vex::card {

inline constexpr CLSID CLSID_VexmoraCapture = vex::MakeGuid("5F3C9A12-7B41-4E8D-A6C2-1D9E7F30B481");
inline constexpr CLSID CLSID_VexmoraCrossbar =
    vex::MakeGuid("5F3C9A13-7B41-4E8D-A6C2-1D9E7F30B481");

// The driver's property set and its properties (payloads: 4 bytes, 8 for the running time).
inline constexpr GUID kDevicePropertySet = vex::MakeGuid("2D74D7C3-1F20-6EF3-9A06-6A89A4BA78DD");
inline constexpr DWORD kPropDriverVersion = 1;    // get
inline constexpr DWORD kPropRunningTime = 2;      // get, 8 bytes, 100-ns units
inline constexpr DWORD kPropFramesDelivered = 4;  // get: frames delivered since the filter ran
inline constexpr DWORD kPropFramesDropped = 5;    // get: frames dropped (late or lost)
inline constexpr DWORD kPropAudioRateCode = 9;    // get: 1, 2, 3 = 32000, 44100, 48000 Hz
inline constexpr DWORD kPropOpenWord = 11;        // set
inline constexpr DWORD kPropAudioWidth = 19;      // get, set: 1 = 16 bits, else 24 bits

// The result of any call on a card that is unplugged or no longer installed.
inline constexpr LONG kErrorDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
HRESULT DeviceNotConnected();

// The type-specific flags of a video sample (IMediaSample2 properties): how its lines are
// ordered. Interlaced frames carry kVideoFlagInterleavedFrame, with kVideoFlagField1First when
// the top field comes first; progressive frames kVideoFlagWeave.
inline constexpr DWORD kVideoFlagField1First = 0x0001;
inline constexpr DWORD kVideoFlagInterleavedFrame = 0x0002;
inline constexpr DWORD kVideoFlagWeave = 0x0008;

// Physical connector types of the crossbar.
inline constexpr LONG kPhysConnVideoParallelDigital = 6;
inline constexpr LONG kPhysConnVideoSerialDigital = 7;
inline constexpr LONG kPhysConnVideoDecoder = 12;
inline constexpr LONG kPhysConnAudioAESDigital = 0x1004;
inline constexpr LONG kPhysConnAudioSPDIFDigital = 0x1005;
inline constexpr LONG kPhysConnAudioDecoder = 0x1009;

// Media types of the crossbar's connections to the capture filter (no samples flow on them).
inline constexpr GUID MEDIATYPE_AnalogVideo = vex::MakeGuid("0482DDE1-7817-11CF-8A03-00AA006ECB65");
inline constexpr GUID MEDIATYPE_AnalogAudio = vex::MakeGuid("0482DEE1-7817-11CF-8A03-00AA006ECB65");

// IAMVideoProcAmp properties the capture filter offers: brightness, contrast, hue, saturation,
// sharpness.
inline constexpr LONG VideoProcAmp_Brightness = 0;
inline constexpr LONG VideoProcAmp_Contrast = 1;
inline constexpr LONG VideoProcAmp_Hue = 2;
inline constexpr LONG VideoProcAmp_Saturation = 3;
inline constexpr LONG VideoProcAmp_Sharpness = 4;
inline constexpr LONG VideoProcAmp_Flags_Manual = 2;

// The capabilities record of IAMStreamConfig::GetStreamCaps for video (128 bytes).
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// Makes the card's filters and the video processor known to this process: the device
// providers of both categories and the class ids (CLSID_VexmoraCapture and
// CLSID_VexmoraCrossbar make card 0's filters). Loading the library does it; calling it again
// does nothing.
void RegisterCardDevices();

// Creates the filters of card `index` (DeviceNotConnected() when it is not installed and
// plugged).
HRESULT CreateCaptureFilter(int index, REFIID riid, void **object);
HRESULT CreateCrossbarFilter(int index, REFIID riid, void **object);

// The friendly names of card `index`.
std::u16string CaptureFilterName(int index);
std::u16string CrossbarFilterName(int index);

}  // namespace vex::card
