// Opening links: the error texts, the registered browser command, and the built-in launchers
// against stand-in programs (no browser is ever started).
#include <app/shell/url_launch.h>
#include <gtest/gtest.h>
#include <platform/testing/temp_folder.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using vex::testing::ScopedEnv;
using vex::testing::TempFolder;

// Each known result maps to its fixed text, with the exact line breaks. Any other value, such as
// 1, -1 or 99, is formatted into "Unknown Error (n) occurred.".
TEST(UrlLaunch, ErrorTexts) {
    const struct {
        INT_PTR result;
        const char16_t *text;
    } table[] = {
        {0, u"The operating system is out\nof memory or resources."},
        {2, u"The specified file was not found."},
        {3, u"The specified path was not found."},
        {5, u"The operating system denied\naccess to the specified file."},
        {8, u"There was not enough memory to complete the operation."},
        {11, u"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, u"A sharing violation occurred. "},
        {27, u"The filename association is\nincomplete or invalid."},
        {28, u"The DDE transaction could not\nbe completed because the request timed out."},
        {29, u"The DDE transaction failed."},
        {30,
         u"The DDE transaction could not\nbe completed because other DDE transactions\nwere "
         u"being processed."},
        {31, u"There is no application associated\nwith the given filename extension."},
        {32, u"The specified dynamic-link library was not found."},
        {1, u"Unknown Error (1) occurred."},
        {-1, u"Unknown Error (-1) occurred."},
        {99, u"Unknown Error (99) occurred."},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.result);
        EXPECT_EQ(vex::shell::ErrorTextFor(row.result), row.text);
    }
}

// Quotes keep spaces inside one word, and runs of spaces count as a single separator. An empty
// pair of quotes gives an empty word, a doubled quote inside quotes gives one literal quote
// ("a""b" becomes a"b), and a line of only spaces gives no words.
TEST(UrlLaunch, SplitsCommandLinesWithQuotes) {
    using Words = std::vector<std::u16string>;
    EXPECT_EQ(vex::shell::SplitCommandLine(u"\"/opt/my browser/run\" -new  https://x/"),
              (Words{u"/opt/my browser/run", u"-new", u"https://x/"}));
    EXPECT_EQ(vex::shell::SplitCommandLine(u"run \"\" \"a\"\"b\""), (Words{u"run", u"", u"a\"b"}));
    EXPECT_TRUE(vex::shell::SplitCommandLine(u"   ").empty());
}

// A folder on PATH with a stand-in xdg-open that ends with the given status.
class DesktopOpen : public ::testing::Test {
protected:
    // The ofstream is a temporary, so the script is closed at the end of its statement, before
    // chmod marks it runnable. Each call rewrites the same script.
    void StandIn(int exitStatus) {
        const auto script = folder_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nexit " << exitStatus << "\n";
        ::chmod(script.c_str(), 0755);
    }
    TempFolder folder_;
    // PATH holds only this folder, so OpenWithDesktop finds this script or, if none was written,
    // no xdg-open at all.
    ScopedEnv path_{"PATH", folder_.path().string()};
};

// Exit status 0 means started, 1 means the association is incomplete and 2 means the file was not
// found; 3, and also 4, which has no meaning of its own here, both give no association.
TEST_F(DesktopOpen, ExitStatusBecomesTheShellResult) {
    const struct {
        int status;
        INT_PTR result;
    } table[] = {{0, vex::shell::kLaunchStarted},
                 {1, vex::shell::kLaunchAssociationIncomplete},
                 {2, vex::shell::kLaunchFileNotFound},
                 {3, vex::shell::kLaunchNoAssociation},
                 {4, vex::shell::kLaunchNoAssociation}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.status);
        StandIn(row.status);
        EXPECT_EQ(vex::shell::OpenWithDesktop(u"https://example.org/", 5), row.result);
    }
}

// No script is written, so xdg-open cannot be found, and that also counts as no association.
TEST_F(DesktopOpen, NoUrlHandlerMeansNoAssociation) {
    EXPECT_EQ(vex::shell::OpenWithDesktop(u"https://example.org/", 5),
              vex::shell::kLaunchNoAssociation);
}

// A path that does not exist gives file-not-found, an existing file without execute bits (0644)
// gives access-denied, and "true", found on the process's own PATH, starts.
TEST(UrlLaunch, CommandThatCannotStartGivesItsFailure) {
    TempFolder folder;
    const auto notProgram = folder / "notes.txt";
    std::ofstream(notProgram) << "text\n";
    ::chmod(notProgram.c_str(), 0644);
    const std::u16string url = u"https://example.org/";
    EXPECT_EQ(vex::shell::RunCommandLine(u"/nonexistent-folder/browser", url, 5),
              vex::shell::kLaunchFileNotFound);
    const std::string path = notProgram.string();
    const std::u16string denied(path.begin(), path.end());
    EXPECT_EQ(vex::shell::RunCommandLine(u"\"" + denied + u"\" -x", url, 5),
              vex::shell::kLaunchAccessDenied);
    EXPECT_EQ(vex::shell::RunCommandLine(u"true", url, 5), vex::shell::kLaunchStarted);
}

TEST(UrlLaunch, TheUrlStaysOneArgument) {
    TempFolder folder;
    const auto script = folder / "browser";
    const auto seen = folder / "seen";
    // The script writes each argument in brackets to a .tmp file and then renames it, so the poll
    // below never reads a partial file.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \""
                          << seen.string() << ".tmp\"\nmv \"" << seen.string() << ".tmp\" \""
                          << seen.string() << "\"\n";
    ::chmod(script.c_str(), 0755);
    const std::string path = script.string();
    const std::u16string command = u"\"" + std::u16string(path.begin(), path.end()) + u"\" -new ";
    // The URL holds a quote and a "--evil" word, and it must still reach the program as a single
    // argument after "-new".
    ASSERT_EQ(vex::shell::RunCommandLine(command, u"https://x/?a=\" --evil b", 5),
              vex::shell::kLaunchStarted);
    // The stand-in runs on its own; wait for what it saw.
    std::string text;
    // RunCommandLine returns once the program has started, so this polls up to 500 times at 10 ms
    // each, about 5 s, for the file to appear.
    for (int i = 0; i < 500 && text.empty(); ++i) {
        std::ifstream in(seen);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(text, "[-new]\n[https://x/?a=\" --evil b]\n");
}

}  // namespace
