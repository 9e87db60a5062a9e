// The readable and the binary registry forms.
#include <gtest/gtest.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <optional>
#include <string>

#include "memory_stream.h"
#include "test_owner.h"

namespace module_config_test {
namespace {

// All tests read and write this one key under HKEY_CURRENT_USER.
constexpr char16_t kKey[] = u"Software\\VexTest\\Encoder\\capture.exe";

// One registry value as stored: its type and raw bytes. Defaulted equality lets whole value lists
// be compared at once.
struct Stored {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    friend bool operator==(const Stored &, const Stored &) = default;
};

// Little-endian bytes of a DWORD, as REG_DWORD stores them: 3 becomes {3,0,0,0}.
std::vector<BYTE> DwordBytes(DWORD v) {
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
            static_cast<BYTE>(v >> 24)};
}

// UTF-16LE bytes plus a two-byte terminator, so u"4" gives four bytes, the same size as a DWORD.
std::vector<BYTE> TextBytes(std::u16string_view text) {
    std::vector<BYTE> out;
    for (char16_t c : text)
        out.insert(out.end(), {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8)});
    out.insert(out.end(), {0, 0});
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    // folder is declared before env, so it is built first and its path exists when env points
    // VEX_REGISTRY_DIR at it for the life of the fixture.
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};

    // These helpers use EXPECT rather than ASSERT because gtest's ASSERT macros can only be used
    // in functions that return void.
    static HKEY Create(const char16_t *path = kKey) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    static void Put(const char16_t *name, DWORD type, const std::vector<BYTE> &data) {
        HKEY key = Create();
        EXPECT_EQ(RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void PutDword(const char16_t *name, DWORD value) {
        Put(name, REG_DWORD, DwordBytes(value));
    }
    static bool KeyExists(const char16_t *path = kKey) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // Every value of the key, in the order the registry lists them.
    static std::vector<std::pair<std::u16string, Stored>> Values() {
        std::vector<std::pair<std::u16string, Stored>> out;
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
        // Enumeration stops at the first error, which normally means no more values. The buffers
        // and sizes are reset on each pass because RegEnumValue overwrites them. A value larger
        // than 4096 bytes or 255 characters ends the list early.
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD nameSize = 256;
            Stored value;
            value.data.resize(4096);
            DWORD size = 4096;
            if (RegEnumValue(key, i, name, &nameSize, nullptr, &value.type, value.data.data(),
                             &size) != ERROR_SUCCESS)
                break;
            value.data.resize(size);
            // nameSize excludes the terminator, so the name is built from exactly that many
            // characters.
            out.emplace_back(std::u16string(name, nameSize), value);
        }
        RegCloseKey(key);
        return out;
    }
};

