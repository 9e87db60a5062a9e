// The video processor "VidProc": a transform that passes YUY2 or UYVY video through, can
// deinterlace it, and can copy one frame into a caller's buffer.
//
// Deinterlacing is a field blend: every output line is (above + 2 * line + below) / 4 of the
// input frame (the first and last lines average with their one neighbour). It removes the
// comb of moving edges in a frame of two fields at the cost of some vertical sharpness, costs
// one pass over the frame, and works on both packed layouts because it treats each byte
// column on its own.
#pragma once

#include <platform/com/unknown.h>
#include <platform/media/interfaces.h>

namespace vex::card {

inline constexpr CLSID CLSID_VidProc = vex::MakeGuid("D216C7E1-0BB8-44BA-80A8-2C13DECC2930");

// The control interface; the order of its methods is fixed.
struct VideoProcControl : IUnknown {
    static constexpr IID iid = vex::MakeGuid("3B5AEE7C-AB21-4329-91F0-D5B44EAB1FC3");
    // 1. The processor's version (1).
    virtual HRESULT GetVersion(DWORD *version) = 0;
    // 2. Whether deinterlacing is on.
    virtual HRESULT GetDeinterlace(BOOL *enabled) = 0;
    // 3. Frames copied into the armed buffer since the last arm (0 or 1).
    virtual HRESULT GetGrabbedFrames(LONG *count) = 0;
    // 4. Arms a one-frame grab into `buffer` (at least width * height * bits / 8 bytes, lines
    //    top first) with frames 1; (null, 0) cancels an armed grab. Arming again replaces the
    //    buffer and restarts the count.
    virtual HRESULT ArmGrab(BYTE *buffer, LONG frames) = 0;
    // 5. The frame geometry of the connection: width, height, bits per pixel, line stride.
    virtual HRESULT GetFrameGeometry(LONG *width, LONG *height, LONG *bitsPerPixel,
                                     LONG *stride) = 0;
    // 6. The parameters last given to SetDeinterlace (up to `count` of the 16).
    virtual HRESULT GetDeinterlaceParams(LONG *params, LONG count) = 0;
    // 7. Switches deinterlacing; `mode` 0 is the field blend. With enable the sixteen
    //    parameters are kept (for GetDeinterlaceParams); fewer than 16 is E_INVALIDARG.
    virtual HRESULT SetDeinterlace(BOOL enable, LONG mode, const LONG *params, LONG count) = 0;

protected:
    ~VideoProcControl() = default;
};

HRESULT CreateVidProc(IUnknown *outer, REFIID riid, void **object);

// The field blend on one frame of packed 4:2:2 video (2 bytes a pixel), `stride` bytes a line.
void BlendFields(const BYTE *in, BYTE *out, LONG width, LONG height, LONG stride);

}  // namespace vex::card
