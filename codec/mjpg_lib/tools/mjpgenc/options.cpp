/*
 * Parses mjpgenc's arguments into an Options record and derives the values the encode call takes.
 * Each option is a table row holding its long name, an optional short alias, whether it takes a
 * value, and a function that stores it. parse_arguments finds the row for each argument and
 * applies it. A repeated option overwrites its earlier value, except --flags, whose words
 * accumulate. check_combinations then rejects contradictory settings and collects warnings, and
 * the Options methods turn the stored choices into the layout, quality argument, flag word and
 * entry point.
 */
#include "options.h"

#include <charconv>
#include <limits>

#include "pl_enc_mjpg.h"

namespace vex::tools::mjpgenc {

namespace {

using vex::mjpg::picture::PixelFormat;

// Reads a decimal int64 and checks it against [min, max]. For --width "0" the range message fires.
// For "12px" parsing stops at 'p', so the whole-number message fires. from_chars accepts a leading
// minus but no plus sign or spaces.
int32_t parse_int32(std::string_view option, std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The range test applies only to a fully parsed value or an int64 overflow. So
    // "99999999999999999999" gets the range message while "5x" is reported as not a number.
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && ptr == end && (value < min || value > max))) {
        throw UsageError(std::string(option) + " must be between " + std::to_string(min) + " and " +
                         std::to_string(max) + ", not '" + std::string(text) + "'");
    }
    if (ec != std::errc() || ptr != end) {
        throw UsageError(std::string(option) + " needs a whole number, not '" + std::string(text) +
                         "'");
    }
    return static_cast<int32_t>(value);
}

// Accepts decimal, or hexadecimal after 0x or 0X; overflow and stray characters are both errors.
// "0x00020001" and "131073" give the same word. A bare "0x" fails the length test, is read as
// decimal, and is rejected at the 'x'.
uint32_t parse_flag_word(std::string_view option, std::string_view text) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    const char *end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    if (ec != std::errc() || ptr != end) {
        throw UsageError(std::string(option) +
                         " needs a 32-bit flag word such as 0x00020001 or 131073, not '" +
                         std::string(text) + "'");
    }
    return value;
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
// Upper bound for each side of the demonstration frame; the lower bound of 16 is in
// check_combinations.
constexpr int32_t kMaxDemoSide = 8192;

using Apply = void (*)(Options &, std::string_view name, std::string_view value);

// apply receives the name as typed, long or alias, so messages quote what the user wrote. Options
// without a value receive an empty value.
struct OptionDef {
    std::string_view name;
    std::string_view alias;
    bool takes_value;
    Apply apply;
};

// find_option returns the first row whose name or alias matches, so names and aliases must be
// unique across rows.
const OptionDef kOptions[] = {
    {"--help", "-h", false, [](Options &o, auto, auto) { o.help = true; }},
    {"--info", "", false, [](Options &o, auto, auto) { o.info = true; }},
    {"--demo", "", false, [](Options &o, auto, auto) { o.demo = true; }},
    {"--input", "-i", true, [](Options &o, auto, auto v) { o.input = v; }},
    {"--output", "-o", true, [](Options &o, auto, auto v) { o.output = v; }},
    {"--save-frame", "", true, [](Options &o, auto, auto v) { o.save_frame = v; }},
    {"--layout", "", true,
     [](Options &o, auto n, auto v) {
         // Points into the static layout table, so the pointer stays valid for the program's life.
         o.layout = find_layout(v);
         if (!o.layout) {
             throw UsageError(std::string(n) + ": unknown or ambiguous layout '" + std::string(v) +
                              "'; one of " + layout_names() +
                              " (YuYv and UyVy differ from "
                              "YUYV and UYVY only in case)");
         }
     }},
    {"--width", "", true,
     [](Options &o, auto n, auto v) { o.width = parse_int32(n, v, 1, kInt32Max); }},
    {"--height", "", true,
     [](Options &o, auto n, auto v) { o.height = parse_int32(n, v, 1, kInt32Max); }},
    {"--stride", "", true,
     [](Options &o, auto n, auto v) {
         // Any nonzero int32, negatives included, is accepted. 0 is refused because it is the
         // field's default, meaning packed lines.
         o.stride = parse_int32(n, v, kInt32Min, kInt32Max);
         if (o.stride == 0) throw UsageError(std::string(n) + " must not be 0");
     }},
    {"--quality", "-q", true,
     [](Options &o, auto n, auto v) { o.quality = parse_int32(n, v, kInt32Min, kInt32Max); }},
    {"--target-size", "", true,
     [](Options &o, auto n, auto v) { o.target_size = parse_int32(n, v, 1, kInt32Max); }},
    {"--retry", "", false, [](Options &o, auto, auto) { o.retry = true; }},
    {"--fields", "", false, [](Options &o, auto, auto) { o.fields = true; }},
    {"--no-fields", "", false, [](Options &o, auto, auto) { o.no_fields = true; }},
    {"--one-field", "", false, [](Options &o, auto, auto) { o.one_field = true; }},
    {"--field-order", "", false, [](Options &o, auto, auto) { o.field_order = true; }},
    {"--swap-polarity", "", false, [](Options &o, auto, auto) { o.swap_polarity = true; }},
    {"--dht", "", false, [](Options &o, auto, auto) { o.dht = true; }},
    {"--alpha", "", false, [](Options &o, auto, auto) { o.alpha = true; }},
    {"--header-style", "", true,
     [](Options &o, auto n, auto v) { o.header_style = parse_int32(n, v, 0, 15); }},
    {"--flags", "", true,
     [](Options &o, auto n, auto v) { o.extra_flags |= parse_flag_word(n, v); }},
    {"--repeat", "", true,
     [](Options &o, auto n, auto v) { o.repeat = parse_int32(n, v, 1, kMaxRepeat); }},
    {"--capacity", "", true,
     [](Options &o, auto n, auto v) { o.capacity = parse_int32(n, v, 1, kInt32Max); }},
    {"--scale-root", "", true,
     [](Options &o, auto n, auto v) { o.scale_root = parse_int32(n, v, kInt32Min, kInt32Max); }},
    {"--no-state", "", false, [](Options &o, auto, auto) { o.no_state = true; }},
    {"--internal", "", false, [](Options &o, auto, auto) { o.internal_entry = true; }},
    {"--quiet", "", false, [](Options &o, auto, auto) { o.quiet = true; }},
};

