// What the encoder takes in and gives out: the accepted input layouts, the description of an
// input type the compression call needs, and the Motion-JPEG output type built from it.
#pragma once

#include <platform/media/media_type.h>

#include <cstdint>
#include <optional>

namespace vex::mjpgfilter {

struct InputFormat {
    const GUID *subtype;
    uint32_t fourcc;  // the code the compression call takes
    WORD bitCount;    // bits per pixel of the layout
    bool bottomUp;    // RGB: lines stored last line first when the bitmap height is positive
};

// The accepted input subtypes, in search order: YUY2, UYVY, YUYV, RGB24, RGB32, ARGB32.
const InputFormat *FindInputFormat(const GUID &subtype);

// Everything the per-sample call needs about the input, derived from its media type.
struct InputDescription {
    const InputFormat *format = nullptr;
    int32_t width = 0;
    int32_t height = 0;           // always positive
    int32_t frameBytes = 0;       // width x height x bytes per pixel
    int32_t lineStride = 0;       // bytes from one picture line to the next (negative: upwards)
    int32_t firstLineOffset = 0;  // bytes from the start of a sample to the top picture line
    int32_t bytesNeeded = 0;      // the least sample length that holds every line read
    REFERENCE_TIME frameDuration = 0;

    friend bool operator==(const InputDescription &, const InputDescription &) = default;
};

// Describes an input type: video, a subtype of the table, a whole VIDEOINFOHEADER or
// VIDEOINFOHEADER2 block whose bitmap header matches the layout (bit count; even width for
// the YUV layouts; a line stride that holds a line), sizes a JPEG frame can carry. Anything
// else is refused with E_INVALIDARG.
HRESULT DescribeInput(const AM_MEDIA_TYPE &type, InputDescription *description);

// The output type for an input: Motion-JPEG ("dmb1" or "MJPG") in a VIDEOINFOHEADER.
void BuildOutputType(const InputDescription &input, const GUID &subtype, CMediaType *type);

// The output buffer size for an input: the uncompressed frame plus room for the marker
// segments of two field images, so that a tiny frame still fits its headers.
int32_t OutputBufferBytes(const InputDescription &input);

}  // namespace vex::mjpgfilter
