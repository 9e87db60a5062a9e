// vexcard: each command changes what it says, and bad input changes nothing.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

// The fixture's name hides the inherited CardTest::Vexcard helper, which is why every call to the
// tool below is qualified.
class Vexcard : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        ASSERT_EQ(CardTest::Vexcard("add 2"), 0);  // cards 0 and 2; the file exists
    }
    // Reads the state file raw, so each refused command can be checked to leave it byte for byte
    // unchanged.
    std::string StateBytes() {
        std::ifstream in(folder / "cards.state", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(Vexcard, EachCommandChangesItsCard) {
    struct Case {
        const char *args;
        std::function<bool(const CardState &)> check;
        int card;
    };
    // The cases run in order on one state, so later checks and the list below see earlier changes.
    // lines:1125 matches no listed format and is stored as signal 99 with its line count, while
    // lines:625 resolves to format 3, the 576i50 shown for card 2. raw:2 reads as 24 bits because
    // only the word 1 means 16.
    const Case cases[] = {
        {"signal 2 1080i59.94", [](const CardState &c) { return c.signal == 11; }, 2},
        {"signal 2 720P50", [](const CardState &c) { return c.signal == 7; }, 2},
        {"signal 2 1080p23", [](const CardState &c) { return c.signal == 13; }, 2},
        {"signal 2 19", [](const CardState &c) { return c.signal == 19; }, 2},
        {"signal 2 none", [](const CardState &c) { return c.signal == 0; }, 2},
        {"signal 2 lines:1125",
         [](const CardState &c) { return c.signal == 99 && c.unknownLines == 1125; }, 2},
        {"signal 2 lines:625", [](const CardState &c) { return c.signal == 3; }, 2},
        {"audio 0 44100", [](const CardState &c) { return c.audioRateCode == 2; }, 0},
        {"width 0 24", [](const CardState &c) { return c.widthWord == 0; }, 0},
        {"width 0 raw:2",
         [](const CardState &c) { return c.widthWord == 2 && c.AudioBits() == 24; }, 0},
        {"width 0 16", [](const CardState &c) { return c.widthWord == 1; }, 0},
        {"drift 0 -35 20",
         [](const CardState &c) { return c.videoDriftPpm == -35 && c.audioDriftPpm == 20; }, 0},
        {"drop 0 5", [](const CardState &c) { return c.dropPerThousand == 5; }, 0},
        {"version 0 3", [](const CardState &c) { return c.driverVersion == 3; }, 0},
        {"unplug 0", [](const CardState &c) { return !c.plugged; }, 0},
        {"plug 0", [](const CardState &c) { return c.plugged; }, 0},
    };
    for (const Case &c : cases) {
        std::string out;
        ASSERT_EQ(CardTest::Vexcard(c.args, &out), 0) << c.args << ": " << out;
        // The table is reread after each command, so the check sees what the tool wrote.
        const CardTable t = Table();
        ASSERT_TRUE(t.Find(c.card));
        EXPECT_TRUE(c.check(*t.Find(c.card))) << c.args;
    }
    std::string out;
    ASSERT_EQ(CardTest::Vexcard("list", &out), 0);
    // Card 0 keeps its starting signal; its audio shows the 44100 Hz and 16-bit width set by the
    // cases above.
    EXPECT_EQ(out,
              "card 0: plugged, signal 1080i59.94, audio 44100 Hz 16 bits\n"
              "card 2: plugged, signal 576i50, audio 48000 Hz 16 bits\n");
    ASSERT_EQ(CardTest::Vexcard("status 0", &out), 0);
    EXPECT_NE(out.find("drift            video -35 ppm, audio 20 ppm"), std::string::npos) << out;
    EXPECT_NE(out.find("frames           0 delivered, 0 dropped"), std::string::npos) << out;
    ASSERT_EQ(CardTest::Vexcard("remove 2", &out), 0);
    EXPECT_FALSE(Table().Find(2));
    ASSERT_EQ(CardTest::Vexcard("--help", &out), 0);
    EXPECT_NE(out.find("signal N FORMAT|none"), std::string::npos);
}

TEST_F(Vexcard, BadInputIsRefusedClearlyAndChangesNothing) {
    struct Case {
        const char *args;
        int status;
        const char *message;
    };
    // Exit status 2 marks malformed arguments, and 1 a well-formed command that the state refuses:
    // a missing card, or a card already installed.
    const Case cases[] = {
        {"", 2, "no command"},
        {"frobnicate 0", 2, "unknown command 'frobnicate'"},
        {"signal 0", 2, "takes 2 arguments"},
        {"signal 0 1080i59.94 extra", 2, "takes 2 arguments"},
        {"signal 10 720p50", 2, "bad card number '10'"},
        {"signal -1 720p50", 2, "bad card number '-1'"},
        {"signal x 720p50", 2, "bad card number 'x'"},
        {"signal 1 720p50", 1, "no card 1 is installed"},
        {"signal 0 720p51", 2, "unknown format '720p51'"},
        {"signal 0 20", 2, "unknown format '20'"},
        {"signal 0 lines:abc", 2, "bad line code"},
        {"audio 0 96000", 2, "bad audio rate '96000'"},
        {"audio 0 48k", 2, "bad audio rate '48k'"},
        {"width 0 8", 2, "bad width '8'"},
        {"width 0 raw:", 2, "bad width 'raw:'"},
        {"drift 0 1001 0", 2, "bad drift"},
        {"drift 0 5", 2, "takes 3 arguments"},
        {"drop 0 1001", 2, "bad drop rate '1001'"},
        {"add 0", 1, "card 0 is already installed"},
        {"remove 5", 1, "card 5 is not installed"},
        {"status 7", 1, "no card 7 is installed"},
        {"unplug 3", 1, "no card 3 is installed"},
    };
    // One snapshot serves all cases, since none of them may write.
    const std::string before = StateBytes();
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(CardTest::Vexcard(c.args, &out), c.status) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
        // rfind from position 0 checks that the output starts with the tool's prefix.
        EXPECT_EQ(out.rfind("vexcard: ", 0), 0u) << out;
        EXPECT_EQ(StateBytes(), before) << c.args;
    }
}

TEST_F(Vexcard, AStateFolderThatCannotBeWrittenIsReported) {
    const std::filesystem::path blocked = folder / "blocked";
    // A plain file where the state folder should be makes the state unusable, which the tool
    // reports with exit status 1.
    std::ofstream(blocked) << "a file, not a folder";
    std::string out;
    const std::string command =
        "VEX_CARD_DIR='" + blocked.string() + "' " + VEX_VEXCARD + " plug 0 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("cannot use the card state"), std::string::npos) << out;
}

}  // namespace
}  // namespace vex::card::test
