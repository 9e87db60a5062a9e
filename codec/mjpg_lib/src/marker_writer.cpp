/*
 * Writes the JPEG marker segments that come before and after one image's entropy-coded data,
 * chosen by a header style number. WriteImageHead records where SOI lands. It then emits SOI, an
 * APP0 segment (JFIF for styles 5 and 7, AVI1 otherwise), optional COM and DRI segments, DQT,
 * SOF0, an optional DHT and SOS. WriteImageTail adds EOI and, for non-JFIF styles, 0xFF padding;
 * for styles 0, 3 and 4 it also patches two size fields inside the AVI1 segment through the saved
 * SOI pointer. The head must therefore run first, and the whole image must sit in one contiguous
 * buffer.
 */
#include "marker_writer.h"

#include "jpeg_constants.h"

namespace vex::mjpg {

namespace {

bool HasSizeFields(int style) {
    return style == 0 || style == 3 || style == 4;
}
bool IsJfif(int style) {
    return style == 5 || style == 7;
}

// Offset of the first size field from SOI: SOI(2) + FF E0(2) + length(2) +
// "AVI1"(4) + polarity(1) + zero(1).
constexpr int kSizeFieldOffset = 12;

bool WriteApp0(ByteOutput &out, const ImageHeader &h) {
    // Only the AVI1 form with length 16 reserves the 8 zero bytes at kSizeFieldOffset that
    // WriteImageTail later fills; the JFIF form and the short AVI1 form have no such room.
    if (IsJfif(h.style)) {
        // Styles 5 and 7 differ only in the density-units byte after version 1.01; the density is
        // 1 by 1, with no thumbnail.
        const uint8_t jfif[] = {0xFF,
                                0xE0,
                                0x00,
                                0x10,
                                'J',
                                'F',
                                'I',
                                'F',
                                0x00,
                                0x01,
                                static_cast<uint8_t>(h.style == 5 ? 0x00 : 0x02),
                                0x00,
                                0x00,
                                0x01,
                                0x00,
                                0x01,
                                0x00,
                                0x00};
        return out.Put(jfif, sizeof jfif);
    }
    if (HasSizeFields(h.style)) {
        const uint8_t avi1[] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', h.polarity,
                                0x00, 0,    0,    0,    0,   0,   0,   0,   0};
        return out.Put(avi1, sizeof avi1);
    }
    // Remaining styles (1 and 2 from HeaderStyleFromFlags) get length 10: AVI1, the polarity byte
    // and three zero bytes.
    const uint8_t avi1[] = {0xFF, 0xE0, 0x00, 0x0A, 'A', 'V', 'I', '1', h.polarity, 0, 0, 0};
    return out.Put(avi1, sizeof avi1);
}

bool WriteDqt(ByteOutput &out, const QuantSet &q) {
    // The length 132 is 2 plus two tables of 65 bytes: a precision/id byte and 64 8-bit entries,
    // which the 1..255 range of QuantTable::q keeps valid.
    if (!out.Word(0xFFDB) || !out.Word(2 + 65 * 2)) return false;
    for (int t = 0; t < 2; ++t) {
        uint8_t entries[65];
        entries[0] = static_cast<uint8_t>(t);  // precision 0, table id t
        // DQT lists entries in zigzag order, so entry k takes the natural-order value at
        // kZigzagToNatural[k].
        for (int k = 0; k < 64; ++k) entries[1 + k] = q.table[t].q[kZigzagToNatural[k]];
        if (!out.Put(entries, sizeof entries)) return false;
    }
    return true;
}

bool WriteHuffmanTable(ByteOutput &out, uint8_t class_id, const HuffmanSpec &table) {
    // The class byte carries the table class (0 DC, 1 AC) in its high nibble and the table id in
    // its low nibble.
    return out.Byte(class_id) && out.Put(table.counts, 16) &&
           out.Put(table.symbols, static_cast<size_t>(table.symbol_count));
}

bool WriteDht(ByteOutput &out) {
    // The fixed length 418 holds only while the four symbol counts sum to 348, since 418 = 2 + 4 ×
    // (1 + 16) + 348.
    return out.Word(0xFFC4) && out.Word(418) && WriteHuffmanTable(out, 0x00, kDcLuminance) &&
           WriteHuffmanTable(out, 0x10, kAcLuminance) &&
           WriteHuffmanTable(out, 0x01, kDcChrominance) &&
           WriteHuffmanTable(out, 0x11, kAcChrominance);
}

}  // namespace

