// The text of mjpgenc --help.
#include <string>

#include "options.h"

namespace vex::tools::mjpgenc {

// Builds the layout table from all_layouts(), so the help lists the layouts in that order. The
// rest of the text is two fixed raw strings joined around the table.
std::string help_text() {
    std::string layouts;
    // Each row has 23 spaces to line up with the option descriptions, then the name padded or cut
    // to 10 characters, then the description. For example, "YUY2" becomes "YUY2" plus six spaces.
    for (const LayoutInfo &l : all_layouts()) {
        std::string name(l.name);
        name.resize(10, ' ');
        layouts += std::string(23, ' ') + name + std::string(l.description) + "\n";
    }
    // The first raw string ends with the newline after the --layout paragraph, so the rows follow
    // it directly, and the second starts with the indentation of --width. Being raw literals, the
    // quotes around "--name VALUE" and the backslash ending an example line appear as written,
    // with no escaping.
    return R"(Usage: mjpgenc --input FILE [options]
       mjpgenc --demo [options]
       mjpgenc --info | --help

Encodes one frame into a JPEG image, or into a two-field Motion-JPEG frame
(two JPEG images back to back), and reports what was written: the size, the
images found in the output, and the time the encoder took.

Input
  -i, --input FILE     The frame to encode. Without --width/--height FILE is a
                       picture: PPM or PGM (P6, P5, P3, P2; maxval up to 65535)
                       or an uncompressed 24-bit or 32-bit BMP (bottom-up or
                       top-down; 32-bit as BI_RGB or with bit fields, alpha
                       kept when the file has an alpha mask). The picture is
                       converted into --layout before encoding.
                       With --width and --height FILE is a raw frame: lines of
                       --layout pixels, --stride bytes apart, as the encoder
                       reads them from memory.
      --demo           Encode the built-in demonstration frame (colour bars,
                       ramps, fine line patterns and text), 1920x1080 unless
                       --width/--height say otherwise (16x16 to 8192x8192),
                       as YUY2 in two fields at quality 75 unless --layout,
                       --no-fields, --quality or --target-size say otherwise.
      --layout NAME    Pixel layout of a raw frame, and the layout a picture or
                       the demonstration frame is converted into (default BGR4
                       for pictures, YUY2 for --demo; required for raw frames).
                       YUV layouts are made with BT.601 studio-range values;
                       16-bit words are little-endian.
)" + layouts +
           R"(      --width N        Frame width in pixels (raw frames, --demo).
      --height N       Frame height in lines (raw frames, --demo).
      --stride N       Bytes from one line to the next (default: packed). A
                       negative stride stores the frame bottom-up: the top line
                       is the last one in the file. For pictures and --demo it
                       sets how the converted frame is laid out in memory.

Output
  -o, --output FILE    Write the encoded frame to FILE (replaced as a whole once
                       encoding has succeeded; the input is never overwritten).
                       Without it the frame is encoded and reported only. A
                       two-field frame is two complete JPEG images back to back;
                       picture viewers show the first.
      --save-frame FILE
                       Also write the frame as it is handed to the encoder (the
                       converted picture or demonstration frame, in memory
                       order), readable again as a raw frame.
      --capacity N     Size of the output buffer in bytes (default: room for
                       the largest frame of this size at any quality, alpha
                       block included, at most 2 GiB). The encoder writes
                       nothing when the frame does not fit.

Coding
  -q, --quality N      Quality 1 (smallest) to 100 (best), default 75. Values
                       below 1 act as 1, above 100 as 100.
      --target-size N  Rate control: aim at N bytes per frame instead of a
                       quality. A frame is on target from 25 % below to 6 %
                       above N; the scale carried in the rate-control record
                       moves toward the target from frame to frame.
      --retry          With --target-size: code an image once more when its
                       size is off target.
      --fields         Code two fields (images) from the even and odd lines.
      --no-fields      Code one image (turns off the two fields of --demo).
      --one-field      With --fields: code the first field only (half height).
      --field-order    Code the even lines (0, 2, ...) first; by default the odd
                       lines come first.
      --swap-polarity  Invert --field-order and exchange the field polarity
                       numbers in the AVI1 headers.
      --dht            Write the Huffman tables into every image (without it
                       decoders use the standard tables).
      --alpha          BGRA only: append the alpha block after the image data.
      --header-style N Marker layout 0-15: 0 and 4 AVI1 with size fields and a
                       restart interval, 3 AVI1 with size fields, 1 short AVI1
                       and a comment, 2 short AVI1, 5 JFIF 1.00 and 7 JFIF 1.02
                       without padding; other values act as 0. Default 0.
      --flags WORD     Flag bits to OR into the flag word, hex (0x...) or
                       decimal, for bits without an option of their own.
      --internal       Call the internal entry point with the layout code
                       instead of the public one with the four-character code
                       (no alpha block). The -full layouts always do.

Repetition and rate control
      --repeat N       Encode the frame N times (1 to 1000000) with one
                       rate-control record, printing size, scale root and time
                       of each; shows rate control converging. The last
                       result is written. The first call of a run also pays
                       for warming up, so repeated calls show the steady speed.
      --scale-root N   Start the record's scale root (word 1) at N instead of
                       0 (0: estimate from the target size).
      --no-state       Pass no rate-control record: every call starts afresh.

Other
      --info           Print the encoder library's module information.
      --quiet          Print nothing but errors and warnings.
  -h, --help           This text.

Options take their value as "--name VALUE" or "--name=VALUE".

Exit status: 0 when the frame was encoded (and written), 1 when a file could
not be read or written or the encoder wrote nothing, 2 for a command-line error.

Examples
  mjpgenc --demo --output demo.jpg
  mjpgenc --input photo.ppm --output photo.jpg --quality 90
  mjpgenc --input frame.yuv --layout UYVY --width 720 --height 480 --fields \
          --output frame.mjpg
  mjpgenc --demo --target-size 200000 --retry --repeat 10
)";
}

}  // namespace vex::tools::mjpgenc
