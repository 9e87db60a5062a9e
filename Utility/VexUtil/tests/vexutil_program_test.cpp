// The program itself: its version resource and its refusal to start without a display.
#include <gtest/gtest.h>
#include <platform/ui/resources.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each byte becomes one UTF-16 unit, which matches the text only for ASCII paths.
std::u16string Utf16(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string VersionValue(const std::vector<BYTE> &block, const char16_t *name) {
    void *value = nullptr;
    UINT length = 0;
    // The string table key is fixed, so values stored under any other key read as "(none)".
    const std::u16string path = u"\\StringFileInfo\\041104b0\\" + std::u16string(name);
    if (!VerQueryValue(block.data(), path.c_str(), &value, &length) || !value) return u"(none)";
    // The value points into block and is copied into the returned string while block is alive.
    return static_cast<const char16_t *>(value);
}

TEST(VexUtilProgram, VersionResourceDescribesTheUtility) {
    const std::u16string exe = Utf16(VEXUTIL_EXE);
    DWORD handle = 0;
    // handle is filled by the size call and passed on to GetFileVersionInfo.
    const DWORD size = GetFileVersionInfoSize(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfo(exe.c_str(), handle, size, block.data()));

    void *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\", &fixed, &length));
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(fixed);
    // The fixed part holds the version as two 16-bit halves per DWORD: 1.0 in the high DWORD and
    // 15520.1 in the low one, matching the FileVersion string.
    EXPECT_EQ(info->dwFileVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(info->dwFileVersionLS, (15520u << 16) | 1u);
    EXPECT_EQ(VersionValue(block, u"FileDescription"), u"Vexmora Utility");
    EXPECT_EQ(VersionValue(block, u"ProductName"), u"Vexmora Utility");
    EXPECT_EQ(VersionValue(block, u"FileVersion"), u"1.0.15520.1");
}

TEST(VexUtilProgram, WithoutDisplayServerRefusesToStartWithMessageAndExitCode) {
    const std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") + VEXUTIL_EXE +
        "' 2>&1";
    // env -u clears all three variables, so WhyNoDisplay takes its no-server path; 2>&1 sends
    // stderr into the pipe so the message is captured.
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe)) output += chunk.data();
    // pclose returns the wait status, which WIFEXITED and WEXITSTATUS decode; main returns 2 when
    // it refuses to start.
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output.find("cannot start"), std::string::npos) << output;
    EXPECT_NE(output.find("DISPLAY"), std::string::npos) << output;
}

}  // namespace
