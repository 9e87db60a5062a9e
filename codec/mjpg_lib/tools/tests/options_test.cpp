// mjpgenc's command line: refused combinations, the flag word each option
// makes, layout names, and a help text that covers every option.
#include "options.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "pl_enc_mjpg.h"

namespace {

using vex::tools::mjpgenc::parse_arguments;
using vex::tools::mjpgenc::ParseResult;
using vex::tools::mjpgenc::UsageError;

// Lets brace lists of literals convert to a vector of string_view at the call.
ParseResult parse(const std::vector<std::string_view> &args) {
    return parse_arguments(args);
}

struct BadArgs {
    std::vector<std::string_view> args;
    const char *message;
};

// Each case must throw UsageError with the fragment in its text. A case that parses hits
// ADD_FAILURE, and the loop goes on either way. 99999999999 is out of 32-bit range, so it is
// reported by range rather than as a bad number. yuyv is refused because the name matches two
// layouts that differ only in case.
TEST(ParseArguments, RefusesBadCommandLines) {
    const BadArgs cases[] = {
        {{}, "nothing to encode"},
        {{"--demo", "--input", "a.ppm"}, "exclude each other"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"frame.yuv"}, "unexpected argument 'frame.yuv'"},
        {{"--demo", "--quality"}, "--quality needs a value"},
        {{"--demo", "--quality", "high"}, "needs a whole number, not 'high'"},
        {{"--demo", "--quality", "75x"}, "needs a whole number"},
        {{"--demo", "--quality", "99999999999"}, "between"},
        {{"--demo", "--width", "0", "--height", "16"}, "--width must be between 1"},
        {{"--demo", "--width", "64"}, "must be given together"},
        {{"--demo", "--width", "8", "--height", "8"}, "16x16 up to"},
        {{"--demo", "--stride", "0"}, "--stride must not be 0"},
        {{"--demo", "--target-size", "0"}, "--target-size must be between 1"},
        {{"--demo", "--quality", "50", "--target-size", "1000"}, "exclude each other"},
        {{"--demo", "--fields", "--no-fields"}, "exclude each other"},
        {{"--demo", "-o", "x.jpg", "--save-frame", "x.jpg"}, "name the same file"},
        {{"--demo", "--header-style", "16"}, "between 0 and 15"},
        {{"--demo", "--flags", "0xZZ"}, "32-bit flag word"},
        {{"--demo", "--flags", "0x100000000"}, "32-bit flag word"},
        {{"--demo", "--repeat", "0"}, "--repeat must be between 1"},
        {{"--demo", "--capacity", "-1"}, "--capacity must be between 1"},
        {{"--demo", "--layout", "NV12"}, "unknown or ambiguous layout 'NV12'"},
        {{"--demo", "--layout", "yuyv"}, "ambiguous"},
        {{"--demo", "--dht=yes"}, "--dht takes no value"},
        {{"--input", "f.raw", "--width", "64", "--height", "32"}, "needs --layout"},
        {{"--demo", "--no-state", "--scale-root", "9"}, "--no-state"},
        {{"--demo", "--layout", "BGR4-full", "--no-state"}, "needs a rate-control record"},
    };
    for (const BadArgs &c : cases) {
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << joined << "-> " << e.what();
        }
    }
}

// quality_argument holds the target size when --target-size is given, as 150000 below.
struct FlagCase {
    std::vector<std::string_view> args;
    uint32_t flags;
    int32_t quality_argument;
    const char *layout;
    const char *warning;  // part of a warning, or "" for none
};

