// The stock filters of the runtime and the test sources.
//
//   Null Renderer  (CLSID_NullRenderer)  pin "In"; takes every type and discards the samples at
//                                        their time.
//   Smart Tee      (CLSID_SmartTee)      pins "Input", "Capture", "Preview". Capture passes the
//                                        input samples on. Preview copies them (without time
//                                        stamps) into its own buffers for its own delivering
//                                        thread, and drops a sample (counted) when no buffer is
//                                        free or the previous copy is still waiting, so that a
//                                        slow preview never stalls capture. Outputs connect
//                                        after the input, with its type.
//   Test video source (ours)             pin "Output"; frames of the given layout, size and rate
//                                        with the frame number and a moving bar burnt in.
//                                        Creatable by class id (CLSID_VexTestVideoSource, the
//                                        default format); takes its format from a property
//                                        bag (IPersistPropertyBag: width, height, rate or fps,
//                                        layout, interlaced, count) and saves it in graphs
//                                        (IPersistStream), while stopped and unconnected.
//   Test audio source (ours)             pin "Output"; PCM of the given rate, width and channels,
//                                        a tone per channel whose pitch names the channel.
// The pins answer vex::media::IPinCounters (samples passed and dropped).
#pragma once

#include <platform/media/guids.h>
#include <platform/media/interfaces.h>

namespace vex::media {

HRESULT CreateNullRenderer(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateSmartTee(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateFileWriter(IUnknown *outer, REFIID riid, void **object);       // File Writer
HRESULT CreateAsyncFileSource(IUnknown *outer, REFIID riid, void **object);  // File Source (Async)

struct TestVideoFormat {
    GUID subtype = MEDIASUBTYPE_YUY2;  // YUY2, UYVY or RGB32
    LONG width = 320;
    LONG height = 240;
    REFERENCE_TIME frameTime = UNITS / 30;  // average time per frame
    bool interlaced = false;                // VIDEOINFOHEADER2 with interlace flags
    LONGLONG sampleCount = 0;               // frames before end of stream; 0: no end
};

// E_INVALIDARG for an unknown layout, an odd width (YUY2/UYVY), a size that is not positive, or
// a frame time that is not positive.
HRESULT CreateTestVideoSource(const TestVideoFormat &format, REFIID riid, void **object);

struct TestAudioFormat {
    LONG rate = 48000;  // samples per second
    int bits = 16;      // 16 or 24
    int channels = 2;
    REFERENCE_TIME bufferTime = UNITS / 100;  // per buffer
    LONGLONG sampleCount = 0;                 // buffers before end of stream; 0: no end
};

// PCM buffers with a tone per channel (TestToneFrequency); E_INVALIDARG for a width other than
// 16 or 24 bits, 1-8 channels, 8-192 kHz, or a buffer time outside (0, 1 s].
HRESULT CreateTestAudioSource(const TestAudioFormat &format, REFIID riid, void **object);
// The tone of channel c of the test audio source: 1000 * (c + 1) Hz.
double TestToneFrequency(int channel);

// The frame number burnt into a frame of the test source (bits in the first 16 lines), or -1
// when the data does not carry one.
LONGLONG ReadTestFrameNumber(const TestVideoFormat &format, const BYTE *data, LONG length);
// The luma the moving ramp has at column x of a frame (the bar aside): what a test expects.
BYTE TestPatternLuma(LONG x, LONGLONG frame);

}  // namespace vex::media
