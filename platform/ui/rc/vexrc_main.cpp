// vexrc: compiles a resource script into a C++ source holding the compiled resources.
//
//   vexrc [-I folder]... [-d depfile] -o output.cpp script.vrc
//
// Errors are printed as "file:line: error: message" and end the program with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "resource_encoder.h"
#include "script_parser.h"

namespace vex::tools::vexrc {
namespace {

// Prints the command form and returns 2, which keeps a bad command line apart from the status 1
// used for compile and write errors.
int Usage() {
    std::cerr << "usage: vexrc [-I folder]... [-d depfile] -o output.cpp script.vrc\n";
    return 2;
}

std::string EscapeDep(const std::string &path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '$') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Returns false only when writing or flushing fails. An existing file with identical contents
// counts as success and is not touched.
bool WriteFile(const std::string &path, const std::string &text) {
    // Keep the file as it is when nothing changed, so what depends on it is not rebuilt.
    {
        std::ifstream old(path, std::ios::binary);
        if (old) {
            std::string current((std::istreambuf_iterator<char>(old)),
                                std::istreambuf_iterator<char>());
            if (current == text) return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

int Main(int argc, char **argv) {
    std::vector<std::string> includeDirs;
    std::string output, depfile, script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // next() consumes the following argument, or yields an empty string when none is left. So
        // a trailing "-o" leaves output empty, and the check after the loop reports usage.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "-I") {
            includeDirs.push_back(next());
        } else if (arg.rfind("-I", 0) == 0) {
            includeDirs.push_back(arg.substr(2));
        } else if (arg == "-o") {
            output = next();
        } else if (arg == "-d") {
            depfile = next();
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (script.empty()) {
            script = arg;
        } else {
            return Usage();
        }
    }
    if (script.empty() || output.empty()) return Usage();
    try {
        const auto compiled = vex::rc::CompileScriptFile(script, includeDirs);
        const auto data = vex::rc::EncodeResources(compiled.resources);
        // The dependency file is written only after the output succeeds. So a failed run leaves no
        // rule naming an output that was never produced.
        if (!WriteFile(output, vex::rc::WriteCppSource(data, script))) {
            std::cerr << output << ": error: cannot write the output\n";
            return 1;
        }
        if (!depfile.empty()) {
            // The rule has the form "output: \" followed by one indented input per continued line.
            // For example, "out.cpp: \\\n  a.vrc\n".
            std::string deps = EscapeDep(output) + ":";
            for (const auto &input : compiled.inputs) deps += " \\\n  " + EscapeDep(input);
            deps += "\n";
            if (!WriteFile(depfile, deps)) {
                std::cerr << depfile << ": error: cannot write the dependency file\n";
                return 1;
            }
        }
    } catch (const vex::rc::CompileError &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace vex::tools::vexrc

int main(int argc, char **argv) {
    return vex::tools::vexrc::Main(argc, argv);
}
