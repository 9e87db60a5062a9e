// Huffman codes of the four standard tables, ready for the entropy coder.
#pragma once

#include <cstdint>

#include "jpeg_constants.h"

namespace mjpg {

// Code and length per symbol; symbols absent from the table have length 0.
struct HuffmanCodes {
    uint16_t code[256];
    uint8_t length[256];
};

struct StandardCodes {
    HuffmanCodes dc[2];  // 0 luminance, 1 chrominance
    HuffmanCodes ac[2];
};

// Built once per process from the marker form of the tables.
const StandardCodes &GetStandardCodes();

// Derives codes from a table's counts and symbols (canonical code assignment).
void DeriveHuffmanCodes(const HuffmanSpec &spec, HuffmanCodes *codes);

}  // namespace mjpg
