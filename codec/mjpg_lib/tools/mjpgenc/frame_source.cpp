/*
 * Produces the frame to encode from the demonstration picture, a raw frame file or a picture file,
 * in the layout the options settle on. It also returns a description for the report and any
 * warnings. Demonstration and picture input are converted into that layout with the requested
 * stride, while raw input is taken as already laid out.
 */
#include "frame_source.h"

#include "raw_frame.h"

namespace vex::tools::mjpgenc {

SourceFrame load_frame(const Options &options) {
    const LayoutInfo &layout = options.effective_layout();
    SourceFrame source;
    // The demo option wins over an input file; missing demo dimensions fall back to kDemoWidth and
    // kDemoHeight.
    if (options.demo) {
        const auto picture = vex::mjpg::picture::make_demo_picture(
            options.width.value_or(kDemoWidth), options.height.value_or(kDemoHeight));
        source.frame = vex::mjpg::picture::convert_picture(picture, layout.format, options.stride);
        source.description = "demonstration frame";
    } else if (options.raw_input()) {
        RawFrame raw = read_raw_frame(options.input, *options.width, *options.height,
                                      options.stride, layout.format);
        source.frame = std::move(raw.frame);
        source.description = "raw frame '" + options.input + "'";
        // Extra bytes behind a raw frame are only warned about, not rejected.
        if (raw.unused_bytes > 0) {
            source.warnings.push_back("'" + options.input + "' has " +
                                      std::to_string(raw.unused_bytes) +
                                      " bytes more than the frame needs; they are not used");
        }
    } else {
        const auto picture = vex::mjpg::picture::read_picture(options.input);
        source.frame = vex::mjpg::picture::convert_picture(picture, layout.format, options.stride);
        source.description = "'" + options.input + "', " + picture.format;
        // Only the BGRA32 layout keeps alpha through conversion, so any other layout warns that it
        // is lost.
        if (picture.has_alpha && layout.format != vex::mjpg::picture::PixelFormat::BGRA32) {
            source.warnings.push_back(
                "the picture's alpha channel is dropped: only the BGRA "
                "layout carries it");
        }
    }
    return source;
}

}  // namespace vex::tools::mjpgenc
