// BMP decoding: uncompressed 24-bit and 32-bit pictures, bottom-up and
// top-down, with the 12-byte core header or the 40-byte info header and its
// longer versions (52, 56, 64, 108, 124 bytes).
#include <bit>
#include <string>

#include "checked.h"
#include "mjpg_picture_io.h"

namespace vex::mjpg::picture {

namespace {

// The fixed BMP file header: the 'BM' signature, sizes and the pixel data offset. The info header
// starts right after it, at byte 14.
constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

uint16_t le16(const uint8_t *p) {
    // BMP fields are little-endian. Bytes are assembled explicitly, so host byte order and
    // alignment do not matter.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One colour channel of a 32-bit pixel described by a bit mask.
class Channel {
public:
    Channel() = default;
    // A zero mask makes an absent channel, and extract then returns the caller's default.
    Channel(uint32_t mask, const char *name) : mask_(mask) {
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        bits_ = std::popcount(mask);
        const uint32_t m = mask >> shift_;
        // m & (m + 1) is zero only when m is a run of ones from bit 0. For example, mask 0x0F0
        // gives m = 0xF, which passes. Mask 0x50 gives m = 0x5, and 5 & 6 = 4, which throws.
        if ((m & (m + 1)) != 0) {
            throw Error(std::string("malformed: the ") + name + " bit mask is not contiguous");
        }
    }
    bool present() const { return mask_ != 0; }
    // The channel's value scaled to 8 bits (short fields repeat their bits).
    uint8_t extract(uint32_t pixel, uint8_t absent) const {
        if (mask_ == 0) return absent;
        const uint32_t v = (pixel & mask_) >> shift_;
        // A wider field keeps its top 8 bits. For example, a 10-bit value is shifted right by 2.
        if (bits_ >= 8) return static_cast<uint8_t>(v >> (bits_ - 8));
        uint32_t out = 0;
        int filled = 0;
        // A narrow field is repeated until it covers 8 bits, and the top 8 are kept. For example,
        // a 5-bit value 0x1F becomes 0x3FF over 10 bits, and shifting right by 2 gives 255. The
        // value 0x10 gives 0x210 >> 2 = 132.
        while (filled < 8) {
            out = out << bits_ | v;
            filled += bits_;
        }
        return static_cast<uint8_t>(out >> (filled - 8));
    }

private:
    uint32_t mask_ = 0;
    int shift_ = 0;
    int bits_ = 0;
};

std::string compression_name(uint32_t c) {
    switch (c) {
        case 1:
            return "RLE8";
        case 2:
            return "RLE4";
        case 4:
            return "JPEG";
        case 5:
            return "PNG";
        default:
            return "type " + std::to_string(c);
    }
}

}  // namespace

Picture decode_bmp(std::span<const uint8_t> bytes) {
    if (!looks_like_bmp(bytes)) throw Error("not a BMP file (no 'BM' signature)");
    // The first check requires four bytes beyond the file header, so info_size below can be read.
    if (bytes.size() < kFileHeaderBytes + 4) throw Error("truncated: the BMP header is incomplete");
    const uint8_t *file = bytes.data();
    const uint32_t data_offset = le32(file + 10);
    const uint32_t info_size = le32(file + 14);
    // The 12-byte core header stores width and height as unsigned 16-bit values. A core-header
    // picture therefore never comes out top-down.
    const bool core = info_size == 12;
    if (!core && info_size != 40 && info_size != 52 && info_size != 56 && info_size != 64 &&
        info_size != 108 && info_size != 124) {
        throw Error("unsupported BMP header size " + std::to_string(info_size));
    }
    // Now the whole declared info header must lie inside the buffer before any of its fields are
    // read.
    if (bytes.size() < kFileHeaderBytes + info_size) {
        throw Error("truncated: the BMP header is incomplete");
    }
    const uint8_t *info = file + kFileHeaderBytes;

    int64_t width = 0;
    int64_t height = 0;
    uint16_t planes = 0;
    uint16_t bit_count = 0;
    uint32_t compression = kBiRgb;
    if (core) {
        width = le16(info + 4);
        height = le16(info + 6);
        planes = le16(info + 8);
        bit_count = le16(info + 10);
    } else {
        // The cast to int32_t makes a stored negative height come out negative, which marks a
        // top-down picture. Holding it in int64 lets -INT32_MIN be negated without overflow.
        width = static_cast<int32_t>(le32(info + 4));
        height = static_cast<int32_t>(le32(info + 8));
        planes = le16(info + 12);
        bit_count = le16(info + 14);
        compression = le32(info + 16);
    }
    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) {
        throw Error("unsupported BMP size " + std::to_string(width) + "x" +
                    std::to_string(top_down ? -height : height) + " (each side must be 1.." +
                    std::to_string(kMaxDimension) + ")");
    }
    if (planes != 1) throw Error("malformed: the BMP plane count is " + std::to_string(planes));
    if (bit_count != 24 && bit_count != 32) {
        throw Error("unsupported BMP depth of " + std::to_string(bit_count) +
                    " bits per pixel; only 24-bit and 32-bit pictures are read");
    }
    // Bit fields are accepted only at 32 bits per pixel. A 24-bit bit-field file is rejected with
    // the compression error.
    const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    if (compression != kBiRgb && !(bitfields && bit_count == 32)) {
        throw Error("unsupported BMP compression " + compression_name(compression) +
                    "; only uncompressed (BI_RGB, and BI_BITFIELDS for 32-bit) is read");
    }

