// The test picture of the card: colour bars in the signal's size, a marker that moves every
// field, the format name, the frame number and the time code burnt in, and the number of each
// field as 32 bright or dark cells across the lines 8-39, so that a test can read it back.
//
// Drawing is cheap: the bars are made once per format and copied; the overlays touch a few
// thousand pixels. Interlaced formats are frames of two fields: the lines of the field captured
// first carry field number 2n, the other field's lines 2n + 1 (n the frame number); progressive
// frames carry n on every line.
#pragma once

#include <platform/card/formats.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vex::card {

inline constexpr LONG kCodeTop = 8;
inline constexpr LONG kCodeLines = 32;
inline constexpr int kCodeBits = 32;

class PictureGenerator {
public:
    explicit PictureGenerator(const VideoFormat &format);

    const VideoFormat &Format() const { return *format_; }
    // Draws frame `frame` (YUY2, top line first) into `data` of Format().ImageSize() bytes.
    void Draw(BYTE *data, LONGLONG frame) const;

private:
    void DrawField(BYTE *data, LONG parity, LONGLONG fieldNumber, LONGLONG frame) const;

    const VideoFormat *format_;
    std::vector<BYTE> bars_;  // the whole background frame
};

// The number a line of the code area carries: the field number of the line's field (interlaced)
// or the frame number (progressive); -1 when the cells are not clean bright/dark.
LONGLONG ReadCode(const BYTE *data, LONG width, LONG height, LONG line);
// The field number carried by the lines of parity 0 (top field) or 1 (bottom field).
LONGLONG ReadFieldNumber(const BYTE *data, LONG width, LONG height, LONG parity);
// The frame number of a frame: for an interlaced frame the number of the field captured first,
// halved; -1 when the frame carries none or its fields disagree with each other.
LONGLONG ReadFrameNumber(const VideoFormat &format, const BYTE *data);

// The text "HH:MM:SS:FF" of a frame number at the format's nominal rate.
std::string TimeCode(const VideoFormat &format, LONGLONG frame);

}  // namespace vex::card
