/*
 * Checks single values in a fresh registry: each test gets HKCU\Software\Values, created in SetUp
 * and closed in TearDown. The tests cover exact bytes and types, size queries and short buffers,
 * the default value, names that match without regard to case, enumeration order and the key's
 * summary counts.
 */
#include "registry_test_support.h"

namespace {

using vex::testing::Bytes;
using vex::testing::CreateKey;
using vex::testing::GetValue;
using vex::testing::SetValue;
using vex::testing::WideBytes;

class Values : public vex::testing::FreshRegistry {
protected:
    // Runs after the fixture's members are built, so the key is created in this test's own folder.
    void SetUp() override { key = CreateKey(HKEY_CURRENT_USER, u"Software\\Values"); }
    void TearDown() override { RegCloseKey(key); }
    HKEY key = nullptr;
};

TEST_F(Values, EveryTypeKeepsItsExactBytes) {
    std::vector<BYTE> padded = WideBytes(u"4294967295");
    // "4294967295" plus its terminator is 22 bytes; padding to 40 checks that trailing zero bytes
    // are kept rather than trimmed.
    padded.resize(40, 0);  // text, terminator and zero padding
    const struct {
        const char16_t *name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"none", REG_NONE, {}},
        {u"text", REG_SZ, WideBytes(u"\u975E\u5727\u7E2E")},
        {u"padded", REG_SZ, padded},
        {u"unterminated", REG_SZ, WideBytes(u"abc", false)},
        {u"expand", REG_EXPAND_SZ, WideBytes(u"%HOME%\\x")},
        {u"binary", REG_BINARY, Bytes({0, 1, 0xFF, 0x80})},
        {u"dword", REG_DWORD, Bytes({0x4B, 0, 0, 0})},
        {u"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {u"multi", REG_MULTI_SZ, WideBytes(std::u16string(u"a\0bc\0", 5))},
        {u"odd type", 0x1234, Bytes({9})},
    };
    // All values are written before any is read, so a later write that disturbed an earlier value
    // would show.
    for (const auto &c : cases) ASSERT_EQ(SetValue(key, c.name, c.type, c.data), ERROR_SUCCESS);
    for (const auto &c : cases) {
        const auto v = GetValue(key, c.name);
        EXPECT_EQ(v.status, ERROR_SUCCESS);
        // Types the registry does not know, such as 0x1234, come back unchanged as well.
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.data, c.data);
    }
}

TEST_F(Values, QueryReportsSizesShortBuffersAndMissingValues) {
    const auto data = WideBytes(u"C:\\");  // 8 bytes
    ASSERT_EQ(SetValue(key, u"strRecPath", REG_SZ, data), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With no buffer, the query reports only type and size, and the upper-case name still finds
    // the value.
    EXPECT_EQ(RegQueryValueEx(key, u"STRRECPATH", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 8u);

    BYTE buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    size = 6;
    type = 0;
    // A 6-byte buffer is too small for 8 bytes, so the call fails with ERROR_MORE_DATA but still
    // sets size to the full 8 and reports the type.
    EXPECT_EQ(RegQueryValueEx(key, u"strRecPath", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, REG_SZ);
    size = 8;
    EXPECT_EQ(RegQueryValueEx(key, u"strRecPath", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 8), data);

    EXPECT_EQ(RegQueryValueEx(key, u"missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // A data buffer without a size to go with it is refused.
    EXPECT_EQ(RegQueryValueEx(key, u"strRecPath", nullptr, &type, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(Values, DefaultValueIsNamedByNullOrEmptyName) {
    ASSERT_EQ(SetValue(key, nullptr, REG_SZ, WideBytes(u"default")), ERROR_SUCCESS);
    EXPECT_EQ(GetValue(key, u"").data, WideBytes(u"default"));
    // An empty name deletes the value set under a null name, so both name the same default value.
    EXPECT_EQ(RegDeleteValue(key, u""), ERROR_SUCCESS);
    EXPECT_EQ(GetValue(key, nullptr).status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Values, OverwriteKeepsPlaceAndNameAndDeleteReportsMissing) {
    SetValue(key, u"First", REG_DWORD, Bytes({1, 0, 0, 0}));
    SetValue(key, u"Second", REG_DWORD, Bytes({2, 0, 0, 0}));
    // Written with different case, this replaces First: the stored name stays "First" and keeps
    // first place, while the type and data change.
    SetValue(key, u"FIRST", REG_SZ, WideBytes(u"one"));
    WCHAR name[32];
    DWORD nameSize = 32, type = 0;
    BYTE data[16];
    DWORD dataSize = sizeof data;
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, &type, data, &dataSize),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameSize), u"First");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::vector<BYTE>(data, data + dataSize), WideBytes(u"one"));
    nameSize = 32;
    dataSize = 2;
    // With only 2 bytes of room, Second's four-byte DWORD gives ERROR_MORE_DATA and the needed
    // size 4.
    EXPECT_EQ(RegEnumValue(key, 1, name, &nameSize, nullptr, &type, data, &dataSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 4u);
    nameSize = 32;
    // Index 2 is past the end, which shows that the overwrite did not add a third value.
    EXPECT_EQ(RegEnumValue(key, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(RegDeleteValue(key, u"second"), ERROR_SUCCESS);
    // The delete matched Second without regard to case, so a second delete reports it missing.
    EXPECT_EQ(RegDeleteValue(key, u"second"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Values, InfoReportsCountsAndLongestNameAndData) {
    SetValue(key, u"a", REG_BINARY, Bytes({1, 2, 3}));
    SetValue(key, u"longer name", REG_BINARY, Bytes({1}));
    RegCloseKey(CreateKey(key, u"sub"));
    DWORD subKeys = 0, values = 0, maxName = 0, maxData = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                              &maxName, &maxData, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(values, 2u);
    // The longest value name is counted in characters ("longer name" has 11), and the longest data
    // is the 3 bytes of a.
    EXPECT_EQ(maxName, 11u);
    EXPECT_EQ(maxData, 3u);
    EXPECT_NE(written.dwHighDateTime, 0u);
}

}  // namespace
