/*
 * Walks the encoder's output to find each JPEG image, the header details the report needs, and a
 * trailing ALPH block. scan_output steps from each SOI to its EOI through read_image and skips
 * 0xFF padding between images. It stops at the first bytes it cannot place and records a problem
 * string. read_image follows segments by their length fields, then after SOS skips the compressed
 * data up to the next real marker.
 */
#include "output_scan.h"

#include <cstring>

namespace vex::tools::mjpgenc {

namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kDri = 0xDD;
constexpr uint8_t kCom = 0xFE;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;

// Big-endian readers for 16- and 32-bit fields; callers check the bounds first.
uint16_t be16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool is_marker_at(std::span<const uint8_t> b, size_t pos, uint8_t marker) {
    return pos + 1 < b.size() && b[pos] == 0xFF && b[pos + 1] == marker;
}

// For AVI1 this keeps the polarity byte, and when the body has at least 14 bytes, two big-endian
// sizes at offsets 6 and 10. The JFIF test compares five bytes, including the zero after the
// identifier. Its version bytes are shown as major.minor, so 1 and 2 give "JFIF 1.02".
void read_app0(const uint8_t *body, size_t length, ImageInfo &image) {
    if (length >= 5 && std::memcmp(body, "AVI1", 4) == 0) {
        image.app0 = "AVI1";
        image.polarity = body[4];
        if (length >= 14) {
            image.avi1_sizes = true;
            image.avi1_size = be32(body + 6);
            image.avi1_size_to_eoi = be32(body + 10);
        }
    } else if (length >= 7 && std::memcmp(body, "JFIF", 5) == 0) {
        image.app0 = "JFIF " + std::to_string(body[5]) + "." + (body[6] < 10 ? "0" : "") +
                     std::to_string(body[6]);
    } else {
        image.app0 = "APP0";
    }
}

// Reads one image starting at its SOI; returns the offset behind its EOI, or 0
// with `problem` set.
size_t read_image(std::span<const uint8_t> b, size_t pos, ImageInfo &image, std::string &problem) {
    // Steps past the SOI marker that scan_output already matched.
    pos += 2;
    for (;;) {
        // A marker, possibly after 0xFF fill bytes.
        while (pos + 2 < b.size() && b[pos] == 0xFF && b[pos + 1] == 0xFF) ++pos;
        // After the fill is skipped, any byte other than 0xFF here means the segment chain broke,
        // or the buffer ended inside compressed data.
        if (pos + 1 >= b.size() || b[pos] != 0xFF) {
            problem = "image at offset " + std::to_string(image.offset) +
                      " is cut off or malformed at offset " + std::to_string(pos);
            return 0;
        }
        const uint8_t marker = b[pos + 1];
        if (marker == kEoi) return pos + 2;
        // Restart markers and marker 0x01 have no length field, so only their two marker bytes are
        // skipped.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (pos + 4 > b.size()) {
            problem = "segment header cut off at offset " + std::to_string(pos);
            return 0;
        }
        const size_t length = be16(b.data() + pos + 2);
        // The length counts its own two bytes but not the marker, so it must be at least 2, and
        // the segment ends at pos + 2 + length. Example: a DRI segment FF DD 00 04 xx xx has
        // length 4 and a 2-byte body, and the next marker starts 6 bytes on.
        if (length < 2 || pos + 2 + length > b.size()) {
            problem = "segment at offset " + std::to_string(pos) + " runs past the end";
            return 0;
        }
        const uint8_t *body = b.data() + pos + 4;
        const size_t body_length = length - 2;
        switch (marker) {
            case kApp0:
                read_app0(body, body_length, image);
                break;
            case kSof0:
                // In the SOF0 body a precision byte comes first, then height and width as 16-bit
                // big-endian values.
                if (body_length >= 5) {
                    image.height = be16(body + 1);
                    image.width = be16(body + 3);
                }
                break;
            case kDht:
                image.dht = true;
                break;
            case kDri:
                image.dri = true;
                break;
            case kCom:
                image.com = true;
                break;
            default:
                break;
        }
        // For SOS this steps over only the scan header; the loop below then skips the compressed
        // data.
        pos += 2 + length;
        if (marker == kSos) {
            // Entropy-coded data: a 0xFF is followed by 0x00 (stuffing), a
            // restart marker, or the next marker.
            while (pos + 1 < b.size()) {
                // Stops at 0xFF followed by anything other than 0x00 or a restart marker, leaving
                // pos on the next marker for the outer loop. An FF FF pair also stops here and is
                // handled as fill at the loop's top.
                if (b[pos] == 0xFF && b[pos + 1] != 0x00 &&
                    !(b[pos + 1] >= 0xD0 && b[pos + 1] <= 0xD7)) {
                    break;
                }
                ++pos;
            }
        }
    }
}

}  // namespace

// Each image records its offset, its size up to and including EOI, and its size including trailing
// padding. For a malformed image both sizes run to the end of the buffer, and scanning stops
// there.
OutputScan scan_output(std::span<const uint8_t> b) {
    OutputScan scan;
    size_t pos = 0;
    while (pos < b.size()) {
        if (is_marker_at(b, pos, kSoi)) {
            ImageInfo image;
            image.offset = pos;
            const size_t end = read_image(b, pos, image, scan.problem);
            if (end == 0) {
                image.bytes = image.bytes_to_eoi = b.size() - pos;
                scan.images.push_back(image);
                return scan;
            }
            image.bytes_to_eoi = end - pos;
            pos = end;
            // Padding: 0xFF bytes, the last of which may not start a marker.
            while (pos < b.size() && b[pos] == 0xFF &&
                   (pos + 1 == b.size() || b[pos + 1] == 0xFF)) {
                ++pos;
            }
            image.bytes = pos - image.offset;
            scan.images.push_back(image);
            continue;
        }
        // An APP1 whose identifier after the marker and length reads ALPH is taken as the alpha
        // block, and everything from there to the end counts as alpha.
        if (is_marker_at(b, pos, kApp1) && pos + 8 <= b.size() &&
            std::memcmp(b.data() + pos + 4, "ALPH", 4) == 0) {
            scan.alpha_offset = pos;
            scan.alpha_bytes = b.size() - pos;
            return scan;
        }
        // Any other byte, including data before the first SOI, ends the scan with a problem. An
        // empty buffer leaves the scan as constructed.
        scan.problem = "unrecognised bytes at offset " + std::to_string(pos);
        return scan;
    }
    return scan;
}

}  // namespace vex::tools::mjpgenc
