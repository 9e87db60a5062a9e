// The audio renderers: "WaveOut Renderer" and "DSound Renderer". Both play PCM (16 or 24 bits,
// 32, 44.1 or 48 kHz, one or two channels) to the desktop's sound server; PULSE_SERVER picks
// another server. Without a reachable server they run on a silent sink at the same pace and say
// so once on standard error; a server that goes away mid-stream does the same.
//
// Interfaces beside IBaseFilter:
//   IBasicAudio       volume in hundredths of a decibel, 0 full, -10000 silent (E_INVALIDARG
//                     outside); balance -10000 (left only) .. 10000 (right only).
//   IReferenceClock   time that follows the sound card's played position while the renderer
//                     plays, and runs on with the machine's clock while it does not; never goes
//                     backwards. Give it to the graph with IMediaFilter::SetSyncSource.
// The renderer writes each sample as it arrives (the device's buffer of 100 ms paces the stream),
// so its EC_COMPLETE comes when the last sample is queued, up to 100 ms before it is heard.
#pragma once

#include <platform/media/interfaces.h>

inline constexpr CLSID CLSID_AudioRender = vex::MakeGuid("E30629D1-27E5-11CE-875D-00608CB78066");
inline constexpr CLSID CLSID_DSoundRender = vex::MakeGuid("79376820-07D0-11CF-A24D-0020AFD79767");

namespace vex::media {

HRESULT CreateWaveOutRenderer(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateDSoundRenderer(IUnknown *outer, REFIID riid, void **object);

}  // namespace vex::media
