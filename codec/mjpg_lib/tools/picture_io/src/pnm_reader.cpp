// PPM and PGM (binary P5/P6 and plain-text P2/P3) decoding.
#include <string>

#include "checked.h"
#include "mjpg_picture_io.h"

namespace vex::mjpg::picture {

namespace {

// The same six bytes as isspace in the C locale, with no dependence on the current locale.
bool is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Holds a read position into the byte span. skip_space, skip_space_and_comments and number stop at
// the end of the data. advance, peek and here do no bounds checks, so callers test remaining()
// first.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Skips whitespace and '#' comments (which run to the end of the line).
    void skip_space_and_comments() {
        while (pos_ < bytes_.size()) {
            if (is_space(bytes_[pos_])) {
                ++pos_;
            } else if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }

    void skip_space() {
        while (pos_ < bytes_.size() && is_space(bytes_[pos_])) ++pos_;
    }

    // Reads an unsigned decimal number of at most `max`; `what` names it in errors.
    uint32_t number(const char *what, uint32_t max, bool comments) {
        // Comments are allowed only while the header is read. Plain raster samples pass false, so
        // a '#' among them fails as a malformed number.
        if (comments) {
            skip_space_and_comments();
        } else {
            skip_space();
        }
        if (pos_ >= bytes_.size()) {
            throw Error(std::string("truncated: the file ends before the ") + what);
        }
        if (bytes_[pos_] < '0' || bytes_[pos_] > '9') {
            throw Error(std::string("malformed: expected a number for the ") + what + " at byte " +
                        std::to_string(pos_));
        }
        // The value is checked against max after each digit, with max at most 65535 here, so the
        // 64-bit value cannot overflow. Leading zeros are accepted: "007" gives 7.
        uint64_t value = 0;
        while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
            value = value * 10 + (bytes_[pos_] - '0');
            if (value > max) {
                throw Error(std::string("the ") + what + " is larger than " + std::to_string(max));
            }
            ++pos_;
        }
        // A number must end at whitespace or the end of data, or at '#' in the header, so "12x" is
        // rejected.
        if (pos_ < bytes_.size() && !is_space(bytes_[pos_]) && !(comments && bytes_[pos_] == '#')) {
            throw Error(std::string("malformed: unexpected character after the ") + what +
                        " at byte " + std::to_string(pos_));
        }
        return static_cast<uint32_t>(value);
    }

    size_t pos() const { return pos_; }
    void advance(size_t n) { pos_ += n; }
    size_t remaining() const { return bytes_.size() - pos_; }
    uint8_t peek() const { return bytes_[pos_]; }
    const uint8_t *here() const { return bytes_.data() + pos_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Rounds to the nearest 8-bit value. With maxval 15 and v 7: (1785 + 7) / 15 = 119. With v at most
// 65535, v * 255 still fits in 32 bits.
uint8_t scale_sample(uint32_t v, uint32_t maxval) {
    if (maxval == 255) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((v * 255u + maxval / 2) / maxval);
}

// The pixel index is the sample index divided by the channel count. Grey samples set B, G and R.
// For RGB, sample 0 of a pixel lands at px[2]. Alpha keeps the 255 set by Picture::blank.
void store(Picture &p, size_t sample_index, int channels, uint8_t v) {
    const size_t pixel = sample_index / static_cast<size_t>(channels);
    uint8_t *px = p.bgra.data() + pixel * 4;
    if (channels == 1) {
        px[0] = px[1] = px[2] = v;
    } else {
        px[2 - sample_index % 3] = v;  // samples come as R G B
    }
}

}  // namespace

Picture decode_pnm(std::span<const uint8_t> bytes) {
    if (!looks_like_pnm(bytes)) throw Error("not a PPM/PGM file (no 'P2'..'P6' signature)");
    const char kind = static_cast<char>(bytes[1]);
    if (kind == '1' || kind == '4') {
        throw Error("PBM bitmaps (P1/P4) are not supported; use a PGM (P2/P5) or PPM (P3/P6)");
    }
    if (kind == '7') throw Error("PAM (P7) files are not supported; use a PGM or PPM");
    const bool plain = kind == '2' || kind == '3';
    const int channels = (kind == '3' || kind == '6') ? 3 : 1;

    Cursor in(bytes);
    in.advance(2);
    // "P6" followed directly by a digit or other byte is refused, as the header requires a
    // separator after the signature.
    if (in.remaining() == 0 || !(is_space(in.peek()) || in.peek() == '#')) {
        throw Error("malformed: the signature must be followed by whitespace");
    }
    const uint32_t width = in.number("width", kMaxDimension, true);
    const uint32_t height = in.number("height", kMaxDimension, true);
    const uint32_t maxval = in.number("maximum value", 65535, true);
    if (width == 0 || height == 0) {
        throw Error("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is empty");
    }
    if (maxval == 0) throw Error("malformed: the maximum value is 0");

    const size_t samples = static_cast<size_t>(width) * height * channels;
    // Samples above 255 take two bytes each, read big-endian below.
    const size_t sample_bytes = maxval > 255 ? 2 : 1;
    if (!plain) {
        // Exactly one whitespace byte separates the header from the raster.
        if (in.remaining() == 0) throw Error("truncated: the file ends after the header");
        // number() stops on the delimiter after maxval without consuming it, so this consumes
        // exactly that one byte. A second whitespace byte is then read as raster data.
        in.advance(1);
        const size_t need = samples * sample_bytes;
        if (in.remaining() < need) {
            throw Error("truncated: the " + std::to_string(width) + "x" + std::to_string(height) +
                        " raster needs " + std::to_string(need) + " bytes, the file has " +
                        std::to_string(in.remaining()));
        }
    } else if (in.remaining() < samples) {
        // Each plain sample takes at least one digit and one separator.
        throw Error("truncated: the file is too short for " + std::to_string(samples) +
                    " samples of a " + std::to_string(width) + "x" + std::to_string(height) +
                    " picture");
    }

    Picture p = Picture::blank(static_cast<int32_t>(width), static_cast<int32_t>(height));
    for (size_t i = 0; i < samples; ++i) {
        uint32_t v = 0;
        if (plain) {
            // Whitespace is skipped before the remaining() test, so trailing whitespace is
            // reported as missing samples rather than as a malformed number.
            in.skip_space();
            if (in.remaining() == 0) {
                throw Error("truncated: found " + std::to_string(i) + " of " +
                            std::to_string(samples) + " samples");
            }
            v = in.number("sample", 65535, false);
        } else if (sample_bytes == 1) {
            v = *in.here();
            in.advance(1);
        } else {
            v = static_cast<uint32_t>(in.here()[0]) << 8 | in.here()[1];
            in.advance(2);
        }
        // This check keeps every value passed to scale_sample at or below maxval, so the result
        // stays within 0..255.
        if (v > maxval) {
            throw Error("malformed: sample " + std::to_string(i) + " is " + std::to_string(v) +
                        ", above the maximum value " + std::to_string(maxval));
        }
        store(p, i, channels, scale_sample(v, maxval));
    }
    // For example "PPM (P6, maxval 255)".
    p.format = std::string(channels == 3 ? "PPM" : "PGM") + " (P" + kind + ", maxval " +
               std::to_string(maxval) + ")";
    return p;
}

}  // namespace vex::mjpg::picture
