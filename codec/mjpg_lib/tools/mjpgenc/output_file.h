// Writing the encoded frame so that a failure leaves an existing file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace vex::tools::mjpgenc {

// Writes to a temporary file beside `path`, then renames it over `path`.
// Throws vex::mjpg::picture::Error naming the file and the reason.
void write_output_file(const std::filesystem::path &path, std::span<const uint8_t> bytes);

// True when both name the same existing file.
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b);

}  // namespace vex::tools::mjpgenc
