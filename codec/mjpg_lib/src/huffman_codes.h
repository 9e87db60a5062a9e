// Huffman codes of the four standard tables, ready for the entropy coder.
#pragma once

#include <cstdint>

#include "jpeg_constants.h"

namespace vex::mjpg {

// Code and length per symbol; symbols absent from the table have length 0.
struct HuffmanCodes {
    uint16_t code[256];
    uint8_t length[256];
};

// What the entropy coder emits for a symbol whose low four bits are the size
// of the value that follows: the code shifted left by that size, and the
// length of code and value together.
struct CodeWord {
    uint32_t prefix;
    uint32_t length;
};

struct SymbolCodes {
    CodeWord ac[256];  // first: the hot loop indexes it without an offset
    CodeWord dc[16];
};

struct StandardCodes {
    SymbolCodes luminance;
    SymbolCodes chrominance;
};

// Built once per process from the marker form of the tables.
const StandardCodes &GetStandardCodes();

// Derives codes from a table's counts and symbols (canonical code assignment).
void DeriveHuffmanCodes(const HuffmanSpec &table, HuffmanCodes *codes);

}  // namespace vex::mjpg
