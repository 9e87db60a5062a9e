// VexUtil: switches the audio sample width of a capture device between 16 and 24 bits.
#include <cstdio>
#include <string>

#include "display_check.h"
#include "vexutil_app.h"

CVexUtilApp theApp;

int main(int argc, char **argv) {
    const std::string why = vexutil::WhyNoDisplay(vexutil::CurrentDisplayEnvironment());
    if (!why.empty()) {
        std::fprintf(stderr, "VexUtil: cannot start: %s\n", why.c_str());
        return 2;
    }
    return vex::ui::RunApplication(argc, argv);
}