// Rows with an empty alias are matched by long name only.
const OptionDef *find_option(std::string_view name) {
    for (const OptionDef &def : kOptions) {
        if (def.name == name || (!def.alias.empty() && def.alias == name)) return &def;
    }
    return nullptr;
}

// Every error check runs first, and the first failure throws, so warnings are collected only for a
// usable command line. Several checks go through effective_layout and flag_word, so they see
// defaults such as the demo's implied two-field coding.
void check_combinations(const Options &o, std::vector<std::string> &warnings) {
    if (o.demo && !o.input.empty()) throw UsageError("--demo and --input exclude each other");
    if (!o.demo && o.input.empty())
        throw UsageError("nothing to encode: give --input FILE or --demo");
    // From here width and height are both set or both unset. The demo size check relies on this
    // when it reads *o.height whenever o.width is set.
    if (o.width.has_value() != o.height.has_value()) {
        throw UsageError("--width and --height must be given together");
    }
    if (o.demo && o.width &&
        (*o.width < 16 || *o.height < 16 || *o.width > kMaxDemoSide || *o.height > kMaxDemoSide)) {
        throw UsageError("the demonstration frame can be 16x16 up to " +
                         std::to_string(kMaxDemoSide) + "x" + std::to_string(kMaxDemoSide));
    }
    // A raw file must name its layout. Other inputs may leave layout null and use the default.
    if (o.raw_input() && !o.layout) {
        throw UsageError("a raw frame needs --layout (one of " + layout_names() + ")");
    }
    if (o.quality && o.target_size) {
        throw UsageError("--quality and --target-size exclude each other");
    }
    // A comparison of the spellings only; two different spellings of one file are not caught here.
    if (!o.output.empty() && o.output == o.save_frame) {
        throw UsageError("--output and --save-frame name the same file");
    }
    if (o.fields && o.no_fields) throw UsageError("--fields and --no-fields exclude each other");
    if (o.no_state && o.scale_root) {
        throw UsageError("--scale-root sets the rate-control record, which --no-state leaves out");
    }
    // Layouts with FOURCC 0 force the internal entry point, which this check refuses to run
    // without the state record.
    if (o.no_state && o.effective_layout().fourcc == 0) {
        throw UsageError("--no-state: the internal entry point needs a rate-control record");
    }

    const uint32_t flags = o.flag_word();
    const bool fields = (flags & MJPG_FLAG_FIELDS) != 0;
    const bool rate = (flags & MJPG_FLAG_RATE_CONTROL) != 0;
    auto warn_if = [&](bool cond, const std::string &text) {
        if (cond) warnings.push_back(text);
    };
    // The message string is built even when the condition is false, hence value_or(0) rather than
    // dereferencing quality.
    warn_if(o.quality && (*o.quality < 1 || *o.quality > 100),
            "quality " + std::to_string(o.quality.value_or(0)) + " is outside 1-100; it acts as " +
                (o.quality.value_or(0) < 1 ? "1" : "100"));
    warn_if(o.retry && !rate, "--retry has no effect without --target-size");
    warn_if(o.scale_root.has_value() && !rate, "--scale-root has no effect without --target-size");
    warn_if(o.one_field && !fields,
            "--one-field has no effect without two-field coding (--fields)");
    warn_if(o.field_order && !fields, "--field-order has no effect without --fields");
    warn_if(o.swap_polarity && !fields, "--swap-polarity has no effect without --fields");
    warn_if((flags & MJPG_FLAG_ALPHA) && o.effective_layout().format != PixelFormat::BGRA32,
            "--alpha has no effect: only the BGRA layout carries alpha");
    // Applies whether the internal entry point was chosen with --internal or forced by a -full
    // layout.
    warn_if((flags & MJPG_FLAG_ALPHA) && o.effective_layout().format == PixelFormat::BGRA32 &&
                o.uses_internal_entry(),
            "--alpha has no effect: the internal entry point writes no alpha block");
    warn_if(o.repeat > 1 && o.no_state && rate,
            "--no-state: rate control starts afresh on every repetition");
}

}  // namespace

