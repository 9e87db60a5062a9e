// vexgraph, a program of the suite that does not know the card, lists the card's filters and
// VidProc and runs a graph from the capture filter, following the shared card state.
#include <cstdio>
#include <string>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

class VexgraphDevices : public CardTest {
protected:
    int Vexgraph(const std::string &args, std::string *out) {
        const std::string command = std::string(VEX_VEXGRAPH) + " " + args + " 2>&1";
        FILE *pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        out->clear();
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) *out += buffer;
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool Lists(const std::string &out, const std::string &name) {
        return out.find("  " + name + " ") != std::string::npos;
    }
};

// "passed N" of a pin in the run report, or -1.
long PassedOf(const std::string &out, const std::string &pin) {
    const std::size_t at = out.find("  " + pin + " ");
    long passed = -1;
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at + 2 + pin.size(), " passed %ld", &passed);
    return passed;
}

TEST_F(VexgraphDevices, CategoriesFollowThePresentCards) {
    std::string out;
    ASSERT_EQ(Vexgraph("categories", &out), 0) << out;
    for (const char *name : {"Vexmora Capture 0", "Vexmora Xbar 0", "VidProc"})
        EXPECT_TRUE(Lists(out, name)) << name << "\n" << out;

    ASSERT_EQ(Vexcard("add 2"), 0);
    ASSERT_EQ(Vexcard("unplug 0"), 0);
    ASSERT_EQ(Vexgraph("categories", &out), 0) << out;
    const struct {
        const char *name;
        bool listed;
    } cases[] = {{"Vexmora Capture 2", true},
                 {"Vexmora Xbar 2", true},
                 {"Vexmora Capture 0", false},
                 {"Vexmora Xbar 0", false},
                 {"VidProc", true}};
    for (const auto &c : cases) EXPECT_EQ(Lists(out, c.name), c.listed) << c.name << "\n" << out;

    // An unplugged card's filter is not known by name.
    EXPECT_EQ(Vexgraph("run 'Vexmora Capture 0 ! Null Renderer' --duration 1", &out), 2) << out;
    EXPECT_NE(out.find("vexgraph categories"), std::string::npos) << out;
}

TEST_F(VexgraphDevices, RunsTheCaptureFilterThroughVidProcAndTheTee) {
    ASSERT_EQ(Vexcard("signal 0 720p59.94"), 0);
    std::string out;
    ASSERT_EQ(Vexgraph("run 'Vexmora Capture 0 ! VidProc ! Smart Tee name=t t.Capture ! Null "
                       "Renderer t.Preview ! Null Renderer' --duration 1",
                       &out),
              0)
        << out;
    EXPECT_NE(out.find("stopped: duration reached"), std::string::npos) << out;
    // About 60 frames in the second; a loaded machine may start the graph late.
    const long captured = PassedOf(out, "Vexmora Capture 0.Capture");
    EXPECT_GE(captured, 30) << out;
    EXPECT_LE(captured, 62) << out;
    EXPECT_EQ(PassedOf(out, "Null Renderer.In"), captured) << out;
}

}  // namespace
}  // namespace vex::card::test
