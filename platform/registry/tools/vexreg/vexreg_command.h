// The vexreg command line: query, set, delete, export and import.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vex::tools::vexreg {

// Runs one command (arguments without the program name). Output goes to out, errors to err;
// returns the process exit status (0 success, 1 failure, 2 usage error).
int RunVexreg(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace vex::tools::vexreg
