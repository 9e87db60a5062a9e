#include "huffman_codes.h"

#include <cstring>

namespace mjpg {

void DeriveHuffmanCodes(const HuffmanSpec &spec, HuffmanCodes *codes) {
    std::memset(codes, 0, sizeof(*codes));
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < spec.counts[len - 1]; ++i, ++k) {
            const uint8_t symbol = spec.symbols[k];
            codes->code[symbol] = static_cast<uint16_t>(code);
            codes->length[symbol] = static_cast<uint8_t>(len);
            ++code;
        }
        code <<= 1;
    }
}

const StandardCodes &GetStandardCodes() {
    static const StandardCodes codes = [] {
        StandardCodes c;
        DeriveHuffmanCodes(kDcLuminance, &c.dc[0]);
        DeriveHuffmanCodes(kDcChrominance, &c.dc[1]);
        DeriveHuffmanCodes(kAcLuminance, &c.ac[0]);
        DeriveHuffmanCodes(kAcChrominance, &c.ac[1]);
        return c;
    }();
    return codes;
}

}  // namespace mjpg
