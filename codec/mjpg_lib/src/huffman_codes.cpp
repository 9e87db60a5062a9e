/*
 * Turns the standard Huffman tables from their marker form into the per-symbol code words the
 * entropy coder emits. DeriveHuffmanCodes assigns canonical codes from a table's counts and
 * symbols, and FillCodeWords pre-shifts each code by the symbol's size. GetStandardCodes builds
 * the four tables once, in a function-local static.
 */
#include "huffman_codes.h"

#include <cstring>

namespace vex::mjpg {

void DeriveHuffmanCodes(const HuffmanSpec &table, HuffmanCodes *codes) {
    // Zeroing leaves every symbol absent from the table with length 0.
    std::memset(codes, 0, sizeof(*codes));
    uint32_t code = 0;
    int k = 0;
    // Canonical order: codes of one length are consecutive, and the code doubles before the next
    // length. With counts 0, 1, 5, the 2-bit symbol gets 00 and the 3-bit symbols get 010 to 110.
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table.counts[len - 1]; ++i, ++k) {
            const uint8_t symbol = table.symbols[k];
            codes->code[symbol] = static_cast<uint16_t>(code);
            codes->length[symbol] = static_cast<uint8_t>(len);
            ++code;
        }
        code <<= 1;
    }
}

namespace {

void FillCodeWords(const HuffmanSpec &table, CodeWord *words, int count) {
    HuffmanCodes codes;
    DeriveHuffmanCodes(table, &codes);
    for (int symbol = 0; symbol < count; ++symbol) {
        // Symbol 0x23 has size 3: its prefix is the code shifted left by 3, and its length is the
        // code length plus 3.
        const uint32_t size = symbol & 15;
        words[symbol] = {uint32_t{codes.code[symbol]} << size, codes.length[symbol] + size};
    }
}

}  // namespace

const StandardCodes &GetStandardCodes() {
    static const StandardCodes codes = [] {
        StandardCodes c;
        FillCodeWords(kDcLuminance, c.luminance.dc, 16);
        FillCodeWords(kAcLuminance, c.luminance.ac, 256);
        FillCodeWords(kDcChrominance, c.chrominance.dc, 16);
        FillCodeWords(kAcChrominance, c.chrominance.ac, 256);
        return c;
    }();
    return codes;
}

}  // namespace vex::mjpg
