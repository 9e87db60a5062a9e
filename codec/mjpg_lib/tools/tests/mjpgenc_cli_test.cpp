// The mjpgenc program run as a user runs it: bad arguments and bad files end
// with a message and exit status 1 or 2 (never a crash) and leave files alone;
// good input is encoded, written and reported.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The outcome of one run of the program, with both output streams captured through files.
struct Result {
    int status = -1;  // exit status; -1 when killed by a signal
    std::string out;
    std::string err;
};

// Reads a whole file as bytes. A missing file gives an empty string, because the stream fails and
// the two iterators compare equal at once.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes, replacing any old file. The temporary stream is flushed and closed at the end
// of the statement.
void spill(const fs::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Wraps a string in single quotes for the shell. Each embedded quote becomes close-quote, escaped
// quote, reopen, so it's becomes 'it'\''s'. The shell expands nothing inside single quotes, so
// paths with spaces or $ pass through unchanged.
std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q.append("'\\''");
        } else {
            q.push_back(c);
        }
    }
    q.push_back('\'');
    return q;
}

class MjpgencCli : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep directories apart when tests run at the same time.
        // remove_all clears whatever an earlier run left there.
        dir_ = fs::path(testing::TempDir()) /
               ("mjpgenc_cli_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A 4x2 PPM and a 4x2 32-bit top-down BMP with an alpha mask.
        spill(path("good.ppm"), std::string("P6 4 2 255\n") + std::string(24, '\x7f'));
        std::string bmp = std::string("BM") + std::string(8, '\0') + std::string("\x7a\0\0\0", 4);
        const std::string info =
            std::string("\x6c\0\0\0\x04\0\0\0\xfe\xff\xff\xff\x01\0\x20\0\x03\0\0\0", 20) +
            std::string(20, '\0') + std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0\0\0\0\xff", 16) +
            std::string(52, '\0');
        // 4*2 pixels at 4 bytes each gives the 32 pixel bytes after the headers.
        bmp += info + std::string(32, '\x40');
        spill(path("good.bmp"), bmp);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    // Builds one shell command with every argument quoted and sends stdout and stderr to files in
    // the test directory. Those files are overwritten on each call, so a Result describes only the
    // latest run.
    Result run(const std::vector<std::string> &args) const {
        std::string cmd = quoted(MJPGENC_PATH);
        for (const auto &a : args) cmd.append(" ").append(quoted(a));
        cmd.append(" >").append(quoted(path("stdout")));
        cmd.append(" 2>").append(quoted(path("stderr")));
        const int rc = std::system(cmd.c_str());
        Result r;
        // The shell reports a program killed by a signal as 128 + the signal.
        if (WIFEXITED(rc) && WEXITSTATUS(rc) < 128) r.status = WEXITSTATUS(rc);
        r.out = slurp(path("stdout"));
        r.err = slurp(path("stderr"));
        return r;
    }

    fs::path dir_;
};

// Each case pairs arguments with an exit status (2 for usage mistakes, 1 for file or encoding
// failures) and a fragment of the stderr text. Every message must also begin with the program's
// name prefix.
TEST_F(MjpgencCli, FailsCleanlyOnBadArgumentsAndFiles) {
    // One byte short of the 24-byte raster.
    spill(path("short.ppm"), std::string("P6 4 2 255\n") + std::string(23, '\x7f'));
    spill(path("garbage.bin"), "GIF89a and more");
    // One byte short of a 64x32 YUY2 frame, which at two bytes per pixel needs 4096.
    spill(path("short.raw"), std::string(4095, '\x80'));
    // Enough bytes for one 65536-pixel BGR3 line, so only the width limit can refuse it.
    spill(path("wide.raw"), std::string(65536 * 3, '\x80'));
    spill(path("keep.jpg"), "keep me");
    const std::vector<std::string> small_demo = {"--demo", "--width", "64", "--height", "32"};
    auto demo_with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), small_demo.begin(), small_demo.end());
        return more;
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{}, 2, "nothing to encode"},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--demo", "--quality", "x"}, 2, "needs a whole number"},
        {{"--input", path("missing.ppm")}, 1, "cannot open"},
        {{"--input", dir_.string()}, 1, "is a directory"},
        {{"--input", path("short.ppm")}, 1, "truncated"},
        {{"--input", path("garbage.bin")}, 1, "not a PPM/PGM or BMP"},
        {{"--input", path("short.raw"), "--layout", "YUY2", "--width", "64", "--height", "32"},
         1,
         "holds 4095 bytes"},
        // A line longer than the 32-bit integers reach, named right.
        {{"--input", path("short.raw"), "--layout", "YUY2", "--width", "2147483647", "--height",
          "2"},
         1,
         "holds 4095 bytes; a 2147483647x2 frame of 4294967294-byte lines"},
        {{"--input", path("short.raw"), "--layout", "BGR3", "--width", "4", "--height", "2",
          "--stride", "-8"},
         1,
         "shorter than a line"},
        {{"--input", path("good.ppm"), "--output", path("good.ppm")}, 1, "refusing"},
        {demo_with({"--capacity", "16", "--output", path("keep.jpg")}), 1,
         "did not fit in the 16-byte output buffer"},
        {{"--input", path("short.raw"), "--layout", "BGR4", "--width", "16", "--height", "1",
          "--fields", "--output", path("keep.jpg")},
         1,
         "a field of a 1-line frame has no lines"},
        {demo_with({"--output", path("no/such/dir/x.jpg")}), 1, "cannot write"},
        {{"--input", path("wide.raw"), "--layout", "BGR3", "--width", "65536", "--height", "1",
          "--output", path("keep.jpg")},
         1,
         "at most 65535 pixels wide"},
    };
    // Read before the cases, so the case that names good.ppm as its own output can be shown to
    // leave it untouched.
    const std::string ppm_before = slurp(path("good.ppm"));
    for (const Case &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("mjpgenc: ", 0), 0u) << r.err;
    }
    // Every case naming keep.jpg fails, and the file must keep its old contents. A failed run must
    // not create or truncate its output.
    EXPECT_EQ(slurp(path("keep.jpg")), "keep me");
    EXPECT_EQ(slurp(path("good.ppm")), ppm_before);
}

