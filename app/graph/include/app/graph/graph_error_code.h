// GraphErrorCode: the 32-bit code of the first failed step of the last graph-building
// operation. Each operation sets it to 0 at its start and to its failing step's code. The high
// digit names the operation family; the codes are diagnostics, not unique keys (some values are
// used by two steps of different operations). The failing call's HRESULT is returned
// separately.
#pragma once

#include <cstdint>
#include <span>

using GraphErrorCode = std::uint32_t;

namespace GraphError {

enum class Family : std::uint32_t {
    None = 0,
    OpenDevice = 0x1,    // opening the device graph
    BlankPreview = 0x2,  // the blank preview
    Preview = 0x3,       // the preview
    Render = 0x4,        // renderers, the video window, the preview's audio branch, playback
    Recording = 0x5,     // recording
    Unknown = 0xF,
};

// The family of a code: its high digit, when the code is one of the listed ones; None for 0.
Family FamilyOf(GraphErrorCode code);
// Every code of a family, in ascending order.
std::span<const GraphErrorCode> CodesOf(Family family);
bool IsKnown(GraphErrorCode code);

// Opening the device graph.
inline constexpr GraphErrorCode kCreateGraph = 0x10000100;
inline constexpr GraphErrorCode kCreateCaptureBuilder = 0x10000101;
inline constexpr GraphErrorCode kSetFiltergraph = 0x10000200;
inline constexpr GraphErrorCode kCrossbarNotFound = 0x10000300;
inline constexpr GraphErrorCode kCaptureNotFound = 0x10000400;
inline constexpr GraphErrorCode kAddCrossbar = 0x10000500;
inline constexpr GraphErrorCode kAddCapture = 0x10000600;
inline constexpr GraphErrorCode kConnectCrossbarVideo = 0x10000700;
inline constexpr GraphErrorCode kConnectCrossbarAudio = 0x10000800;
inline constexpr GraphErrorCode kFindStreamConfig = 0x10001200;
inline constexpr GraphErrorCode kQueryVideoProcAmp = 0x10001400;
inline constexpr GraphErrorCode kQueryPropertySet = 0x10001450;
inline constexpr GraphErrorCode kDriverTooOld = 0x10001460;
inline constexpr GraphErrorCode kQueryVideoDecoder = 0x10001500;
inline constexpr GraphErrorCode kQueryMediaControl = 0x10001600;
inline constexpr GraphErrorCode kQueryMediaEvent = 0x10001610;
inline constexpr GraphErrorCode kSetNotifyWindow = 0x10001620;
inline constexpr GraphErrorCode kSetSyncSource = 0x10001630;
inline constexpr GraphErrorCode kQueryMediaFilter = 0x10001640;
inline constexpr GraphErrorCode kRunDeviceGraph = 0x10001900;

// The blank preview.
inline constexpr GraphErrorCode kCreateNullRenderer = 0x20000100;
inline constexpr GraphErrorCode kAddNullRenderer = 0x20000200;
inline constexpr GraphErrorCode kConnectNullRenderer = 0x20000300;

// The preview.
inline constexpr GraphErrorCode kSetCaptureFormat = 0x30000100;
inline constexpr GraphErrorCode kSetCaptureFrameRate = 0x30000300;
inline constexpr GraphErrorCode kSetAudioSampleWidth = 0x30000320;
inline constexpr GraphErrorCode kCreateVideoTee = 0x30000410;
inline constexpr GraphErrorCode kAddVideoTee = 0x30000420;
inline constexpr GraphErrorCode kCreateAviDecompressor = 0x30000500;
inline constexpr GraphErrorCode kAddAviDecompressor = 0x30000600;
inline constexpr GraphErrorCode kCreateVideoProcessor = 0x30000830;
inline constexpr GraphErrorCode kAddVideoProcessor = 0x30000840;
inline constexpr GraphErrorCode kCreatePreviewRenderer = 0x30000851;
inline constexpr GraphErrorCode kConnectCaptureToTee = 0x30000900;
inline constexpr GraphErrorCode kConnectTeeToProcessor = 0x30000910;
inline constexpr GraphErrorCode kConnectProcessorToDecompressor = 0x30001210;
inline constexpr GraphErrorCode kConnectDecompressorToOverlay = 0x30001220;
inline constexpr GraphErrorCode kConnectProcessorToOverlay = 0x30001230;
inline constexpr GraphErrorCode kConnectOverlayToRenderer = 0x30001231;
inline constexpr GraphErrorCode kRunPreview = 0x30004600;

// Recording: the code the frame singles out.
inline constexpr GraphErrorCode kRecordingStep310 =
    0x50000310;  // shown by the frame with a message of its own

}  // namespace GraphError
