/*
 * Formats the console text of mjpgenc: the library's module information, the settings decoded from
 * the flag word before encoding, one timing line per run, and a summary of the written output.
 * Module information is fetched through the info function the library hands out, and any missing
 * item is shown as "?". print_run must first be called with index 0 to print the column titles.
 * print_result expects at least one run in the result, reports the last run's byte count, and
 * builds its timing statistics from all runs.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "pl_enc_mjpg.h"

namespace vex::tools::mjpgenc {

namespace {

// Output longer than 63 characters is cut off by snprintf. The buffer is always terminated.
std::string printf_string(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string milliseconds(double seconds) {
    // For example, 0.0123456 s gives "12.346 ms".
    return printf_string("%.3f ms", seconds * 1000.0);
}

std::string megapixels_per_second(const vex::mjpg::picture::Frame &frame, double seconds) {
    // A zero or negative time gives an empty string, which avoids dividing by zero. For example,
    // 1920x1080 in 0.01 s gives "207.4 megapixels/s".
    if (seconds <= 0) return "";
    const double mp = double(frame.width) * frame.height / 1e6;
    return printf_string("%.1f megapixels/s", mp / seconds);
}

std::string hex32(uint32_t v) {
    char text[16];
    // Always eight hex digits. For example, 42 gives "0x0000002A".
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

MJPG_Compress_GetInfo_t info_function() {
    // The info entry comes back as a generic pointer and is cast to the info function type.
    // Callers treat a null result as the item being unavailable.
    return reinterpret_cast<MJPG_Compress_GetInfo_t>(MJPG_Compress_GetAPIExt(MJPG_GETAPI_INFO));
}

// A text item, or "?" when the library does not give it.
std::string info_text(int32_t item) {
    const auto get = info_function();
    // The buffer is one byte larger than the 64 that strnlen reads, and it starts zeroed. A
    // library string that fills all 64 bytes without a terminator is therefore still bounded.
    std::array<char, 65> buf{};
    if (!get || get(item, buf.data()) != 0) return "?";
    return std::string(buf.data(), strnlen(buf.data(), 64));
}

std::string info_number(int32_t item) {
    const auto get = info_function();
    std::array<uint8_t, 64> buf{};
    if (!get || get(item, buf.data()) != 0) return "?";
    int32_t v = 0;
    // Only the first four bytes are read, as an int32 in host byte order. The rest of the 64-byte
    // buffer is ignored.
    std::memcpy(&v, buf.data(), sizeof v);
    return std::to_string(v);
}

std::string coding_mode(uint32_t flags) {
    if (!(flags & MJPG_FLAG_FIELDS)) return "one image";
    // The first field is chosen by FIELD_ORDER and then inverted by SWAP_POLARITY. For example,
    // FIELDS|FIELD_ORDER|SWAP_POLARITY gives "two fields (odd lines first)".
    std::string first = (flags & MJPG_FLAG_FIELD_ORDER) != 0 ? "even" : "odd";
    if (flags & MJPG_FLAG_SWAP_POLARITY) first = first == "even" ? "odd" : "even";
    // With ONE_FIELD, only the first field is described, after the polarity swap has been applied.
    if (flags & MJPG_FLAG_ONE_FIELD) return "first field only (" + first + " lines)";
    return "two fields (" + first + " lines first)";
}

}  // namespace

std::string encoder_identity() {
    return info_text(MJPG_INFO_NAME) + " " + info_text(MJPG_INFO_VERSION) + " (" +
           info_text(MJPG_INFO_PLATFORM) + ")";
}

void print_module_info(std::ostream &out) {
    out << "name      " << info_text(MJPG_INFO_NAME) << "\n"
        << "item 2    " << info_number(MJPG_INFO_ITEM2) << "\n"
        << "item 3    " << info_number(MJPG_INFO_ITEM3) << "\n"
        << "version   " << info_text(MJPG_INFO_VERSION) << "\n"
        << "platform  " << info_text(MJPG_INFO_PLATFORM) << "\n";
}

std::string describe_header_style(uint32_t flags) {
    // The header style is a bit field inside the flag word. It is masked, then shifted down to a
    // plain number.
    const uint32_t given = (flags & MJPG_HEADER_STYLE_MASK) >> MJPG_HEADER_STYLE_SHIFT;
    switch (given) {
        case 1:
            return "1 (short AVI1, comment)";
        case 2:
            return "2 (short AVI1)";
        case 3:
            return "3 (AVI1 with size fields)";
        case 4:
            return "4 (AVI1 with size fields, restart interval)";
        case 5:
            return "5 (JFIF 1.00, no padding)";
        case 7:
            return "7 (JFIF 1.02, no padding)";
        case 0:
            return "0 (AVI1 with size fields, restart interval)";
        // Values without their own label, such as 6 or anything above 7, get this text. It
        // describes them as behaving like style 0.
        default:
            return std::to_string(given) +
                   ", acting as 0 (AVI1 with size fields, restart interval)";
    }
}

void print_settings(std::ostream &out, const Options &o, const SourceFrame &source) {
    const auto &f = source.frame;
    const LayoutInfo &layout = o.effective_layout();
    // The flag word is built once here. Every later line of output decodes this same value.
    const uint32_t flags = o.flag_word();
    out << "mjpgenc: encoding " << source.description << "\n";
    out << "  encoder  " << encoder_identity() << ", "
        << (o.uses_internal_entry() ? "internal entry point" : "public entry point") << "\n";
    out << "  frame    " << f.width << "x" << f.height << " " << layout.name << ", stride "
        << f.stride << (f.stride < 0 ? " (bottom-up)" : "") << ", "
        << vex::mjpg::picture::frame_bytes(f.width, f.height, f.stride, f.format) << " bytes"
        << (o.save_frame.empty() ? "" : ", saved to " + o.save_frame) << "\n";
    out << "  coding   ";
    // In rate-control mode, the quality argument is printed as a byte target. Otherwise it is
    // printed as a quality.
    if (flags & MJPG_FLAG_RATE_CONTROL) {
        out << "target " << o.quality_argument() << " bytes"
            << ((flags & MJPG_FLAG_RETRY) ? " with retry" : "");
    } else {
        out << "quality " << o.quality_argument();
    }
    out << ", " << coding_mode(flags) << "\n";
    out << "  markers  header style " << describe_header_style(flags)
        << ((flags & MJPG_FLAG_DHT) ? ", Huffman tables" : "")
        << ((flags & MJPG_FLAG_ALPHA) ? ", alpha block" : "") << "; flag word " << hex32(flags)
        << "\n";
}

void print_run(std::ostream &out, int index, const EncodeRun &run) {
    // The column titles come out only with the first run, so runs must be reported starting at
    // index 0.
    if (index == 0) out << "  run        bytes  scale root        time\n";
    char line[96];
    std::snprintf(line, sizeof line, "  %3d  %11d  %10d  %10.3f ms\n", index + 1, run.bytes,
                  run.scale_root, run.seconds * 1000.0);
    // Each line is flushed so it appears as soon as its run finishes, even while later runs are
    // still encoding.
    out << line << std::flush;
}

void print_result(std::ostream &out, const Options &o, const vex::mjpg::picture::Frame &frame,
                  const EncodeResult &result, const OutputScan &scan) {
    // The byte count comes from the last run, so `runs` must not be empty.
    const int32_t bytes = result.runs.back().bytes;
    out << "  output   ";
    if (o.output.empty()) {
        out << bytes << " bytes (not written: no --output)";
    } else {
        out << "wrote " << bytes << " bytes to " << o.output;
    }
    out << ", " << scan.images.size() << (scan.images.size() == 1 ? " image" : " images");
    if (scan.alpha_bytes > 0) out << " and a " << scan.alpha_bytes << "-byte alpha block";
    out << "\n";
    for (size_t i = 0; i < scan.images.size(); ++i) {
        const ImageInfo &im = scan.images[i];
        out << "    image " << i + 1 << ": " << im.width << "x" << im.height << ", "
            << (im.app0.empty() ? "no APP0" : im.app0);
        if (im.polarity >= 0) out << " polarity " << im.polarity;
        out << ", " << im.bytes << " bytes at offset " << im.offset;
        // Padding is the span from the EOI marker up to the next image or the end of the output.
        if (im.bytes > im.bytes_to_eoi) out << " (" << im.bytes - im.bytes_to_eoi << " padding)";
        out << "\n";
    }
    if (!scan.problem.empty()) out << "    note: " << scan.problem << "\n";
    if (scan.images.size() > 1 && !o.output.empty()) {
        out << "           (picture viewers show the first image of the file only)\n";
    }

    const auto &runs = result.runs;
    // A single run gets a plain time. Two or more runs get the mean, fastest and slowest times.
    if (runs.size() == 1) {
        out << "  time     " << milliseconds(runs[0].seconds) << " ("
            << megapixels_per_second(frame, runs[0].seconds) << ")\n";
        return;
    }
    double total = 0;
    double fastest = runs[0].seconds;
    double slowest = runs[0].seconds;
    for (const EncodeRun &r : runs) {
        total += r.seconds;
        fastest = std::min(fastest, r.seconds);
        slowest = std::max(slowest, r.seconds);
    }
    // The throughput figure is based on the mean time, not the fastest.
    const double mean = total / double(runs.size());
    out << "  time     mean " << milliseconds(mean) << ", fastest " << milliseconds(fastest)
        << ", slowest " << milliseconds(slowest) << " over " << runs.size() << " runs ("
        << megapixels_per_second(frame, mean) << ")\n";
}

}  // namespace vex::tools::mjpgenc
