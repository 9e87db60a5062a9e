// The vexgraph binary as a user runs it: a described graph runs to its end and reports its
// counts, the graph it saves shows, and mistakes give the usage exit code.
#include <gtest/gtest.h>
#include <platform/testing/temp_folder.h>

#include <cstdio>
#include <string>

namespace {

// status stays -1 when the pipe cannot be opened or the child does not exit normally, so every
// status expectation fails in those cases.
struct Result {
    int status = -1;
    std::string out;  // stdout and stderr together
};

// Runs the built binary through the shell, with VEX_VEXGRAPH as its path. The args are passed
// unquoted, which is why the tests wrap each description in single quotes.
Result Vexgraph(const std::string &args) {
    Result r;
    // 2>&1 folds stderr into the same pipe, so usage messages and reports are both searched in
    // `out`.
    const std::string command = std::string(VEX_VEXGRAPH) + " " + args + " 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code; only a normal exit yields WEXITSTATUS, so a
    // crash reads as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// "passed N  dropped M" of a pin in vexgraph run's report, or {-1, -1}.
std::pair<long, long> CountsOf(const std::string &out, const std::string &pin) {
    std::size_t at = 0;
    // The report indents each pin line by two blanks. A match must start a line, so the same text
    // inside another line is passed over.
    while ((at = out.find("  " + pin + " ", at)) != std::string::npos) {
        if (at == 0 || out[at - 1] == '\n') {
            long passed = -1, dropped = -1;
            // Parsing starts right after the two blanks and the pin. Both numbers must read;
            // otherwise the search goes on to the next match.
            if (std::sscanf(out.c_str() + at + 2 + pin.size(), " passed %ld dropped %ld", &passed,
                            &dropped) == 2)
                return {passed, dropped};
        }
        // The search resumes past this match, so the first pin line that parses is the one
        // returned.
        at += pin.size();
    }
    return {-1, -1};
}

// Each test gets a fresh temporary folder and points VEX_REGISTRY_DIR into it while the test runs.
// `folder` must stay declared before `registry`, whose initializer reads it.
class VexgraphCli : public ::testing::Test {
protected:
    vex::testing::TempFolder folder;
    // An empty registry of its own: only the stock filters are known.
    vex::testing::ScopedEnv registry{"VEX_REGISTRY_DIR", (folder / "registry").string()};
};

TEST_F(VexgraphCli, RunsTheTeeGraphToItsEndSavesItAndShowsIt) {
    const std::string file = (folder / "tee.grf").string();
    // 30 frames at 60 per second take half a second, well inside --duration 20, so the stop reason
    // must be end of stream.
    const Result run = Vexgraph(
        "run 'Vex Test Video Source count=30 rate=60 width=64 height=48 ! Smart Tee name=t "
        "t.Capture ! Null Renderer t.Preview ! Null Renderer' --save " +
        file + " --duration 20");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("stopped: end of stream"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("running time "), std::string::npos) << run.out;
    EXPECT_EQ(CountsOf(run.out, "Vex Test Video Source.Output").first, 30) << run.out;
    // The Capture pin must pass all 30 frames and drop none, while Preview may drop, so for
    // Preview only passed plus dropped is checked.
    EXPECT_EQ(CountsOf(run.out, "t.Capture"), std::make_pair(30L, 0L)) << run.out;
    EXPECT_EQ(CountsOf(run.out, "Null Renderer.In").first, 30) << run.out;
    const auto preview = CountsOf(run.out, "t.Preview");
    EXPECT_EQ(preview.first + preview.second, 30) << run.out;

    // show reads back the file that run saved: the label t names the tee, and the second renderer
    // carries a distinct name in the graph.
    const Result show = Vexgraph("show " + file);
    ASSERT_EQ(show.status, 0) << show.out;
    for (const char *expected :
         {"\"Vex Test Video Source\"", "{6A1C3E52-4B7D-4F0E-9D21-5C8F0B7A3E10}", "\"t\"",
          "Smart Tee", "\"Null Renderer 0001\"", "Vex Test Video Source.Output -> t.Input",
          "t.Capture -> Null Renderer.In", "t.Preview -> Null Renderer 0001.In", "64x48"})
        EXPECT_NE(show.out.find(expected), std::string::npos) << expected << "\n" << show.out;

    const Result dot = Vexgraph("show --dot " + file);
    ASSERT_EQ(dot.status, 0) << dot.out;
    // rfind with position 0 matches only at the start, so the dot output must begin with
    // "digraph".
    EXPECT_EQ(dot.out.rfind("digraph", 0), 0u) << dot.out;
    EXPECT_NE(dot.out.find("f1 -> f2"), std::string::npos) << dot.out;
}

TEST_F(VexgraphCli, AFilterByClassIdIsNamedByItsFriendlyName) {
    // This class id is the one show lists for Vex Test Video Source, so the report names the pin
    // by that friendly name.
    const Result run =
        Vexgraph("run '{6A1C3E52-4B7D-4F0E-9D21-5C8F0B7A3E10} count=3 rate=100 ! Null Renderer'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(CountsOf(run.out, "Vex Test Video Source.Output").first, 3) << run.out;
    EXPECT_EQ(CountsOf(run.out, "Null Renderer.In").first, 3) << run.out;
}

// Usage mistakes (parse errors, an unknown filter, an option without a value, a bad command) exit
// 2; refusals while building the graph exit 1. An empty message is found in any output, so it
// checks only the status.
TEST_F(VexgraphCli, MistakesGiveClearMessagesAndExitCodes) {
    const struct {
        const char *args;
        int status;
        const char *message;
    } cases[] = {
        {"run 'Vex Test Video Source ! ! Null Renderer'", 2, ""},
        {"run 'No Such Filter ! Null Renderer'", 2, "vexgraph categories"},
        {"run 'Vex Test Video Source count=3' --duration", 2, "needs a value"},
        {"run 'Vex Test Video Source layout=NV99 ! Null Renderer'", 1, "refused"},
        {"run 'Null Renderer ! Vex Test Video Source'", 1, "free output"},
        {"show", 2, "missing arguments"},
        {"frobnicate", 2, "unknown command"},
    };
    for (const auto &c : cases) {
        const Result r = Vexgraph(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    }
    // A missing file is a runtime failure, not a usage error, so the status is 1.
    const Result missing = Vexgraph("show " + (folder / "missing.grf").string());
    EXPECT_EQ(missing.status, 1) << missing.out;
    const std::string text = (folder / "text.grf").string();
    std::FILE *file = std::fopen(text.c_str(), "w");
    ASSERT_TRUE(file);
    // The file exists but holds text, so it must be told apart from a missing file by its message.
    std::fputs("not a graph", file);
    std::fclose(file);
    const Result notGraph = Vexgraph("show " + text);
    EXPECT_EQ(notGraph.status, 1) << notGraph.out;
    EXPECT_NE(notGraph.out.find("not a graph file"), std::string::npos) << notGraph.out;
}

}  // namespace