int HeaderStyleFromFlags(uint32_t flags) {
    // The style sits in bits 20 to 23; for example, 0x00300000 gives 3, while 0x00600000 gives 6,
    // which is unlisted and so becomes 0.
    const int s = static_cast<int>((flags >> 20) & 0xF);
    switch (s) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
            return s;
        default:
            return 0;
    }
}

bool WriteImageHead(ByteOutput &out, const ImageHeader &h, uint8_t **image_start) {
    *image_start = out.cursor();
    if (!out.Word(0xFFD8) || !WriteApp0(out, h)) return false;
    // Only style 1 adds this fixed 12-byte COM segment after APP0.
    if (h.style == 1) {
        const uint8_t com[] = {0xFF, 0xFE, 0x00, 0x0A, 0x44, 0x43, 0x33, 0x30, 0x04, 0x01, 0, 0};
        if (!out.Put(com, sizeof com)) return false;
    }
    // Styles 0 and 4 carry a DRI segment with a restart interval of 0, which means no restart
    // markers.
    if (h.style == 0 || h.style == 4) {
        const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
        if (!out.Put(dri, sizeof dri)) return false;
    }
    if (!WriteDqt(out, *h.quant)) return false;
    // SOF0 length 17 is 8 plus 3 components × 3. Samples are 8-bit, height and width are
    // big-endian, component 0 is sampled 2×1 with table 0, and components 1 and 2 are sampled 1×1
    // with table 1. This gives the 16×8 MCU.
    const uint8_t sof[] = {0xFF,
                           0xC0,
                           0x00,
                           0x11,
                           0x08,
                           static_cast<uint8_t>(h.height >> 8),
                           static_cast<uint8_t>(h.height),
                           static_cast<uint8_t>(h.width >> 8),
                           static_cast<uint8_t>(h.width),
                           0x03,
                           0x00,
                           0x21,
                           0x00,
                           0x01,
                           0x11,
                           0x01,
                           0x02,
                           0x11,
                           0x01};
    if (!out.Put(sof, sizeof sof)) return false;
    if (h.dht && !WriteDht(out)) return false;
    // SOS for three components: component 0 uses DC/AC tables 0/0, components 1 and 2 use 1/1,
    // followed by spectral range 0..63 and approximation 0.
    const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00,
                           0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00};
    return out.Put(sos, sizeof sos);
}

bool WriteImageTail(ByteOutput &out, int style, uint8_t *image_start) {
    if (!out.Word(0xFFD9)) return false;
    // JFIF images end at EOI, with neither padding nor size fields.
    if (IsJfif(style)) return true;
    // This count runs from SOI through EOI.
    const size_t unpadded = static_cast<size_t>(out.cursor() - image_start);
    // Padding: 8 to 15 bytes of 0xFF, making the count from the start of the
    // output buffer a multiple of 8.
    const size_t pad = 15 - ((out.written() - 1) % 8);
    // For example, written() = 100 gives 99 % 8 = 3, so pad is 12 and the total is 112; 97 gives
    // the largest pad, 15, and 96 the smallest, 8.
    if (!out.Fill(0xFF, pad)) return false;
    if (HasSizeFields(style)) {
        const size_t padded = static_cast<size_t>(out.cursor() - image_start);
        // Each field is 4 bytes big-endian, padded size first and then unpadded, so 0x00001234 is
        // stored as 00 00 12 34.
        uint8_t *f = image_start + kSizeFieldOffset;
        for (int i = 0; i < 4; ++i) {
            f[i] = static_cast<uint8_t>(padded >> (24 - 8 * i));
            f[4 + i] = static_cast<uint8_t>(unpadded >> (24 - 8 * i));
        }
    }
    return true;
}

}  // namespace vex::mjpg
