/*
 * Exercises the key-level behaviour of the registry through Win32-style calls: creation and its
 * disposition, case-insensitive lookup that keeps stored case, enumeration order and buffer sizes,
 * deletion of single keys and whole trees, handles to deleted keys, access rights, malformed paths
 * and the 512-level depth limit. Each test runs under the Keys fixture and builds keys with
 * CreateKey from the test support header. SubkeyNames turns index-by-index enumeration into a list
 * so a test can compare whole name sets at once. Levels builds the deep paths the depth test
 * needs.
 */
#include <platform/base/text.h>
#include <platform/registry/batch.h>

#include "registry_test_support.h"

namespace {

using vex::testing::CreateKey;
using Keys = vex::testing::FreshRegistry;

// Enumerates index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS. Any other status is recorded as a
// failure and also ends the loop, so a broken key cannot make it spin forever.
std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // The size is in-out and in characters, and the call overwrites it with the name length,
        // so it is reset on every pass.
        DWORD size = 256;
        const LONG status = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(status, ERROR_SUCCESS);
        if (status != ERROR_SUCCESS) break;
        // The returned size excludes the terminator, so the string is built from name and size
        // together.
        names.emplace_back(name, size);
    }
    return names;
}

TEST_F(Keys, CreateTellsCreatedFromOpenedAndMakesIntermediateKeys) {
    DWORD disposition = 0;
    HKEY dev = CreateKey(HKEY_CURRENT_USER, u"SOFTWARE\\ORVEL\\ZN4\\Dev0", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(dev);
    // This path differs from the first only in case, yet it reports an existing key rather than
    // creating a second one.
    HKEY again = CreateKey(HKEY_CURRENT_USER, u"software\\orvel\\zn4\\DEV0", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(again);

    HKEY orvel = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Orvel", 0, KEY_READ, &orvel),
              ERROR_SUCCESS);
    // The spelling from the first creation is the stored one. The later open with different case
    // does not rename it.
    EXPECT_EQ(SubkeyNames(orvel), std::vector<std::u16string>{u"ZN4"});  // case kept
    RegCloseKey(orvel);
    // The two roots are separate trees.
    HKEY missing = nullptr;
    // SOFTWARE was created under HKEY_CURRENT_USER above and is absent here.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"SOFTWARE", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Keys, SubkeysEnumerateInNameOrderWithShortBuffersRefused) {
    HKEY root = CreateKey(HKEY_CURRENT_USER, u"Enum");
    for (const char16_t *name : {u"beta", u"Alpha", u"gamma", u"Delta"})
        RegCloseKey(CreateKey(root, name));
    // The order ignores case. A plain code-unit order would put Alpha and Delta before beta and
    // gamma.
    EXPECT_EQ(SubkeyNames(root),
              (std::vector<std::u16string>{u"Alpha", u"beta", u"Delta", u"gamma"}));
    WCHAR name[5];
    DWORD size = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyEx(root, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The failed call may have written to the in-out size, so it is restored before the next call.
    size = 5;
    EXPECT_EQ(RegEnumKeyEx(root, 1, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // "beta" has 4 characters and fits the 5-character buffer with its terminator. The reported
    // size leaves the terminator out.
    EXPECT_EQ(size, 4u);
    DWORD subKeys = 0, maxLen = 0;
    EXPECT_EQ(RegQueryInfoKey(root, nullptr, nullptr, nullptr, &subKeys, &maxLen, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    // The longest subkey names are Alpha, Delta and gamma, at 5 characters each, counted without a
    // terminator.
    EXPECT_EQ(maxLen, 5u);
    RegCloseKey(root);
}

TEST_F(Keys, DeleteKeyRefusesKeysWithSubkeysAndDeleteTreeRemovesEverything) {
    HKEY app = CreateKey(HKEY_CURRENT_USER, u"App");
    HKEY leaf = CreateKey(app, u"Parent\\Leaf");
    vex::testing::SetValue(leaf, u"v", REG_DWORD, vex::testing::Bytes({1, 0, 0, 0}));
    RegCloseKey(leaf);

    // Parent still holds Leaf, so deleting it on its own is refused.
    EXPECT_EQ(RegDeleteKey(app, u"Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(app, u"Parent\\Missing"), ERROR_FILE_NOT_FOUND);
    // The path may span levels and is matched regardless of case. Only its last key, Leaf, is
    // removed.
    EXPECT_EQ(RegDeleteKey(app, u"PARENT\\leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(app, u"Parent"), ERROR_SUCCESS);

    RegCloseKey(CreateKey(app, u"Tree\\A\\B"));
    RegCloseKey(CreateKey(app, u"Tree\\C"));
    // Removes Tree together with A, B and C below it.
    EXPECT_EQ(RegDeleteTree(app, u"Tree"), ERROR_SUCCESS);
    EXPECT_TRUE(SubkeyNames(app).empty());
    EXPECT_EQ(RegDeleteTree(app, u"Tree"), ERROR_FILE_NOT_FOUND);

    // Without a subkey name the key is emptied and kept.
    RegCloseKey(CreateKey(app, u"X\\Y"));
    vex::testing::SetValue(app, u"top", REG_SZ, vex::testing::WideBytes(u"t"));
    // With no subkey name, every subkey and value of app goes, but app itself stays open and
    // usable.
    EXPECT_EQ(RegDeleteTree(app, nullptr), ERROR_SUCCESS);
    // These are seeded with 1, so reading 0 proves the query actually wrote them.
    DWORD subKeys = 1, values = 1;
    EXPECT_EQ(RegQueryInfoKey(app, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys + values, 0u);
    // Roots cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    RegCloseKey(app);
}

TEST_F(Keys, HandlesOfDeletedKeysReportKeyDeleted) {
    // This handle is kept open across the deletion of its key.
    HKEY held = CreateKey(HKEY_CURRENT_USER, u"Gone");
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Gone"), ERROR_SUCCESS);
    EXPECT_EQ(vex::testing::SetValue(held, u"v", REG_SZ, vex::testing::WideBytes(u"x")),
              ERROR_KEY_DELETED);
    EXPECT_EQ(vex::testing::GetValue(held, u"v").status, ERROR_KEY_DELETED);
    // Creating the key anew does not revive the old handle.
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Gone"));
    EXPECT_EQ(vex::testing::GetValue(held, u"v").status, ERROR_KEY_DELETED);
    RegCloseKey(held);
    // The handle was already closed on the line above, so closing it again fails.
    EXPECT_EQ(RegCloseKey(held), ERROR_INVALID_HANDLE);
}

TEST_F(Keys, AccessRightsAreCheckedAndViewFlagsAccepted) {
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Rights"));
    HKEY reader = nullptr;
    // The 32-bit view flag is accepted next to KEY_READ without affecting the rights checks below.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Rights", 0, KEY_READ | KEY_WOW64_32KEY, &reader),
              ERROR_SUCCESS);
    // A read-only handle refuses all three kinds of change: setting a value, creating a subkey and
    // deleting a value.
    EXPECT_EQ(vex::testing::SetValue(reader, u"v", REG_SZ, vex::testing::WideBytes(u"x")),
              ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(reader, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(reader, u"v"), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);

    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Rights", 0, KEY_WRITE, &writer), ERROR_SUCCESS);
    EXPECT_EQ(vex::testing::SetValue(writer, u"v", REG_SZ, vex::testing::WideBytes(u"x")),
              ERROR_SUCCESS);
    // A write-only handle may set a value but may not read it back.
    EXPECT_EQ(vex::testing::GetValue(writer, u"v").status, ERROR_ACCESS_DENIED);
    RegCloseKey(writer);
}

TEST_F(Keys, MalformedPathsAndHandlesAreRefused) {
    HKEY key = nullptr;
    const struct {
        std::u16string path;
        LONG status;
    } cases[] = {
        {u"A\\\\B", ERROR_BAD_PATHNAME},
        {u"\\A", ERROR_BAD_PATHNAME},
        {std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
    };
    // An empty component and a leading separator make a bad path. A single 256-character name is
    // refused as an invalid parameter instead.
    for (const auto &c : cases)
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  c.status)
            << vex::Utf16ToUtf8(c.path);
    // 0x1234 is not a handle from any open, so it is rejected as invalid.
    EXPECT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), u"A", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    // A single trailing separator is tolerated, and an empty path reopens the same key.
    HKEY a = CreateKey(HKEY_CURRENT_USER, u"A\\");
    HKEY same = nullptr;
    ASSERT_EQ(RegOpenKeyEx(a, u"", 0, KEY_ALL_ACCESS, &same), ERROR_SUCCESS);
    vex::testing::SetValue(a, u"v", REG_DWORD, vex::testing::Bytes({7, 0, 0, 0}));
    // The value written through a is read through same, and the value name matches regardless of
    // case.
    EXPECT_EQ(vex::testing::GetValue(same, u"V").data, vex::testing::Bytes({7, 0, 0, 0}));
    RegCloseKey(a);
    RegCloseKey(same);
}

// A path of `levels` names below wherever it starts.
std::u16string Levels(std::size_t levels) {
    // For example, Levels(3) gives "d\d\d". Both 0 and 1 give "d", because the loop starts at 1.
    std::u16string path = u"d";
    for (std::size_t i = 1; i < levels; ++i) path += u"\\d";
    return path;
}

TEST_F(Keys, KeysDeeperThan512LevelsAreRefused) {
    {
        vex::UniqueHKey at500;
        // This builds a chain of 500 keys below HKEY_CURRENT_USER, and the cases below start from
        // its bottom key.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Levels(500).c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, at500.Put(), nullptr),
                  ERROR_SUCCESS);
        const struct {
            HKEY from;
            std::u16string path;
            LONG expected;
        } cases[] = {
            {at500.Get(), Levels(12), ERROR_SUCCESS},                     // level 512
            {at500.Get(), Levels(13), ERROR_INVALID_PARAMETER},           // 513, 501 to 512 exist
            {at500.Get(), u"x\\" + Levels(12), ERROR_INVALID_PARAMETER},  // 513, all new
            {HKEY_CURRENT_USER, Levels(513), ERROR_INVALID_PARAMETER},
            {HKEY_CLASSES_ROOT, Levels(513), ERROR_INVALID_PARAMETER},
            {HKEY_CLASSES_ROOT, Levels(512), ERROR_SUCCESS},
        };
        // Depth counts from the root, not from the handle used. So 500 + 12 succeeds, while 500 +
        // 13 is refused even though levels 501 to 512 already exist from the first case.
        for (const auto &c : cases) {
            vex::UniqueHKey key;
            EXPECT_EQ(RegCreateKeyEx(c.from, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     key.Put(), nullptr),
                      c.expected)
                << c.path.size();
            // The handle is filled only when creation succeeds.
            EXPECT_EQ(static_cast<bool>(key), c.expected == ERROR_SUCCESS);
        }
        // Nothing of a refused path was created.
        vex::UniqueHKey key;
        // The refused "x" path left no partial key at its first level.
        EXPECT_EQ(RegOpenKeyEx(at500.Get(), u"x", 0, KEY_READ, key.Put()), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Levels(513).c_str(), 0, KEY_READ, key.Put()),
                  ERROR_FILE_NOT_FOUND);
    }
    // CheckKeyPath applies the same 512-level limit to a bare path, with no handle involved.
    EXPECT_EQ(vex::registry::CheckKeyPath(Levels(512)), ERROR_SUCCESS);
    EXPECT_EQ(vex::registry::CheckKeyPath(Levels(513)), ERROR_INVALID_PARAMETER);
}

}  // namespace
