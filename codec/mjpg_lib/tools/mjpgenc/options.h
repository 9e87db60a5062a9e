// mjpgenc's command line: what can be given, how it is parsed and checked,
// and the flag word it makes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "layouts.h"

namespace vex::tools::mjpgenc {

// A command line that cannot be used; what() says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int32_t kDefaultQuality = 75;
inline constexpr int32_t kDemoWidth = 1920;
inline constexpr int32_t kDemoHeight = 1080;
inline constexpr int32_t kMaxRepeat = 1000000;

struct Options {
    bool help = false;
    bool info = false;
    bool demo = false;
    std::string input;
    std::string output;
    std::string save_frame;              // where to write the frame as handed to the encoder
    const LayoutInfo *layout = nullptr;  // null: the default for the input kind
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    int32_t stride = 0;  // 0: packed lines
    std::optional<int32_t> quality;
    std::optional<int32_t> target_size;
    bool retry = false;
    bool fields = false;
    bool no_fields = false;
    bool one_field = false;
    bool field_order = false;
    bool swap_polarity = false;
    bool dht = false;
    bool alpha = false;
    std::optional<int32_t> header_style;
    uint32_t extra_flags = 0;
    int32_t repeat = 1;
    std::optional<int32_t> capacity;
    std::optional<int32_t> scale_root;
    bool no_state = false;
    bool internal_entry = false;
    bool quiet = false;

    // A raw frame file is read when --input comes with --width and --height.
    bool raw_input() const { return !demo && width.has_value(); }
    bool two_fields() const;
    const LayoutInfo &effective_layout() const;
    // The quality argument of the call: the target size under rate control.
    int32_t quality_argument() const;
    uint32_t flag_word() const;
    // Whether the call goes through the internal entry point.
    bool uses_internal_entry() const;
};

struct ParseResult {
    Options options;
    std::vector<std::string> warnings;  // options that will have no effect
};

// Parses the arguments after the program name. Throws UsageError.
ParseResult parse_arguments(const std::vector<std::string_view> &args);

// Every option name (long form), for checking the help text.
std::vector<std::string_view> option_names();

// The text --help prints.
std::string help_text();

}  // namespace vex::tools::mjpgenc
