// Error names, the exception barrier, trace channels and the UTF-16LE helpers.
#include <gtest/gtest.h>
#include <platform/base/error_names.h>
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/base/trace.h>
#include <platform/testing/temp_folder.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

TEST(ErrorNames, NamesAndTextsOfKnownAndUnknownCodes) {
    struct Case {
        HRESULT hr;
        const char *name;
        const char *text;
    } cases[] = {
        {S_OK, "S_OK", "success"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
        {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL", "medium full"},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "HRESULT_FROM_WIN32(ERROR_DISK_FULL)", "disk full"},
        {static_cast<HRESULT>(0x80041234u), "0x80041234", "0x80041234"},
    };
    // The last case is an unregistered code, for which both the name and the text fall back to the
    // code in hex.
    for (const auto &c : cases) {
        EXPECT_EQ(vex::HresultName(c.hr), c.name);
        EXPECT_EQ(vex::HresultText(c.hr), c.text);
    }
    EXPECT_EQ(vex::Win32ErrorName(ERROR_BAD_PATHNAME), "ERROR_BAD_PATHNAME");
    EXPECT_EQ(vex::Win32ErrorText(ERROR_BAD_PATHNAME), "bad path");
    // An unknown Win32 code is described as "error " followed by its decimal value.
    EXPECT_EQ(vex::Win32ErrorText(99999), "error 99999");
}

TEST(ErrorNames, LibrariesRegisterTheirOwnCodes) {
    static const vex::HresultNameEntry kOwn[] = {
        {static_cast<HRESULT>(0x80040999u), "VEX_E_TEST_ONLY", "only in this test"},
        {E_OUTOFMEMORY, "SHOULD_NOT_REPLACE", nullptr},
    };
    // Registering adds names for new codes only. The E_OUTOFMEMORY entry does not displace the
    // built-in name, as the next checks show.
    vex::RegisterHresultNames(kOwn);
    EXPECT_EQ(vex::HresultName(static_cast<HRESULT>(0x80040999u)), "VEX_E_TEST_ONLY");
    EXPECT_EQ(vex::HresultName(E_OUTOFMEMORY), "E_OUTOFMEMORY");
}

TEST(ExceptionBarrier, TurnsEveryExceptionIntoAResult) {
    // A normal return passes through unchanged.
    EXPECT_EQ(vex::ExceptionBarrier([]() -> HRESULT { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(vex::ExceptionBarrier([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    // reserve beyond max_size throws std::length_error, which the barrier also maps to
    // E_OUTOFMEMORY.
    EXPECT_EQ(vex::ExceptionBarrier([]() -> HRESULT {
                  std::vector<int> v;
                  v.reserve(v.max_size() + 1);
                  return S_OK;
              }),
              E_OUTOFMEMORY);
    EXPECT_EQ(vex::ExceptionBarrier([]() -> HRESULT { throw vex::HresultError(STG_E_MEDIUMFULL); }),
              STG_E_MEDIUMFULL);
    // The errno value ENOSPC is turned into the Win32 disk-full code and then wrapped as an
    // HRESULT.
    EXPECT_EQ(vex::ExceptionBarrier(
                  []() -> HRESULT { throw std::system_error(ENOSPC, std::generic_category()); }),
              HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    // Standard exceptions with no specific mapping, and thrown values that are not exceptions at
    // all, both become E_UNEXPECTED.
    EXPECT_EQ(vex::ExceptionBarrier([]() -> HRESULT { throw std::runtime_error("x"); }),
              E_UNEXPECTED);
    EXPECT_EQ(vex::ExceptionBarrier([]() -> HRESULT { throw 42; }), E_UNEXPECTED);
    // The Win32 variant returns plain Win32 codes instead of HRESULTs.
    EXPECT_EQ(vex::Win32ExceptionBarrier([]() -> LONG { throw std::bad_alloc(); }),
              ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(vex::Win32ExceptionBarrier(
                  []() -> LONG { throw std::system_error(ENOSPC, std::generic_category()); }),
              ERROR_DISK_FULL);
}

TEST(Trace, ChannelsFollowTheEnvironment) {
    vex::testing::TempFolder folder;
    const std::string file = (folder.path() / "trace.log").string();
    static const vex::TraceChannel kOn{"test-on"};
    static const vex::TraceChannel kOff{"test-off"};

    ::setenv("VEX_TRACE", "other, test-on", 1);
    ::setenv("VEX_TRACE_FILE", file.c_str(), 1);
    // ReloadSettings is called after each environment change so that the channels see it.
    // VEX_TRACE is a comma list, and the space after the comma is tolerated.
    vex::TraceChannel::ReloadSettings();
    EXPECT_TRUE(kOn.Enabled());
    EXPECT_FALSE(kOff.Enabled());
    // One call produces one line: the channel tag, then function(arguments) -> result name.
    kOn.Call(STG_E_MEDIUMFULL, "IStream::Write", "data", 10);
    // A disabled channel writes nothing. The final check confirms the file holds exactly one line.
    kOff.Write("never written");

    ::unsetenv("VEX_TRACE");
    ::unsetenv("VEX_TRACE_FILE");
    vex::TraceChannel::ReloadSettings();
    EXPECT_FALSE(kOn.Enabled());

    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find("vex[test-on]"), std::string::npos) << line;
    EXPECT_NE(line.find("IStream::Write(data, 10) -> STG_E_MEDIUMFULL"), std::string::npos) << line;
    EXPECT_FALSE(std::getline(in, line));
}

TEST(Utf16Le, RoundTripsAndDropsAnOddByte) {
    const std::u16string text = u"A\u00e9\u65e5\U0001F600";
    const std::string bytes = vex::EncodeUtf16Le(text);
    // Each char16_t becomes two bytes. The emoji is a surrogate pair, so 5 units give 10 bytes.
    ASSERT_EQ(bytes.size(), text.size() * 2);
    // Little-endian order puts the low byte first, and Latin-1 characters have a zero high byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("A\0\xe9\0", 4));
    EXPECT_EQ(vex::DecodeUtf16Le(bytes), text);
    // A trailing odd byte cannot form a unit and is ignored.
    EXPECT_EQ(vex::DecodeUtf16Le(bytes + "\x7f"), text);
    EXPECT_EQ(vex::DecodeUtf16Le(""), u"");
}

}  // namespace
