// The text forms of parameter values in a readable registry key: the bytes written and what
// reads back.
#include "registry_values.h"

#include <gtest/gtest.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <string>
#include <vector>

namespace module_config_test {
namespace {

using ModuleConfig::detail::ReadRegistryValue;
using ModuleConfig::detail::WriteRegistryValue;

// UTF-16LE bytes, written out here independently of the code under test.
std::vector<BYTE> Wide(std::u16string_view text) {
    // No terminator is added here. The test appends one itself where the stored bytes need it.
    std::vector<BYTE> out;
    for (char16_t c : text)
        out.insert(out.end(), {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>(c >> 8)});
    return out;
}

// Each value is written with WriteRegistryValue and must be stored as REG_SZ text plus a
// terminator. It is then read back with its original VARTYPE and must come back equal.
TEST(RegistryValues, TextFormsAreWrittenAsUtf16WithATerminatorAndReadBack) {
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\VexTest\\Values", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);

    struct Case {
        const char *what;
        VARIANT value;
        std::u16string stored;  // the text stored, without its terminator
    };
    // Makes an empty VARIANT of the given type. Its payload is filled in through cases.back()
    // after each push_back.
    auto make = [](VARTYPE vt) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        return v;
    };
    std::vector<Case> cases;
    cases.push_back({"text beyond Latin", make(VT_BSTR), u"\u65E5\u672C \u00E9\u00DF"});
    cases.back().value.bstrVal = SysAllocString(u"\u65E5\u672C \u00E9\u00DF");
    cases.push_back({"text with a surrogate pair", make(VT_BSTR), u"a\xD83D\xDE00"});
    cases.back().value.bstrVal = SysAllocString(u"a\xD83D\xDE00");
    // A double is written with six decimals, so 2.5 is stored as "2.500000".
    cases.push_back({"double", make(VT_R8), u"2.500000"});
    cases.back().value.dblVal = 2.5;
    cases.push_back({"negative 64-bit", make(VT_I8), u"-1234567890123"});
    cases.back().value.llVal = -1234567890123LL;
    cases.push_back({"large unsigned 64-bit", make(VT_UI8), u"18446744073709551615"});
    cases.back().value.ullVal = ~0ULL;

    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteRegistryValue(key, u"v", c.value), ERROR_SUCCESS);
        std::vector<BYTE> data(256);
        DWORD type = 0, size = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueEx(key, u"v", nullptr, &type, data.data(), &size), ERROR_SUCCESS);
        data.resize(size);
        std::vector<BYTE> expected = Wide(c.stored);
        expected.insert(expected.end(), {0, 0});
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(data, expected);

        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(ReadRegistryValue(key, u"v", c.value.vt, &back), ERROR_SUCCESS);
        EXPECT_EQ(back.vt, c.value.vt);
        if (c.value.vt == VT_BSTR) {
            EXPECT_EQ(std::u16string(back.bstrVal, SysStringLen(back.bstrVal)), c.stored);
        } else {
            // For the numeric cases, comparing ullVal compares all eight bytes of the union, so
            // the double and both 64-bit integers must come back bit for bit.
            EXPECT_EQ(back.ullVal, c.value.ullVal) << "the same eight bytes";
        }
        VariantClear(&back);
        // This frees the BSTR payloads of the text cases.
        VariantClear(&c.value);
    }

    // Stored text ends at its first zero character, with or without a terminator.
    for (const std::u16string &stored : {std::u16string(u"ab\0cd", 5), std::u16string(u"abc")}) {
        const std::vector<BYTE> bytes = Wide(stored);
        ASSERT_EQ(
            RegSetValueEx(key, u"t", 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(ReadRegistryValue(key, u"t", VT_BSTR, &back), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(back.bstrVal, SysStringLen(back.bstrVal)),
                  stored.substr(0, stored.find(u'\0')));
        VariantClear(&back);
    }
    RegCloseKey(key);
}

}  // namespace
}  // namespace module_config_test
