// The shared card state: its text form, a damaged file, and updates from many processes.
#include <platform/card/card_state.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

// Reads the whole file as raw bytes, so the comparison around the no-op update sees any change to
// the file at all.
std::string ReadAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Card 9 sits far from card 0, so the table has a gap in its numbering. Card 0 has a negative
// drift, a hex open word and a delivered count of 4000000000, which fits in 32 bits only unsigned.
// Card 9 is unplugged with signal 0.
CardTable Sample() {
    CardTable t;
    t.generation = 41;
    CardState a;
    a.signal = 99;
    a.unknownLines = 1125;
    a.widthWord = 2;
    a.openWord = 0x56584D31;
    a.videoDriftPpm = -35;
    a.audioDriftPpm = 20;
    a.dropPerThousand = 3;
    a.framesDelivered = 4000000000u;
    a.framesDropped = 7;
    t.cards[0] = a;
    CardState b;
    b.plugged = false;
    b.signal = 0;
    b.audioRateCode = 1;
    t.cards[9] = b;
    return t;
}

// Each text of n bytes gives n truncations and 3n single-bit flips. Bit 0x80 makes a byte
// non-ASCII, and bit 0x20 switches the case of a letter.
TEST(CardStateText, RoundTripsAndRefusesEveryTruncationOrFlippedByte) {
    const CardTable table = Sample();
    const std::string text = Serialize(table);
    const std::optional<CardTable> back = Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cards, table.cards);
    EXPECT_EQ(back->generation, table.generation);
    // n stops one short of the full size, so every proper prefix is refused, the empty string
    // included.
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(Parse(text.substr(0, n))) << "truncated to " << n;
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (const int bit : {0x01, 0x20, 0x80}) {
            std::string bad = text;
            bad[i] = static_cast<char>(static_cast<unsigned char>(bad[i]) ^ bit);
            const std::optional<CardTable> parsed = Parse(bad);
            // Either refused, or (a checksum digit changing case) read as the same table.
            if (parsed) {
                EXPECT_EQ(parsed->cards, table.cards) << "byte " << i;
            }
        }
    }
}

// The file name is the one the store writes in its folder; the damaged-file test writes over it
// directly.
class StateFile : public CardTest {
protected:
    std::filesystem::path File() { return folder / "cards.state"; }
};

// The store points at a subfolder that does not yet exist, so Load alone must not create it.
TEST_F(StateFile, AMissingFileGivesTheDefaultsAndTheFirstUpdateWritesIt) {
    StateStore store(folder.path().string() + "/sub");
    const CardTable table = store.Load();
    // The defaults hold exactly one card, number 0.
    ASSERT_EQ(table.cards.size(), 1u);
    EXPECT_EQ(table.cards.at(0), CardState{});
    EXPECT_FALSE(std::filesystem::exists(folder / "sub"));
    ASSERT_TRUE(store.Update([](CardTable &t) {
        t.Find(0)->signal = 3;
        return true;
    }));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "sub").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permissions are compared with
    // owner-only 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(StateStore(folder.path().string() + "/sub").Load().Find(0)->signal, 3);
    // A change that changes nothing writes nothing.
    const std::string before = ReadAll(folder / "sub" / "cards.state");
    // Update returns what the callback returns, and a false from the callback leaves the file byte
    // for byte as it was.
    EXPECT_FALSE(store.Update([](CardTable &) { return false; }));
    EXPECT_EQ(ReadAll(folder / "sub" / "cards.state"), before);
}