// Long names only, in table order; aliases are left out.
std::vector<std::string_view> option_names() {
    std::vector<std::string_view> names;
    for (const OptionDef &def : kOptions) names.push_back(def.name);
    return names;
}

bool Options::two_fields() const {
    return (flag_word() & MJPG_FLAG_FIELDS) != 0;
}

// A null layout falls back to YUY2 for --demo and to BGR4 otherwise. Both names are in the table,
// so the lookup always finds an entry.
const LayoutInfo &Options::effective_layout() const {
    if (layout) return *layout;
    return *find_layout(demo ? "YUY2" : "BGR4");
}

// Under rate control the quality argument carries the target size; otherwise it is --quality or
// 75.
int32_t Options::quality_argument() const {
    if (target_size) return *target_size;
    return quality.value_or(kDefaultQuality);
}

// Starts from the --flags words and ORs in each named option, so --flags can add bits but cannot
// clear bits an option sets. --demo implies two-field coding unless --no-fields is given. The
// header style goes last and replaces the whole style field, including bits from --flags. The test
// is on presence, so --header-style 0 also replaces it.
uint32_t Options::flag_word() const {
    uint32_t flags = extra_flags;
    if (dht) flags |= MJPG_FLAG_DHT;
    if (one_field) flags |= MJPG_FLAG_ONE_FIELD;
    if (field_order) flags |= MJPG_FLAG_FIELD_ORDER;
    if (swap_polarity) flags |= MJPG_FLAG_SWAP_POLARITY;
    if (retry) flags |= MJPG_FLAG_RETRY;
    if (target_size) flags |= MJPG_FLAG_RATE_CONTROL;
    if (fields || (demo && !no_fields)) flags |= MJPG_FLAG_FIELDS;
    if (alpha) flags |= MJPG_FLAG_ALPHA;
    if (header_style) {
        flags = (flags & ~MJPG_HEADER_STYLE_MASK) | MJPG_HEADER_STYLE(*header_style);
    }
    return flags;
}

// True when --internal asks for the internal entry point, or when the layout has no FOURCC, as
// with the -full entries.
bool Options::uses_internal_entry() const {
    return internal_entry || effective_layout().fourcc == 0;
}

// Long options take --name=value or --name value, while aliases take only the separate form. So
// "-o=x" is looked up as the name "-o=x" and is unknown. A lone "-" or a word without a leading
// dash is rejected as a stray argument.
ParseResult parse_arguments(const std::vector<std::string_view> &args) {
    ParseResult result;
    Options &o = result.options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (arg.starts_with("--")) {
            if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
        } else if (!arg.starts_with("-") || arg.size() == 1) {
            throw UsageError("unexpected argument '" + std::string(arg) +
                             "'; the input file goes after --input");
        }
        const OptionDef *def = find_option(name);
        if (!def) throw UsageError("unknown option '" + std::string(name) + "'");
        // The next argument is taken as the value even if it starts with a dash, so "--output
        // --quiet" writes to a file named --quiet.
        if (def->takes_value && !value) {
            if (i + 1 >= args.size()) {
                throw UsageError(std::string(name) + " needs a value");
            }
            value = args[++i];
        } else if (!def->takes_value && value) {
            throw UsageError(std::string(name) + " takes no value");
        }
        def->apply(o, name, value.value_or(std::string_view{}));
    }
    // Skipping the checks lets --help or --info work alongside otherwise incomplete options;
    // unknown options have already thrown.
    if (o.help || o.info) return result;
    check_combinations(o, result.warnings);
    return result;
}

}  // namespace vex::tools::mjpgenc