TEST_F(RegistryTest, ReadableSaveWritesTheVersionAndOneDwordPerParameter) {
    TestOwner owner;
    owner.Commit(MJPGEncParam::InvertFieldOrder, 1);
    owner.Commit(MJPGEncParam::Quality, 64);
    VARIANT pending = IntValue(1);
    // Set as a working value but never committed, so the save below stores 0 for Use Interlace.
    owner.SetValue(&MJPGEncParam::UseInterlace, &pending);  // not committed: not saved

    EXPECT_EQ(owner.SaveToRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
    // The version comes first, then one REG_DWORD per parameter in table order. The whole list is
    // compared, so any extra value also fails the test.
    const std::vector<std::pair<std::u16string, Stored>> expected = {
        {u"Settings Version", {REG_DWORD, DwordBytes(3)}},
        {u"Use Interlace", {REG_DWORD, DwordBytes(0)}},
        {u"One Field Only", {REG_DWORD, DwordBytes(0)}},
        {u"Invert Field Order", {REG_DWORD, DwordBytes(1)}},
        {u"Invert AVI1 Order", {REG_DWORD, DwordBytes(0)}},
        {u"Enabled Bitrate Control", {REG_DWORD, DwordBytes(0)}},
        {u"Strong Bitrate Control", {REG_DWORD, DwordBytes(0)}},
        {u"Quality", {REG_DWORD, DwordBytes(64)}},
    };
    EXPECT_EQ(Values(), expected);
}

TEST_F(RegistryTest, ReadableRoundTripAppliesEachValueAtOnce) {
    TestOwner source;
    source.Commit(MJPGEncParam::UseInterlace, 1);
    source.Commit(MJPGEncParam::StrongBitrateControl, 1);
    source.Commit(MJPGEncParam::Quality, 12);
    ASSERT_EQ(source.SaveToRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);

    TestOwner target;
    EXPECT_EQ(target.LoadFromRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
    EXPECT_EQ(target.Store(), source.Store());
    // The readable load applies each of the seven values as it reads it, so nothing is left for a
    // later CommitChanges to apply.
    EXPECT_EQ(target.applied.size(), 7u) << "one apply per value; nothing left for the commit";
    EXPECT_EQ(target.Version(), 3u);
}

TEST_F(RegistryTest, ReadableLoadTakesMissingSwitchesAsZeroAndRefusesBadValues) {
    struct Case {
        const char *what;
        std::vector<std::pair<const char16_t *, DWORD>> values;
        std::array<INT, 7> expected;
    };
    // The owner starts with every switch on and quality 50.
    const Case cases[] = {
        {"only quality", {{u"Quality", 40}}, {0, 0, 0, 0, 0, 0, 40}},
        {"quality 0 keeps quality", {{u"Quality", 0}}, {0, 0, 0, 0, 0, 0, 50}},
        {"quality 101 keeps quality", {{u"Quality", 101}}, {0, 0, 0, 0, 0, 0, 50}},
        {"switch 2 keeps the switch",
         {{u"Use Interlace", 2}, {u"Invert AVI1 Order", 0xFFFFFFFF}, {u"Quality", 100}},
         {1, 0, 0, 1, 0, 0, 100}},
        {"names compare without case",
         {{u"quality", 7}, {u"ONE FIELD ONLY", 1}},
         {0, 1, 0, 0, 0, 0, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The key is deleted first so values from the previous case are gone.
        RegDeleteTree(HKEY_CURRENT_USER, kKey);
        PutDword(u"Settings Version", 3);
        for (const auto &[name, value] : c.values) PutDword(name, value);
        TestOwner owner;
        for (const GUID &id : kAllIds) owner.Commit(id, id == MJPGEncParam::Quality ? 50 : 1);
        EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
        EXPECT_EQ(owner.Store(), c.expected);
    }
}

// Values stored with a registry type other than REG_DWORD (or of another size) are not read
// as numbers: the parameter keeps its value.
TEST_F(RegistryTest, ReadableLoadIgnoresValuesOfTheWrongType) {
    struct Case {
        const char *what;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Each case stores Quality and Use Interlace with the wrong type or size. Both keep their
    // starting values; Use Interlace stays 1 even though a missing switch would read as 0.
    const Case cases[] = {
        {"text of four bytes", REG_SZ, TextBytes(u"4")},
        {"text", REG_SZ, TextBytes(u"40")},
        {"binary of four bytes", REG_BINARY, DwordBytes(40)},
        {"dword of two bytes", REG_DWORD, {40, 0}},
        {"dword of eight bytes", REG_DWORD, {40, 0, 0, 0, 0, 0, 0, 0}},
        {"qword", REG_QWORD, {40, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTree(HKEY_CURRENT_USER, kKey);
        PutDword(u"Settings Version", 3);
        Put(u"Quality", c.type, c.data);
        Put(u"Use Interlace", c.type, c.data);
        TestOwner owner;
        owner.Commit(MJPGEncParam::UseInterlace, 1);
        owner.Commit(MJPGEncParam::Quality, 50);
        EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
        EXPECT_EQ(owner.Committed(kQualityIndex), 50);
        EXPECT_EQ(owner.Committed(kUseInterlaceIndex), 1);
    }
}

TEST_F(RegistryTest, ReadableKeyOfAnotherVersionIsDeletedAndChangesNothing) {
    struct Case {
        const char *what;
        std::optional<Stored> version;
        bool subkey;
        bool keyRemains;
    };
    // A version other than a four-byte REG_DWORD of 3 makes the load delete the key and change
    // nothing. The one case with a subkey expects the key to remain.
    const Case cases[] = {
        {"version 2", Stored{REG_DWORD, DwordBytes(2)}, false, false},
        {"no version", std::nullopt, false, false},
        {"version as text", Stored{REG_SZ, TextBytes(u"3")}, false, false},
        {"version of two bytes", Stored{REG_DWORD, {3, 0}}, false, false},
        {"version 2 with a subkey", Stored{REG_DWORD, DwordBytes(2)}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The parent is deleted so each case starts without the key and without the Sub subkey.
        RegDeleteTree(HKEY_CURRENT_USER, u"Software\\VexTest");
        RegCloseKey(Create());
        if (c.version) Put(u"Settings Version", c.version->type, c.version->data);
        // Quality 10 is present in every case, so a load that read the key anyway would show up as
        // a change in the snapshot.
        PutDword(u"Quality", 10);
        if (c.subkey) RegCloseKey(Create((std::u16string(kKey) + u"\\Sub").c_str()));

        TestOwner owner;
        owner.Commit(MJPGEncParam::Quality, 50);
        const Snapshot before = Snapshot::Of(owner);
        EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
        EXPECT_EQ(Snapshot::Of(owner), before);
        EXPECT_EQ(KeyExists(), c.keyRemains);
    }
}

TEST_F(RegistryTest, ReadableLoadOfAMissingKeyChangesNothingAndCreatesNothing) {
    TestOwner owner;
    owner.Commit(MJPGEncParam::Quality, 50);
    const Snapshot before = Snapshot::Of(owner);
    EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
    EXPECT_EQ(Snapshot::Of(owner), before);
    // The readable load never creates the key it did not find.
    EXPECT_FALSE(KeyExists());
}

TEST_F(RegistryTest, ReadableLoadIntoARunningOwnerLeavesTheValuesPending) {
    PutDword(u"Settings Version", 3);
    PutDword(u"Quality", 33);
    PutDword(u"Use Interlace", 1);
    TestOwner owner;
    owner.running = true;
    // A running owner refuses to apply, so the load reports E_FAIL. Quality stays at its default
    // of 75, and the read values wait as working values for the next CommitChanges.
    EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, kKey, TRUE), E_FAIL);
    EXPECT_EQ(owner.Committed(kQualityIndex), 75);
    EXPECT_EQ(owner.Working(MJPGEncParam::Quality), 33);
    owner.running = false;
    EXPECT_EQ(owner.CommitChanges(nullptr), S_OK);
    EXPECT_EQ(owner.Committed(kQualityIndex), 33);
    EXPECT_EQ(owner.Committed(kUseInterlaceIndex), 1);
}

TEST_F(RegistryTest, ExcludedParametersAreNeitherSavedNorLoaded) {
    GenericOwner generic;
    generic.excludeHidden = true;
    ASSERT_EQ(generic.SaveToRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
    std::vector<std::u16string> names;
    for (const auto &[name, value] : Values()) names.push_back(name);
    // With hidden parameters excluded, only these three names are written after the version.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Settings Version", u"Level", u"Free"}));

    // A missing value would read as 0; an excluded parameter is not read at all.
    EXPECT_EQ(generic.LoadFromRegistry(HKEY_CURRENT_USER, kKey, TRUE), S_OK);
    // The parameter at index 3 keeps its 7. It is not absent-and-zero, because an excluded
    // parameter is never read.
    EXPECT_EQ(generic.Committed(3), 7);
}

TEST_F(RegistryTest, RegistryFailuresAreReported) {
    TestOwner owner;
    // An arbitrary handle value, which the registry reports as invalid for both forms and both
    // directions.
    const HKEY bad = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});
    EXPECT_EQ(owner.SaveToRegistry(bad, kKey, TRUE), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_EQ(owner.SaveToRegistry(bad, kKey, FALSE), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_EQ(owner.LoadFromRegistry(bad, kKey, FALSE), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_EQ(owner.SaveToRegistry(HKEY_CURRENT_USER, nullptr, TRUE), E_POINTER);
    // A null path fails with E_POINTER and an empty path with E_INVALIDARG.
    EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, u"", TRUE), E_INVALIDARG);
}

TEST_F(RegistryTest, BinarySaveReplacesEveryValueWithTheStreamImage) {
    PutDword(u"Quality", 10);
    Put(u"Notes", REG_SZ, TextBytes(u"left over"));
    RegCloseKey(Create((std::u16string(kKey) + u"\\Sub").c_str()));
    TestOwner owner;
    owner.Commit(MJPGEncParam::OneFieldOnly, 1);

    // The binary save removes the earlier Quality and Notes values. It leaves a single REG_BINARY
    // value whose bytes equal what Save writes to a stream, and subkeys are untouched.
    EXPECT_EQ(owner.SaveToRegistry(HKEY_CURRENT_USER, kKey, FALSE), S_OK);
    MemoryStream image;
    owner.Save(&image, TRUE);
    const auto values = Values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].first, u"SaveToRegistry");
    EXPECT_EQ(values[0].second, (Stored{REG_BINARY, image.data}));
    EXPECT_TRUE(KeyExists((std::u16string(kKey) + u"\\Sub").c_str())) << "subkeys stay";
}

TEST_F(RegistryTest, BinaryRoundTripCommitsTheLoadedValues) {
    TestOwner source;
    source.Commit(MJPGEncParam::EnabledBitrateControl, 1);
    source.Commit(MJPGEncParam::Quality, 99);
    ASSERT_EQ(source.SaveToRegistry(HKEY_CURRENT_USER, kKey, FALSE), S_OK);
    // An extra value added after the save does not disturb the binary load.
    Put(u"Unrelated value with a name too long for a stream", REG_BINARY, {1, 2, 3});

    TestOwner target;
    EXPECT_EQ(target.LoadFromRegistry(HKEY_CURRENT_USER, kKey, FALSE), S_OK);
    EXPECT_EQ(target.Store(), source.Store());
    // A binary load commits all loaded values together, so there is one apply, against seven for
    // the readable form.
    EXPECT_EQ(target.applied.size(), 1u);
}

TEST_F(RegistryTest, BinaryLoadOfAMissingKeyCreatesItAndChangesNothing) {
    TestOwner owner;
    const Snapshot before = Snapshot::Of(owner);
    // Unlike the readable form, a binary load of a missing key creates the key, but still changes
    // no parameter.
    EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, kKey, FALSE), S_OK);
    EXPECT_EQ(Snapshot::Of(owner), before);
    EXPECT_TRUE(KeyExists());
}

TEST_F(RegistryTest, BinaryLoadOfARefusedImageReportsItAndChangesNothing) {
    TestOwner source;
    source.Commit(MJPGEncParam::Quality, 99);
    MemoryStream image;
    source.Save(&image, TRUE);
    struct Case {
        const char *what;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<BYTE> version2 = image.data;
    // Overwriting one byte of the image gives the "version 2" case.
    version2[16] = 2;
    const Case cases[] = {
        {"version 2", REG_BINARY, version2},
        {"truncated", REG_BINARY, {image.data.begin(), image.data.end() - 1}},
        {"not binary", REG_SZ, TextBytes(u"SaveToRegistry")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTree(HKEY_CURRENT_USER, kKey);
        Put(u"SaveToRegistry", c.type, c.data);
        TestOwner owner;
        owner.Commit(MJPGEncParam::Quality, 50);
        const Snapshot before = Snapshot::Of(owner);
        // An image with another version, an image one byte short, and a value that is not binary
        // are all refused with E_FAIL, and the owner's snapshot is unchanged.
        EXPECT_EQ(owner.LoadFromRegistry(HKEY_CURRENT_USER, kKey, FALSE), E_FAIL);
        EXPECT_EQ(Snapshot::Of(owner), before);
    }
}

}  // namespace
}  // namespace module_config_test
