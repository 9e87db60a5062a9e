// vexgraph builds and runs a graph holding the registered encoder, its parameters set by name;
// the saved graph keeps them.
#include <gtest/gtest.h>
#include <module_config/interfaces.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/graph_file.h>
#include <platform/testing/temp_folder.h>

#include <cstdio>
#include <string>

namespace {

using vex::ComPtr;

// Registers the encoder module in a private registry folder, runs the vexgraph tool in a shell,
// and checks what it prints, the graph file it saves and, where ffprobe is installed, the AVI it
// records. RunTool is the only way the tests reach the tools; it returns the exit code and the
// merged text output. Committed reads a value back from a filter loaded out of the saved graph
// through IModuleConfig. Each test sets VEX_REGISTRY_DIR before it registers, so registration and
// the tool runs started after it see the same registry.
constexpr GUID kUseInterlaceId = vex::MakeGuid("8EEB3F0D-D356-4CFC-A348-FC18E45A7472");
constexpr GUID kQualityId = vex::MakeGuid("83B288CE-BF4E-48CF-B18A-BE367A706D18");

// A status of -1 stays when the pipe cannot be opened or the child does not exit normally, so
// status checks fail instead of passing by accident.
struct ToolResult {
    int status = -1;
    std::string output;
};

ToolResult RunTool(const std::string &command) {
    ToolResult r;
    // Appending 2>&1 merges stderr into the captured text, so checks such as "refused" match
    // wherever the tool prints them.
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) r.output += buffer;
    const int status = ::pclose(pipe);
    // pclose returns a wait status rather than an exit code; a child ended by a signal maps to -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Returns the committed value as the VARIANT's int member.
int Committed(ModuleConfig::IModuleConfig *config, const GUID &id) {
    VARIANT v;
    VariantInit(&v);
    config->GetValue(&id, &v);
    return v.intVal;
}

TEST(EncoderInVexgraph, RunsAGraphWithParametersSetByName) {
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv registry{"VEX_REGISTRY_DIR", folder.path().string()};
    // The -s flag registers silently into the temporary registry, so the tool can find the encoder
    // by its display name.
    ASSERT_EQ(RunTool(std::string(VEX_REGSVR) + " -s " + PL_ENC_MJPG_DS).status, 0);

    const std::string saved = (folder / "encoder.grf").string();
    const std::string vexgraph(VEX_GRAPH);
    // Quotes keep the spaced parameter name "Use Interlace" in one piece; name=enc is the name
    // looked up in the saved graph, and count=12 is matched by "passed 12 dropped 0" below.
    const ToolResult run = RunTool(
        vexgraph +
        " run 'Vex Test Video Source count=12 width=320 height=240 interlaced=yes ! "
        "Palomir MJPG Video Encoder name=enc Quality=50 \"Use Interlace\"=Yes ! Null Renderer'"
        " --save " +
        saved);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("stopped: end of stream"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("enc.XForm Out"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("passed 12  dropped 0"), std::string::npos) << run.output;

    // The saved graph holds the encoder with the values given by name.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                                graph.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vex::media::LoadGraphFile(graph.Get(), vex::Utf8ToUtf16(saved).c_str()), S_OK);
        ComPtr<IBaseFilter> encoder;
        ASSERT_EQ(graph->FindFilterByName(u"enc", encoder.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<ModuleConfig::IModuleConfig> config;
        ASSERT_EQ(encoder->QueryInterface(ModuleConfig::IModuleConfig::iid,
                                          config.ReleaseAndGetVoidAddress()),
                  S_OK);
        EXPECT_EQ(Committed(config.Get(), kQualityId), 50);
        EXPECT_EQ(Committed(config.Get(), kUseInterlaceId), 1);
    }
    CoFreeUnusedLibraries();
    CoUninitialize();

    // A value outside a parameter's range is refused by name, and the run fails.
    const ToolResult refused = RunTool(vexgraph +
                                       " run 'Vex Test Video Source count=2 ! Palomir MJPG Video "
                                       "Encoder Quality=500 ! Null Renderer'");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("refused"), std::string::npos) << refused.output;
}

// Recorded through the AVI Mux and the File Writer, the coded frames make a file the usual tools
// read as Motion-JPEG with every frame (interlaced input: both fields in each frame).
TEST(EncoderInVexgraph, RecordsAnAviFileTheProbeReadsAsMotionJpeg) {
    // ffprobe is an external program; without it the test is skipped rather than failed.
    if (RunTool("ffprobe -version").status != 0) GTEST_SKIP() << "ffprobe is not installed";
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv registry{"VEX_REGISTRY_DIR", folder.path().string()};
    ASSERT_EQ(RunTool(std::string(VEX_REGSVR) + " -s " + PL_ENC_MJPG_DS).status, 0);

    struct Case {
        const char *source;
        const char *encoder;
    };
    const Case cases[] = {
        {"width=320 height=240", ""},
        {"width=320 height=240 interlaced=yes", " \"Use Interlace\"=Yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        // Both cases write to the same path, and each file is probed before the next case runs.
        const std::string file = (folder / "encoded.avi").string();
        const ToolResult run =
            RunTool(std::string(VEX_GRAPH) + " run 'Vex Test Video Source count=25 " + c.source +
                    " ! Palomir MJPG Video Encoder" + c.encoder +
                    " ! AVI Mux ! File Writer file=" + file + "'");
        ASSERT_EQ(run.status, 0) << run.output;
        // -count_frames makes ffprobe decode the stream, so nb_read_frames=25 means every one of
        // the 25 coded frames could be read.
        const ToolResult probe = RunTool(
            "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
            "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 " +
            file);
        ASSERT_EQ(probe.status, 0) << probe.output;
        EXPECT_NE(probe.output.find("codec_name=mjpeg"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("width=320"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("height=240"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("nb_read_frames=25"), std::string::npos) << probe.output;
    }
}

}  // namespace