// Each success must exit 0, write a file starting with the start-of-image marker, give the
// expected image count, and report exactly the size of the file written.
TEST_F(MjpgencCli, EncodesPicturesAndReportsTheImages) {
    struct Case {
        std::vector<std::string> args;
        std::string images;
    };
    const Case cases[] = {
        {{"--input", path("good.ppm")}, "1 image\n"},
        {{"--input", path("good.ppm"), "--fields", "--header-style", "5"}, "2 images\n"},
        {{"--input", path("good.ppm"), "--fields", "--one-field"}, "1 image\n"},
        {{"--input", path("good.bmp"), "--layout", "BGRA", "--alpha"}, "1 image and a "},
        {{"--input", path("good.bmp"), "--layout", "R565", "--target-size", "500", "--retry"},
         "1 image\n"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        auto args = c.args;
        // out.jpg is reused, so each case overwrites the output of the one before.
        args.insert(args.end(), {"--output", path("out.jpg")});
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.images), std::string::npos) << r.out;
        const std::string written = slurp(path("out.jpg"));
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written.substr(0, 2), "\xff\xd8");
        EXPECT_NE(r.out.find("wrote " + std::to_string(written.size()) + " bytes"),
                  std::string::npos)
            << r.out;
    }
}

// The frame saved by --save-frame, read back as a raw frame, encodes to the
// same bytes; so does the same frame stored bottom-up with a negative stride.
TEST_F(MjpgencCli, RawFramesTopDownAndBottomUpEncodeAlike) {
    const std::vector<std::string> size = {"--width", "64", "--height", "32"};
    auto with_size = [&](std::vector<std::string> args) {
        args.insert(args.end(), size.begin(), size.end());
        return args;
    };
    // a.jpg is the reference. The second run stores the same demo frame bottom-up, with a stride
    // of -128 (64 pixels at 2 bytes), and must still give identical bytes.
    ASSERT_EQ(
        run(with_size({"--demo", "--save-frame", path("down.raw"), "-o", path("a.jpg")})).status,
        0);
    ASSERT_EQ(run(with_size({"--demo", "--stride", "-128", "--save-frame", path("up.raw"), "-o",
                             path("b.jpg")}))
                  .status,
              0);
    ASSERT_EQ(run(with_size({"-i", path("down.raw"), "--layout", "YUY2", "--fields", "-q", "75",
                             "-o", path("c.jpg")}))
                  .status,
              0);
    // Reading the bottom-up file with the same negative stride restores the line order.
    ASSERT_EQ(run(with_size({"-i", path("up.raw"), "--layout", "YUY2", "--stride", "-128",
                             "--fields", "-o", path("d.jpg")}))
                  .status,
              0);
    const std::string a = slurp(path("a.jpg"));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(slurp(path("b.jpg")), a);
    EXPECT_EQ(slurp(path("c.jpg")), a);
    EXPECT_EQ(slurp(path("d.jpg")), a);
    // 64*32*2 = 4096 bytes: a packed frame with no padding between lines.
    EXPECT_EQ(fs::file_size(path("down.raw")), 64u * 32 * 2);
    // The same lines stored in opposite order differ as bytes, even though they encode alike.
    EXPECT_NE(slurp(path("down.raw")), slurp(path("up.raw")));
}

TEST_F(MjpgencCli, RepeatPrintsEveryRunAndHelpWorks) {
    const Result r = run(
        {"--demo", "--width", "64", "--height", "32", "--target-size", "2000", "--repeat", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Run lines: number, bytes, scale root, milliseconds.
    std::istringstream lines(r.out);
    // Counts lines that parse as number, bytes, scale root, milliseconds and the unit ms. Other
    // report lines fail the parse and are skipped.
    int runs = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int number = 0;
        long bytes = 0;
        long scale_root = 0;
        double ms = 0;
        std::string unit;
        if (fields >> number >> bytes >> scale_root >> ms >> unit && unit == "ms") {
            EXPECT_EQ(number, ++runs) << line;
            EXPECT_GT(bytes, 0) << line;
        }
    }
    EXPECT_EQ(runs, 4) << r.out;
    EXPECT_NE(r.out.find("over 4 runs"), std::string::npos) << r.out;

    const Result quiet = run({"--demo", "--width", "64", "--height", "32", "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");

    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind at position 0 checks that the text starts with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: mjpgenc", 0), 0u);
}

}  // namespace
