// The commands of vexgraph that build, run and show graphs. Each returns the exit code:
// 0 done, 1 a runtime failure (a filter or connection refused, a file not readable), 2 a usage
// error (a description that does not parse or names no known filter).
#pragma once

#include <optional>
#include <string>

namespace vex::tools::vexgraph {

struct RunOptions {
    std::optional<double> durationSeconds;  // stop after this long; none: end of stream
    std::string savePath;                   // write the built graph there before running
};

int RunCommand(const std::string &description, const RunOptions &options);

// Prints a saved graph file: filters, connections and their media types; Graphviz text when
// `dot` is set.
int ShowCommand(const std::string &path, bool dot);

}  // namespace vex::tools::vexgraph
