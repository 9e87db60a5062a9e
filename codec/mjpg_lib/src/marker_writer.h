// The marker segments around the entropy-coded data of one image, per header
// style, and the padding and AVI1 size fields written after it.
#pragma once

#include <cstdint>

#include "byte_output.h"
#include "quant_tables.h"

namespace vex::mjpg {

// Header style from the flag word: 1, 2, 3, 4, 5 and 7 are kept, anything
// else is style 0.
int HeaderStyleFromFlags(uint32_t flags);

struct ImageHeader {
    int style;
    uint8_t polarity;  // AVI1 polarity byte
    bool dht;          // write the standard Huffman tables
    int width;
    int height;  // lines of this image
    const QuantSet *quant;
};

// Writes SOI through SOS. `image_start` receives the position of SOI.
bool WriteImageHead(ByteOutput &out, const ImageHeader &h, uint8_t **image_start);

// Writes EOI, the padding and (styles 0, 3, 4) the size fields of the AVI1
// segment of the image that starts at `image_start`.
bool WriteImageTail(ByteOutput &out, int style, uint8_t *image_start);

}  // namespace vex::mjpg