// --demo defaults to YUY2 with fields, and an input file to BGR4 without; quality defaults to 75.
// Out-of-range quality is passed through as given, with a warning. Repeated --flags words are
// combined, and the style bits of --header-style replace those of --flags. Layout lookup ignores
// case except where case tells layouts apart: bgr3 becomes BGR3, while UyVy stays its own layout.
TEST(ParseArguments, MakesTheFlagWord) {
    const FlagCase cases[] = {
        {{"--demo"}, MJPG_FLAG_FIELDS, 75, "YUY2", ""},
        {{"--demo", "--no-fields", "-q", "90"}, 0, 90, "YUY2", ""},
        {{"-i", "a.ppm"}, 0, 75, "BGR4", ""},
        {{"-i", "a.ppm", "--fields", "--one-field", "--field-order", "--swap-polarity", "--dht"},
         MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD | MJPG_FLAG_FIELD_ORDER | MJPG_FLAG_SWAP_POLARITY |
             MJPG_FLAG_DHT,
         75,
         "BGR4",
         ""},
        {{"--input=a.bmp", "--target-size=150000", "--retry"},
         MJPG_FLAG_RATE_CONTROL | MJPG_FLAG_RETRY,
         150000,
         "BGR4",
         ""},
        {{"-i", "a.bmp", "--layout", "BGRA", "--alpha", "--header-style", "7"},
         MJPG_FLAG_ALPHA | MJPG_HEADER_STYLE(7),
         75,
         "BGRA",
         ""},
        // --header-style replaces the style bits of --flags; other bits are kept.
        {{"-i", "a.ppm", "--flags", "0x00F00100", "--header-style", "1"},
         0x00000100u | MJPG_HEADER_STYLE(1),
         75,
         "BGR4",
         ""},
        {{"-i", "a.ppm", "--flags", "131072", "--flags", "0x1"},
         MJPG_FLAG_FIELDS | MJPG_FLAG_DHT,
         75,
         "BGR4",
         ""},
        {{"-i", "f.raw", "--layout", "UyVy", "--width", "720", "--height", "486", "--stride",
          "-1440"},
         0,
         75,
         "UyVy",
         ""},
        {{"-i", "a.ppm", "--layout", "bgr3"}, 0, 75, "BGR3", ""},
        {{"-i", "a.ppm", "--retry"}, MJPG_FLAG_RETRY, 75, "BGR4", "--retry has no effect"},
        {{"-i", "a.ppm", "--one-field"},
         MJPG_FLAG_ONE_FIELD,
         75,
         "BGR4",
         "--one-field has no effect"},
        {{"-i", "a.ppm", "--alpha"}, MJPG_FLAG_ALPHA, 75, "BGR4", "only the BGRA layout"},
        {{"-i", "a.ppm", "-q", "0"}, 0, 0, "BGR4", "acts as 1"},
        {{"-i", "a.ppm", "-q", "101"}, 0, 101, "BGR4", "acts as 100"},
        {{"--demo", "--scale-root", "40"},
         MJPG_FLAG_FIELDS,
         75,
         "YUY2",
         "--scale-root has no effect"},
    };
    for (const FlagCase &c : cases) {
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const ParseResult r = parse(c.args);
        EXPECT_EQ(r.options.flag_word(), c.flags);
        EXPECT_EQ(r.options.quality_argument(), c.quality_argument);
        EXPECT_EQ(r.options.effective_layout().name, c.layout);
        // An empty fragment means no warnings at all; otherwise there must be exactly one, and it
        // must contain the fragment.
        if (*c.warning) {
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
        } else {
            // The streamed front() is evaluated only when the expectation fails, and then the
            // vector is not empty.
            EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
        }
    }
}

// A layout with width and height makes the input raw. Only a -full layout or --internal selects
// the internal entry. YuYv keeps its own fourcc and layout code.
TEST(ParseArguments, RawInputNeedsSizeAndFullRangeLayoutsUseTheInternalEntry) {
    const auto raw = parse({"-i", "f", "--layout", "YuYv", "--width", "8", "--height", "2"});
    EXPECT_TRUE(raw.options.raw_input());
    EXPECT_FALSE(raw.options.uses_internal_entry());
    EXPECT_EQ(raw.options.effective_layout().fourcc, MJPG_FOURCC('Y', 'u', 'Y', 'v'));
    EXPECT_EQ(raw.options.effective_layout().layout_code, MJPG_LAYOUT_YUY2_ALT);

    const auto picture = parse({"-i", "f", "--layout", "BGR4-full"});
    EXPECT_FALSE(picture.options.raw_input());
    EXPECT_TRUE(picture.options.uses_internal_entry());
    EXPECT_EQ(picture.options.effective_layout().layout_code, MJPG_LAYOUT_BGRX32_FULL);

    EXPECT_TRUE(parse({"-i", "f", "--layout", "VYUY", "--internal"}).options.uses_internal_entry());
}

// Option names must be followed by a space, and layout names indented by two spaces and followed
// by one. So BGR3 is not satisfied by BGR3-full alone.
TEST(HelpText, ExplainsEveryOptionAndLayout) {
    const std::string help = vex::tools::mjpgenc::help_text();
    for (std::string_view name : vex::tools::mjpgenc::option_names()) {
        EXPECT_NE(help.find(std::string(name) + " "), std::string::npos) << name;
    }
    // Written out here rather than taken from all_layouts(), which the help
    // text is built from: a layout dropped from that table must show.
    const char *const layouts[] = {"YUY2", "YUYV",      "YuYv",      "UYVY",     "UyVy",
                                   "VYUY", "BGR3",      "BGR4",      "BGRA",     "R555",
                                   "R565", "BGR3-full", "BGR4-full", "BGRA-full"};
    for (const char *name : layouts) {
        EXPECT_NE(help.find("  " + std::string(name) + " "), std::string::npos) << name;
        EXPECT_NE(vex::tools::mjpgenc::find_layout(name), nullptr) << name;
    }
    // Equal counts mean the table holds no layout that this list omits.
    EXPECT_EQ(vex::tools::mjpgenc::all_layouts().size(), std::size(layouts));
}

}  // namespace
