// mjpgenc: encodes one frame with the Motion-JPEG compression library and
// reports what it wrote. See help.cpp for the command line.
#include <iostream>
#include <string>
#include <vector>

#include "encoder.h"
#include "frame_source.h"
#include "options.h"
#include "output_file.h"
#include "output_scan.h"
#include "pl_enc_mjpg.h"
#include "report.h"

namespace {

// Status 1 is a failed run and 2 a command line that cannot be used; 0 is success.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void warn(const std::string &text) {
    std::cerr << "mjpgenc: warning: " << text << "\n";
}

int fail(const std::string &text) {
    std::cerr << "mjpgenc: " << text << "\n";
    return kExitFailure;
}

// Explains an encoder result of 0 bytes by checking causes in order: an empty field, then the JPEG
// size limit, then rejection or too small a buffer. With two-field coding each image has half the
// lines. A 1-line frame gives image_height 0, and a 1920x150000 frame gives 75000, which is over
// 65535.
std::string nothing_written(const vex::tools::mjpgenc::Options &o,
                            const vex::mjpg::picture::Frame &frame,
                            const vex::tools::mjpgenc::EncodeResult &result) {
    const uint32_t flags = o.flag_word();
    const bool fields = (flags & MJPG_FLAG_FIELDS) != 0;
    const int32_t image_height = fields ? frame.height / 2 : frame.height;
    std::string why;
    if (fields && image_height == 0) {
        why = "a field of a " + std::to_string(frame.height) + "-line frame has no lines";
    } else if (frame.width > 65535 || image_height > 65535) {
        why = "a JPEG image is at most 65535 pixels wide and high, this one would be " +
              std::to_string(frame.width) + "x" + std::to_string(image_height);
    } else {
        // The hint depends on whether --capacity was given: a set capacity is named as such,
        // otherwise the user is pointed at the option.
        why = "the encoder rejected the frame, or it did not fit in the " +
              std::to_string(result.capacity) + "-byte output buffer" +
              (o.capacity ? " set with --capacity" : " (see --capacity)");
    }
    return "the encoder wrote nothing (it returned 0): " + why;
}

// Does the work after parsing and returns the exit status. It refuses to overwrite the input,
// loads the frame, saves it on request, encodes it one or more times, then writes and reports the
// output. Picture-library errors propagate to main.
int run(const vex::tools::mjpgenc::Options &o) {
    using namespace vex::tools::mjpgenc;
    // Checked before anything is loaded or written. same_file is false when the output does not
    // exist yet, so a new file passes.
    if (!o.input.empty() && !o.output.empty() && same_file(o.input, o.output)) {
        return fail("--output names the input file '" + o.input + "'; refusing to overwrite it");
    }
    if (!o.input.empty() && !o.save_frame.empty() && same_file(o.input, o.save_frame)) {
        return fail("--save-frame names the input file '" + o.input +
                    "'; refusing to overwrite it");
    }
    SourceFrame source = load_frame(o);
    for (const auto &w : source.warnings) warn(w);
    if (!o.save_frame.empty()) {
        const auto &f = source.frame;
        // Only the first frame_bytes bytes of the buffer are saved, so bytes past the frame's last
        // line are left out.
        write_output_file(o.save_frame, std::span(f.bytes).first(vex::mjpg::picture::frame_bytes(
                                            f.width, f.height, f.stride, f.format)));
    }
    if (!o.quiet) print_settings(std::cout, o, source);

    EncodeSettings settings;
    settings.layout = &o.effective_layout();
    settings.flags = o.flag_word();
    settings.quality = o.quality_argument();
    settings.internal_entry = o.uses_internal_entry();
    settings.use_state = !o.no_state;
    // An unset --scale-root and an unset --capacity are both passed on as 0.
    settings.initial_scale_root = o.scale_root.value_or(0);
    settings.repeat = o.repeat;
    settings.capacity = o.capacity.value_or(0);
    // Per-run lines appear only when there is more than one run and --quiet is not given.
    const bool show_runs = !o.quiet && o.repeat > 1;
    const EncodeResult result =
        encode_frame(source.frame, settings, [&](int i, const EncodeRun &r) {
            if (show_runs) print_run(std::cout, i, r);
        });

    // Checked before the zero-size case and before any file is written, so output from an
    // overrunning run is never saved.
    if (result.overrun) {
        return fail("the encoder returned " + std::to_string(result.runs.back().bytes) +
                    " or wrote past the end of the " + std::to_string(result.capacity) +
                    "-byte output buffer; nothing was written");
    }
    // Only the last run decides success. With --repeat the message names that run, whose number
    // equals the run count.
    if (result.runs.back().bytes == 0) {
        if (result.runs.size() > 1) {
            return fail("run " + std::to_string(result.runs.size()) + ": " +
                        nothing_written(o, source.frame, result));
        }
        return fail(nothing_written(o, source.frame, result));
    }
    // The same bytes that are written are then parsed by scan_output for the report.
    if (!o.output.empty()) write_output_file(o.output, result.output);
    if (!o.quiet) {
        print_result(std::cout, o, source.frame, result, scan_output(result.output));
    }
    return 0;
}

}  // namespace

// Parses the arguments, handles --help and --info before any input work, then runs the encode and
// turns exceptions into exit statuses.
int main(int argc, char **argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    vex::tools::mjpgenc::ParseResult parsed;
    try {
        parsed = vex::tools::mjpgenc::parse_arguments(args);
    } catch (const vex::tools::mjpgenc::UsageError &e) {
        std::cerr << "mjpgenc: " << e.what() << "\nTry 'mjpgenc --help' for the options.\n";
        return kExitUsage;
    }
    const vex::tools::mjpgenc::Options &o = parsed.options;
    // parse_arguments skips the combination checks when help or info is set, so these return
    // before anything else is validated or warned about.
    if (o.help) {
        std::cout << vex::tools::mjpgenc::help_text();
        return 0;
    }
    if (o.info) {
        vex::tools::mjpgenc::print_module_info(std::cout);
        return 0;
    }
    for (const auto &w : parsed.warnings) warn(w);
    // Picture-library errors and allocation failure get plain messages, and any other
    // std::exception is labelled unexpected. All of them give status 1.
    try {
        return run(o);
    } catch (const vex::mjpg::picture::Error &e) {
        return fail(e.what());
    } catch (const std::bad_alloc &) {
        return fail("out of memory");
    } catch (const std::exception &e) {
        return fail(std::string("unexpected error: ") + e.what());
    }
}
