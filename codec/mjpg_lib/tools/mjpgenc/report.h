// What mjpgenc prints: the settings, each run, and what was written.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "encoder.h"
#include "frame_source.h"
#include "options.h"
#include "output_scan.h"

namespace vex::tools::mjpgenc {

// "<name> <version> (<platform>)" from the library's module information.
std::string encoder_identity();

// The module information items, one per line (--info).
void print_module_info(std::ostream &out);

// Header style of a flag word, with what it writes, e.g. "0 (AVI1 with size fields, ...)".
std::string describe_header_style(uint32_t flags);

// Before encoding: encoder, input and coding settings.
void print_settings(std::ostream &out, const Options &options, const SourceFrame &source);

// One line per run when repeating (the first call prints the column titles).
void print_run(std::ostream &out, int index, const EncodeRun &run);

// After encoding: bytes, images, time.
void print_result(std::ostream &out, const Options &options, const vex::mjpg::picture::Frame &frame,
                  const EncodeResult &result, const OutputScan &scan);

}  // namespace vex::tools::mjpgenc