    // Channel masks: inside the longer headers, or right after a 40-byte one.
    Channel red, green, blue, alpha;
    bool alpha_present = false;
    size_t header_end = kFileHeaderBytes + info_size;
    if (bitfields) {
        const uint8_t *masks = info + 40;
        // Bit masks are never taken from a 64-byte header.
        if (info_size == 64) throw Error("unsupported BMP: bit fields with an OS/2 header");
        // Headers of 56, 108 and 124 bytes carry an alpha mask at info+52, and a 52-byte header
        // carries only red, green and blue.
        bool with_alpha = info_size >= 56;
        // With a 40-byte header, the masks follow the header at info+40. There are three masks, or
        // four for BI_ALPHABITFIELDS, and header_end moves past them.
        if (info_size == 40) {
            with_alpha = compression == kBiAlphaBitfields;
            header_end += with_alpha ? 16 : 12;
            if (bytes.size() < header_end) throw Error("truncated: the BMP bit masks are missing");
        }
        red = Channel(le32(masks), "red");
        green = Channel(le32(masks + 4), "green");
        blue = Channel(le32(masks + 8), "blue");
        if (with_alpha) alpha = Channel(le32(masks + 12), "alpha");
        alpha_present = alpha.present();
    } else if (bit_count == 32) {
        // A plain 32-bit BI_RGB picture uses fixed B, G, R byte positions. Its fourth byte is
        // ignored, because alpha stays absent and extracts as 255.
        blue = Channel(0x000000FFu, "blue");
        green = Channel(0x0000FF00u, "green");
        red = Channel(0x00FF0000u, "red");
    }
    // The pixel data may not start before the header and any masks end.
    if (data_offset < header_end) {
        throw Error("malformed: the BMP pixel data offset " + std::to_string(data_offset) +
                    " points into the header");
    }

    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t pixel_bytes = bit_count / 8;
    // Stored rows are padded to a multiple of 4 bytes. For example, 3 pixels at 24 bits take 9
    // bytes, padded to 12.
    const size_t row_bytes = (w * pixel_bytes + 3) / 4 * 4;
    // The last row does not need its padding. For example, 3x2 at 24 bits needs 12 + 9 = 21 bytes
    // after data_offset. Any overflow makes `need` empty and is reported as truncation.
    const auto rows = detail::mul_add(row_bytes, h - 1, w * pixel_bytes);
    const auto need = rows ? detail::add(data_offset, *rows) : std::nullopt;
    if (!need || *need > bytes.size()) {
        throw Error("truncated: the " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixel data needs " + std::to_string(need ? *need : 0) +
                    " bytes, the file has " + std::to_string(bytes.size()));
    }

    Picture p = Picture::blank(static_cast<int32_t>(width), static_cast<int32_t>(height));
    p.has_alpha = alpha_present;
    for (size_t y = 0; y < h; ++y) {
        // A bottom-up file stores the top line last, so y = 0 reads stored row h - 1.
        const size_t stored_row = top_down ? y : h - 1 - y;
        const uint8_t *src = file + data_offset + stored_row * row_bytes;
        uint8_t *dst = p.pixel(0, static_cast<int32_t>(y));
        for (size_t x = 0; x < w; ++x, dst += 4) {
            // 24-bit pixels are copied in the file's B, G, R order. The alpha byte is left as
            // Picture::blank set it.
            if (bit_count == 24) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                src += 3;
            } else {
                const uint32_t px = le32(src);
                dst[0] = blue.extract(px, 0);
                dst[1] = green.extract(px, 0);
                dst[2] = red.extract(px, 0);
                // Without an alpha mask, every pixel gets alpha 255. This matches has_alpha being
                // false.
                dst[3] = alpha.extract(px, 255);
                src += 4;
            }
        }
    }
    p.format = "BMP " + std::to_string(bit_count) + "-bit " +
               (top_down ? "top-down" : "bottom-up") + (bitfields ? ", bit fields" : "") +
               (alpha_present ? " with alpha" : "");
    return p;
}

}  // namespace vex::mjpg::picture
