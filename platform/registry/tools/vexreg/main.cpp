// vexreg: shows and changes what the suite's programs keep in the registry.
#include <iostream>

#include "vexreg_command.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vex::tools::vexreg::RunVexreg(args, std::cout, std::cerr);
}