TEST_F(StateFile, ADamagedFileIsRebuiltWithTheDefaultsAndSaidSo) {
    // The four cases are an empty file, text that is not a table, a 40-byte prefix of a real
    // table, and a 70000-byte file.
    const std::string damaged[] = {"", "garbage\n", Serialize(Sample()).substr(0, 40),
                                   std::string(70000, 'x')};
    for (const std::string &content : damaged) {
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the store opens the file.
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << content;
        std::vector<std::string> messages;
        StateStore store(folder.path().string(),
                         [&](const std::string &m) { messages.push_back(m); });
        const CardTable table = store.Load();
        EXPECT_EQ(table.cards, CardTable::Defaults().cards);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("damaged"), std::string::npos);
        // Rebuilt on disk: the next reader takes it without complaint.
        messages.clear();
        EXPECT_TRUE(Parse(ReadAll(File())));
        store.Load();
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(StateFile, ChangesOfAnotherProcessAreSeenAtOnce) {
    StateStore store(folder.path().string());
    // Signal 11 is the default for card 0, so this first load comes before any change.
    EXPECT_EQ(store.Load().Find(0)->signal, 11);
    // An open capture filter (the driver as a program holds it) sees them too.
    vex::ComPtr<IBaseFilter> capture = NewCapture();
    vex::ComPtr<IAMAnalogVideoDecoder> decoder = As<IAMAnalogVideoDecoder>(capture.Get());
    struct Change {
        const char *args;
        int signal;
        LONG lines;
    };
    // Each vexcard command is paired with the signal number the table should then hold and the
    // line count the open decoder should report.
    const Change changes[] = {{"signal 0 720p50", 7, 172050},
                              {"signal 0 1080i50", 10, 108050},
                              {"signal 0 lines:1125", 99, 1125},
                              {"signal 0 4", 4, 152559}};
    for (const Change &c : changes) {
        ASSERT_EQ(Vexcard(c.args), 0);
        EXPECT_EQ(store.Load().Find(0)->signal, c.signal) << c.args;
        LONG lines = 0;
        EXPECT_EQ(decoder->get_NumberOfLines(&lines), S_OK);
        EXPECT_EQ(lines, c.lines) << c.args;
    }
}

TEST_F(StateFile, TenProcessesUpdatingAtOnceLoseNoUpdate) {
    constexpr int kProcesses = 10, kUpdates = 40;
    // This update writes the file before any child starts. The generation check at the end counts
    // it: 10 × 40 updates + 1 = 401.
    StateStore(folder.path().string()).Update([](CardTable &) { return true; });
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child gets its own copy of p and updates both card 0 and card p.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            try {
                StateStore store(folder.path().string());
                for (int i = 0; i < kUpdates; ++i)
                    store.Update([&](CardTable &t) {
                        ++t.Find(0)->framesDelivered;
                        // Card 0 already exists by default, so for p = 0 this adds nothing and
                        // card 0 also gets the drop counts.
                        if (!t.Find(p)) t.cards[p] = CardState{};
                        ++t.Find(p)->framesDropped;
                        return true;
                    });
            } catch (...) {
                // An exception in a child becomes exit code 1, which the parent checks. _exit
                // skips the child's copy of the static destructors and stdio flushing.
                code = 1;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const CardTable t = StateStore(folder.path().string()).Load();
    EXPECT_EQ(t.Find(0)->framesDelivered, static_cast<uint32_t>(kProcesses * kUpdates));
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(t.Find(p)->framesDropped, static_cast<uint32_t>(kUpdates)) << "card " << p;
    EXPECT_EQ(t.generation, static_cast<uint64_t>(kProcesses * kUpdates + 1));
    // No temporary file is left behind.
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.path().filename().string().rfind("cards.state.tmp", 0) == 0;
    EXPECT_EQ(files, 0);
}

TEST_F(StateFile, TenVexcardsAddingCardsAtOnceAddThemAll) {
    // Removing card 0 empties the table, so all ten cards afterwards come from the concurrent
    // adds.
    ASSERT_EQ(Vexcard("remove 0"), 0);
    std::string command;
    for (int n = 0; n < 10; ++n)
        command += "VEX_CARD_DIR='" + folder.path().string() + "' " + VEX_VEXCARD + " add " +
                   std::to_string(n) + " & ";
    command += "wait";
    // The shell runs the ten adds in the background and waits for all of them. The final card
    // count shows that no add overwrote another.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Table().cards.size(), 10u);
}

}  // namespace
}  // namespace vex::card::test
