/*
 * Tests how CAppSettings stores its fields in a per-device registry key under HKEY_CURRENT_USER.
 * The fixture points VEX_REGISTRY_DIR at a temporary folder, so every test starts with an empty
 * registry. Get, Put and KeyExists read and write raw values and keys. NumberBytes and TextBytes
 * build the exact byte images the settings are expected to store. The tests cover creating a fresh
 * key, wiping layouts whose iRegDBVer is below 4, round trips through Save and Load, fallbacks,
 * values stored with other types, separation between device indexes and an unreadable registry
 * file. The kStoredFields table drives one check over every field.
 */
#include <app/shell/app_settings.h>
#include <gtest/gtest.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "settings_values.h"

namespace {

using vex::testing::ScopedEnv;
using vex::testing::TempFolder;

// folder is declared before env and members are built in declaration order, so the temporary path
// exists when ScopedEnv reads it. Each test therefore gets its own registry, and nothing carries
// over between tests.
class Settings : public ::testing::Test {
protected:
    TempFolder folder;
    ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};

    // Holds the outcome of one value read. type and data mean something only when status is
    // ERROR_SUCCESS.
    struct Raw {
        LONG status = ERROR_SUCCESS;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    // Reads in two steps. The first query passes a null buffer to learn the size, and the second
    // fills a vector of that size. If the open or either query fails, that step's status is
    // returned; tests check ERROR_FILE_NOT_FOUND this way.
    static Raw Get(const std::u16string &key, const char16_t *name) {
        Raw r;
        HKEY k = nullptr;
        r.status = RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k);
        if (r.status != ERROR_SUCCESS) return r;
        DWORD size = 0;
        r.status = RegQueryValueEx(k, name, nullptr, &r.type, nullptr, &size);
        r.data.resize(size);
        if (r.status == ERROR_SUCCESS)
            r.status = RegQueryValueEx(k, name, nullptr, &r.type, r.data.data(), &size);
        RegCloseKey(k);
        return r;
    }
    // Creates the whole key path if needed, then writes the bytes unchanged under the given type.
    // A failing ASSERT here returns only from Put, not from the calling test.
    static void Put(const std::u16string &key, const char16_t *name, DWORD type,
                    const std::vector<BYTE> &data) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(k, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // A key counts as existing exactly when it can be opened for reading.
    static bool KeyExists(const std::u16string &key) {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
};

// Builds the fixed 40-byte image of a number stored as REG_SZ: each ASCII digit becomes a
// little-endian UTF-16 unit and the rest is zero. For example, "99" gives 39 00 39 00 followed by
// 36 zero bytes.
std::vector<BYTE> NumberBytes(const char *digits) {
    std::vector<BYTE> data(40, 0);
    for (std::size_t i = 0; digits[i]; ++i) data[2 * i] = static_cast<BYTE>(digits[i]);
    return data;
}

// Text is stored at its exact length in UTF-16LE plus a two-byte terminator, with no padding. For
// example, "C:\\" (three characters) gives 8 bytes, not 40.
std::vector<BYTE> TextBytes(std::u16string_view text) {
    std::vector<BYTE> data;
    for (char16_t c : text)
        data.push_back(static_cast<BYTE>(c)), data.push_back(static_cast<BYTE>(c >> 8));
    data.push_back(0), data.push_back(0);
    return data;
}

// The key for device index 0; other indexes change only the trailing number (Dev1, Dev3 below).
const std::u16string kDev0 = u"SOFTWARE\\ORVEL\\ZN4\\Dev0";

// Loading into an empty registry creates the subkeys and writes their values. Rows with null
// digits must be absent, and the record's numbers come from parsing what was written.
TEST_F(Settings, FreshKeyHoldsTheCreatedValuesAsPaddedText) {
    CAppSettings s;
    s.Load(0);
    const struct {
        const char16_t *sub;
        const char16_t *name;
        const char *digits;  // null: not written
    } numbers[] = {
        {u"", u"iRegDBVer", "4"},
        {u"\\General", u"iXPos", "4294967295"},
        {u"\\General", u"iYSize", "4294967295"},
        {u"\\General", u"iLastAudSmplRate", "0"},
        {u"\\General", u"iLastVidRes", "99"},
        {u"\\General", u"iAudPlyRndrType", "2"},
        {u"\\General", u"iVidRndrType", "4"},
        {u"\\General", u"iAudOutputBit", "1"},
        {u"\\General", u"iROffset", "256"},
        {u"\\General", u"bSaveGraph", "1"},
        {u"\\General", u"bDeinterlacePvw", nullptr},
        {u"\\General", u"bMaintainAspRt", nullptr},
        {u"\\Capture", u"iRecQuality", "16"},
        {u"\\Capture", u"AviMuxIntvlParamDur", "100"},
        {u"\\Capture", u"debug", nullptr},
        {u"\\EncMux", u"DefRecFileExt", "0"},
        {u"\\EncMux", u"DefCodecType", nullptr},
        {u"\\EncMux\\MJPEGParam", u"iQuality", "75"},
    };
    for (const auto &n : numbers) {
        const auto raw = Get(kDev0 + n.sub, n.name);
        if (n.digits == nullptr) {
            // The trace label narrows the first three UTF-16 units of the name to chars; the names
            // are ASCII.
            EXPECT_EQ(raw.status, ERROR_FILE_NOT_FOUND) << std::string(n.name, n.name + 3);
            continue;
        }
        EXPECT_EQ(raw.type, REG_SZ);
        EXPECT_EQ(raw.data, NumberBytes(n.digits)) << n.digits;
    }
    // Text values keep their real length, unlike the padded numbers checked above.
    EXPECT_EQ(Get(kDev0 + u"\\Capture", u"strRecPath").data, TextBytes(u"C:\\"));
    EXPECT_EQ(Get(kDev0 + u"\\EncMux", u"DefAudioCodec").data, TextBytes(u"\u975E\u5727\u7E2E"));
    EXPECT_EQ(Get(kDev0 + u"\\EncMux", u"DefRecMuxer").data, TextBytes(u"AVI Mux"));

    // -1 stored as 4294967295 reads back saturated, so the frame falls back to its placement.
    EXPECT_EQ(s.iXPos, INT_MAX);
    // "4294967295" does not fit an int, so parsing clamps it to INT_MAX instead of wrapping it to
    // -1.
    EXPECT_EQ(s.iYSize, INT_MAX);
    EXPECT_EQ(s.iLastAudSmplRate, 0);
    EXPECT_EQ(s.iLastVidRes, 99);
    // Values not written on creation take their fallbacks: 0 for bDeinterlacePvw, 1 for
    // bMaintainAspRt and 3 for DefCodecType.
    EXPECT_EQ(s.bDeinterlacePvw, 0);
    EXPECT_EQ(s.bMaintainAspRt, 1);
    EXPECT_EQ(s.debug, 0);
    EXPECT_EQ(s.DefCodecType, 3);
    EXPECT_EQ(s.iQuality, 75);
    EXPECT_EQ(s.strSnapPath, u"C:\\");
    EXPECT_EQ(s.DefVideoCodec, u"\u975E\u5727\u7E2E");
}

// Each case seeds a version, a General value and a nested Old\Deeper subkey, then loads. A wipe
// must remove the whole Old tree. In every case iRegDBVer reads "4" afterwards, even the one
// seeded as "5".
TEST_F(Settings, OlderLayoutsAreWipedAndNewerOnesKept) {
    const struct {
        const char *version;  // null: no iRegDBVer at all
        bool wiped;
    } cases[] = {{nullptr, true}, {"3", true}, {"0", true}, {"4", false}, {"5", false}};
    for (const auto &c : cases) {
        // Clears everything the previous case left, so each case starts from its own seeded keys.
        RegDeleteTree(HKEY_CURRENT_USER, u"SOFTWARE");
        if (c.version) Put(kDev0, u"iRegDBVer", REG_SZ, NumberBytes(c.version));
        Put(kDev0 + u"\\General", u"iXPos", REG_SZ, NumberBytes("100"));
        // Old has a subkey of its own, so it disappears only if the wipe removes subkeys
        // recursively.
        Put(kDev0 + u"\\Old\\Deeper", u"x", REG_SZ, NumberBytes("1"));
        CAppSettings s;
        s.Load(0);
        EXPECT_EQ(KeyExists(kDev0 + u"\\Old"), !c.wiped) << (c.version ? c.version : "none");
        // A wiped key is recreated with "4294967295", which reads as INT_MAX. A kept key keeps its
        // seeded 100.
        EXPECT_EQ(s.iXPos, c.wiped ? INT_MAX : 100);
        EXPECT_EQ(Get(kDev0, u"iRegDBVer").data, NumberBytes("4"));
        if (!c.wiped) {  // an existing General is read, not filled with created values
            // iYPos was never seeded, so a kept General lacks it and the record falls back to -1.
            EXPECT_EQ(Get(kDev0 + u"\\General", u"iYPos").status, ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(s.iYPos, -1);
        }
    }
}

// -5 is saved as its unsigned 32-bit form, 2^32 - 5 = 4294967291. Reading that back clamps to
// INT_MAX, so a negative number does not survive a round trip.
TEST_F(Settings, SavedValuesReadBackAndNegativeNumbersSaturate) {
    CAppSettings s;
    s.Load(0);
    s.iXPos = 120;
    s.iYPos = -5;
    s.iLastVidRes = 7;
    s.bDeinterlacePvw = 1;
    s.bMaintainAspRt = 0;
    s.strRecPath = u"C:\\Videos\\\u9332\u753B";
    s.DefCodecType = 0;
    s.DefRecFileExt = 2;
    s.iQuality = 40;
    s.debug = 1;
    s.Save();

    EXPECT_EQ(Get(kDev0 + u"\\General", u"iYPos").data, NumberBytes("4294967291"));
    // debug was set to 1 but Save does not write it.
    EXPECT_EQ(Get(kDev0 + u"\\Capture", u"debug").status, ERROR_FILE_NOT_FOUND);
    // The path has 10 ASCII characters plus two more, so it is 12 units plus a terminator, each 2
    // bytes: 26 bytes.
    EXPECT_EQ(Get(kDev0 + u"\\Capture", u"strRecPath").data.size(), (12u + 1u) * 2u);

    CAppSettings again;
    again.Load(0);
    EXPECT_EQ(again.iXPos, 120);
    EXPECT_EQ(again.iYPos, INT_MAX);
    EXPECT_EQ(again.iLastVidRes, 7);
    EXPECT_EQ(again.bDeinterlacePvw, 1);
    EXPECT_EQ(again.bMaintainAspRt, 0);
    EXPECT_EQ(again.strRecPath, u"C:\\Videos\\\u9332\u753B");
    EXPECT_EQ(again.DefCodecType, 0);
    EXPECT_EQ(again.DefRecFileExt, 0);  // saved only, never read
    EXPECT_EQ(again.iQuality, 40);
    // debug is absent from the registry, so a fresh Load gives its fallback 0.
    EXPECT_EQ(again.debug, 0);
}

// Save writes only into keys that already exist. Removing EncMux keeps it removed, while General
// is still written.
TEST_F(Settings, SaveNeverCreatesKeys) {
    CAppSettings s;
    s.Load(0);
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, (kDev0 + u"\\EncMux").c_str()), ERROR_SUCCESS);
    s.iBrightness = 50;
    s.Save();
    EXPECT_FALSE(KeyExists(kDev0 + u"\\EncMux"));
    EXPECT_EQ(Get(kDev0 + u"\\General", u"iBrightness").data, NumberBytes("50"));

    CAppSettings other;
    other.iDeviceIndex = 3;  // never loaded: its keys do not exist
    other.Save();
    // The device index alone does not make Save create a DevN key.
    EXPECT_FALSE(KeyExists(u"SOFTWARE\\ORVEL\\ZN4\\Dev3"));
}

// Each value here is either deleted or written too large, so Load must fall back. iLastVidRes
// falls back to -1 rather than its created 99. The 82-byte iBrightness and the 256-character
// strSnapPath are refused, giving 35 and "C:\\".
TEST_F(Settings, MissingOrOversizedValuesTakeTheirFallbacks) {
    CAppSettings first;
    first.Load(0);
    HKEY general = nullptr;
    RegOpenKeyEx(HKEY_CURRENT_USER, (kDev0 + u"\\General").c_str(), 0, KEY_ALL_ACCESS, &general);
    RegDeleteValue(general, u"iLastVidRes");
    RegCloseKey(general);
    Put(kDev0 + u"\\General", u"iBrightness", REG_SZ, std::vector<BYTE>(82, 0x31));  // > 80 bytes
    Put(kDev0 + u"\\Capture", u"strSnapPath", REG_SZ, TextBytes(std::u16string(256, u'x')));
    HKEY mjpeg = nullptr;
    RegOpenKeyEx(HKEY_CURRENT_USER, (kDev0 + u"\\EncMux\\MJPEGParam").c_str(), 0, KEY_ALL_ACCESS,
                 &mjpeg);
    RegDeleteValue(mjpeg, u"iQuality");
    RegCloseKey(mjpeg);

    CAppSettings s;
    s.Load(0);
    EXPECT_EQ(s.iLastVidRes, -1);
    EXPECT_EQ(s.iBrightness, 35);
    EXPECT_EQ(s.strSnapPath, u"C:\\");
    EXPECT_EQ(s.iQuality, CAppSettings::kMissing);  // no fallback for the quality
}

// Every value is read as UTF-16 text whatever its stored type. 32 00 00 00 reads as "2" plus a
// terminator. E8 03 has no digit, so it parses as 0.
TEST_F(Settings, NumbersStoredWithANumberTypeAreReadAsTextNotAsNumbers) {
    CAppSettings first;
    first.Load(0);
    Put(kDev0 + u"\\General", u"iContrast", REG_DWORD, {0x32, 0, 0, 0});  // reads "2"
    Put(kDev0 + u"\\General", u"iRGain", REG_DWORD, {0xE8, 0x03, 0, 0});  // no digits: 0
    std::vector<BYTE> nines;  // 40 characters '9' filling the whole read buffer, unterminated
    for (int i = 0; i < 40; ++i) nines.insert(nines.end(), {0x39, 0});
    Put(kDev0 + u"\\General", u"iGGain", REG_BINARY, nines);
    CAppSettings s;
    s.Load(0);
    EXPECT_EQ(s.iContrast, 2);
    EXPECT_EQ(s.iRGain, 0);
    // Forty nines parse far beyond INT_MAX and clamp to it.
    EXPECT_EQ(s.iGGain, INT_MAX);
}

// The devices are saved and reloaded in opposite orders, so neither can overwrite the other's
// values.
TEST_F(Settings, TwoDeviceIndexesNeverShareValues) {
    CAppSettings dev0, dev1;
    dev0.Load(0);
    dev1.Load(1);
    dev0.iXPos = 10;
    dev0.strRecPath = u"C:\\zero";
    dev0.iQuality = 20;
    dev1.iXPos = 900;
    dev1.strRecPath = u"C:\\one";
    dev1.iQuality = 90;
    dev1.Save();
    dev0.Save();
    CAppSettings read0, read1;
    read1.Load(1);
    read0.Load(0);
    EXPECT_EQ(read0.iXPos, 10);
    EXPECT_EQ(read1.iXPos, 900);
    EXPECT_EQ(read0.strRecPath, u"C:\\zero");
    EXPECT_EQ(read1.strRecPath, u"C:\\one");
    EXPECT_EQ(read0.iQuality, 20);
    EXPECT_EQ(read1.iQuality, 90);
    // Wiping one device's older layout leaves the other alone.
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev1", u"iRegDBVer", REG_SZ, NumberBytes("2"));
    CAppSettings wiped;
    wiped.Load(1);
    EXPECT_EQ(wiped.iXPos, INT_MAX);
    CAppSettings kept;
    kept.Load(0);
    EXPECT_EQ(kept.iXPos, 10);
}

// A 4096-byte file of '?' replaces the registry store. Load must produce defaults, and Save must
// leave the file byte for byte unchanged.
TEST_F(Settings, UnreadableRegistryGivesDefaultsWithoutHarm) {
    const std::string garbage(4096, '?');
    std::ofstream(folder / "registry.db", std::ios::binary) << garbage;
    CAppSettings s;
    s.iLastVidRes = 5;  // kept: not part of the General defaults
    s.Load(2);
    // An unopenable General gives -1, not the INT_MAX that a created key would read as.
    EXPECT_EQ(s.iXPos, -1);
    EXPECT_EQ(s.bDeinterlacePvw, 1);  // the defaults for an unopenable General differ here
    EXPECT_EQ(s.bMaintainAspRt, 1);
    EXPECT_EQ(s.iLastVidRes, 5);
    EXPECT_EQ(s.strRecPath, u"C:\\");
    EXPECT_EQ(s.DefRecMuxer, u"AVI Mux");
    EXPECT_EQ(s.iQuality, 75);
    s.Save();
    std::ifstream in(folder / "registry.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// Every stored field as the settings' layout describes it: where it lives, what a newly created
// subkey holds, what a missing value falls back to, and whether it is read and saved.
struct StoredField {
    const char16_t *subkey;
    const char16_t *name;
    int CAppSettings::*number;  // null for text
    // Null for numbers; exactly one of number and text is set.
    std::u16string CAppSettings::*text;
    const char *created;  // decimal text of a number as stored; null: not written on creation
    // Text written on creation; null for numbers.
    const char16_t *createdText;
    int fallback;  // what a missing number reads as
    // Text a missing text value reads as.
    const char16_t *fallbackText;
    // Whether Load reads the value into the record.
    bool read;
    // Whether Save writes the value.
    bool saved;
};

using S = CAppSettings;
// Expected for a missing iQuality, which has no fallback of its own.
constexpr int kNone = CAppSettings::kMissing;
// The text created for both default codec fields.
constexpr const char16_t *kUncompressed = u"\u975E\u5727\u7E2E";

// A number that is both read and saved. The created text is null when the value is not written on
// creation.
StoredField Num(const char16_t *sub, const char16_t *name, int S::*member, const char *created,
                int fallback) {
    return {sub, name, member, nullptr, created, nullptr, fallback, nullptr, true, true};
}
// created is set to "" rather than null so that text fields count as written on creation. The
// created text also serves as the fallback.
StoredField Text(const char16_t *sub, const char16_t *name, std::u16string S::*member,
                 const char16_t *created) {
    return {sub, name, nullptr, member, "", created, 0, created, true, true};
}

// Two rows are built by hand: debug is read but never created or saved, and DefRecFileExt is
// created as "0" and saved but never read.
const StoredField kStoredFields[] = {
    Num(u"General", u"iXPos", &S::iXPos, "4294967295", -1),
    Num(u"General", u"iYPos", &S::iYPos, "4294967295", -1),
    Num(u"General", u"iXSize", &S::iXSize, "4294967295", -1),
    Num(u"General", u"iYSize", &S::iYSize, "4294967295", -1),
    Num(u"General", u"iLastAudSmplRate", &S::iLastAudSmplRate, "0", -1),
    Num(u"General", u"iLastVidRes", &S::iLastVidRes, "99", -1),
    Num(u"General", u"iWndMode", &S::iWndMode, "0", 0),
    Num(u"General", u"iAudPvwRndrType", &S::iAudPvwRndrType, "2", 2),
    Num(u"General", u"iAudRecRndrType", &S::iAudRecRndrType, "2", 2),
    Num(u"General", u"iAudPlyRndrType", &S::iAudPlyRndrType, "2", 2),
    Num(u"General", u"iVidRndrType", &S::iVidRndrType, "4", 4),
    Num(u"General", u"iVidPvwRndrType", &S::iVidPvwRndrType, "4", 4),
    Num(u"General", u"iVidRecRndrType", &S::iVidRecRndrType, "4", 4),
    Num(u"General", u"iVidPlyRndrType", &S::iVidPlyRndrType, "4", 4),
    Num(u"General", u"iAudOutputBit", &S::iAudOutputBit, "1", 1),
    Num(u"General", u"iBrightness", &S::iBrightness, "35", 35),
    Num(u"General", u"iContrast", &S::iContrast, "12", 12),
    Num(u"General", u"iRGain", &S::iRGain, "97", 97),
    Num(u"General", u"iGGain", &S::iGGain, "100", 100),
    Num(u"General", u"iBGain", &S::iBGain, "96", 96),
    Num(u"General", u"iROffset", &S::iROffset, "256", 256),
    Num(u"General", u"iGOffset", &S::iGOffset, "32", 32),
    Num(u"General", u"iBOffset", &S::iBOffset, "256", 256),
    Num(u"General", u"bAutoGain", &S::bAutoGain, "0", 0),
    Num(u"General", u"bAutoOffset", &S::bAutoOffset, "0", 0),
    Num(u"General", u"iAudioSrc", &S::iAudioSrc, "2", 2),
    Num(u"General", u"bAlwaysOnTop", &S::bAlwaysOnTop, "0", 0),
    Num(u"General", u"bDeinterlacePvw", &S::bDeinterlacePvw, nullptr, 0),
    Num(u"General", u"bMaintainAspRt", &S::bMaintainAspRt, nullptr, 1),
    Num(u"General", u"bUseAVIDecomp", &S::bUseAVIDecomp, "0", 0),
    Num(u"General", u"bSaveGraph", &S::bSaveGraph, "1", 1),
    Text(u"Capture", u"strRecPath", &S::strRecPath, u"C:\\"),
    Text(u"Capture", u"strSnapPath", &S::strSnapPath, u"C:\\"),
    Num(u"Capture", u"iRecQuality", &S::iRecQuality, "16", 16),
    Num(u"Capture", u"iSnapInterval", &S::iSnapInterval, "1", 1),
    Num(u"Capture", u"bAutoRecOnVSync", &S::bAutoRecOnVSync, "0", 0),
    Num(u"Capture", u"bAutoSnapOnInterval", &S::bAutoSnapOnInterval, "0", 0),
    Num(u"Capture", u"AviMuxIntvlMode", &S::AviMuxIntvlMode, "1", 1),
    Num(u"Capture", u"AviMuxIntvlParamDur", &S::AviMuxIntvlParamDur, "100", 100),
    Num(u"Capture", u"AviMuxIntvlParamPreroll", &S::AviMuxIntvlParamPreroll, "0", 0),
    {u"Capture", u"debug", &S::debug, nullptr, nullptr, nullptr, 0, nullptr, true, false},
    Text(u"EncMux", u"DefAudioCodec", &S::DefAudioCodec, kUncompressed),
    Text(u"EncMux", u"DefVideoCodec", &S::DefVideoCodec, kUncompressed),
    Text(u"EncMux", u"DefRecMuxer", &S::DefRecMuxer, u"AVI Mux"),
    {u"EncMux", u"DefRecFileExt", &S::DefRecFileExt, nullptr, "0", nullptr, 0, nullptr, false,
     true},
    Num(u"EncMux", u"DefCodecType", &S::DefCodecType, nullptr, 3),
    Num(u"EncMux\\MJPEGParam", u"iQuality", &S::iQuality, "75", kNone),
};

// Checks, field by field, what creation writes, what a save-and-load round trip keeps, and what an
// emptied key falls back to.
TEST_F(Settings, EveryFieldIsCreatedReadAndSavedUnderItsName) {
    const auto where = [](const StoredField &f) { return kDev0 + u"\\" + f.subkey; };
    // Narrows the ASCII field name to std::string for SCOPED_TRACE.
    const auto label = [](const StoredField &f) {
        return std::string(f.name, f.name + std::char_traits<char16_t>::length(f.name));
    };

    // A fresh key holds the created values and the record what it read from them.
    CAppSettings fresh;
    fresh.Load(0);
    for (const auto &f : kStoredFields) {
        SCOPED_TRACE(label(f));
        const auto raw = Get(where(f), f.name);
        // Text rows pass this check because Text sets created to "".
        if (f.created == nullptr) {
            EXPECT_EQ(raw.status, ERROR_FILE_NOT_FOUND) << "not written on creation";
        } else {
            EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
            EXPECT_EQ(raw.data, f.number ? NumberBytes(f.created) : TextBytes(f.createdText));
        }
        if (f.text) {
            EXPECT_EQ(fresh.*f.text, f.createdText);
        } else if (f.created == nullptr || !f.read) {
            // A field that is never read keeps the record's initial 0. A read field not written on
            // creation takes its fallback.
            EXPECT_EQ(fresh.*f.number, f.read ? f.fallback : 0);
        } else {
            // The created text goes through the same clamping parse, so "4294967295" expects
            // INT_MAX.
            EXPECT_EQ(fresh.*f.number, vex::settings::ParseSaturating(std::u16string(
                                           f.created, f.created + strlen(f.created))));
        }
    }

    // Save writes every saved field under its name; Load reads every read one back.
    CAppSettings changed = fresh;
    // Gives each field a distinct mark in table order. A number gets 1000, 1001 and so on; a text
    // gets "C:\\field" plus the single character with that code.
    int next = 1000;
    for (const auto &f : kStoredFields) {
        if (f.number)
            changed.*f.number = next++;
        else
            changed.*f.text = u"C:\\field" + std::u16string(1, static_cast<char16_t>(next++));
    }
    changed.Save();
    CAppSettings loaded;
    loaded.Load(0);
    // Restarts the counter so this loop rebuilds the same marks in the same order as the loop that
    // set them.
    next = 1000;
    for (const auto &f : kStoredFields) {
        SCOPED_TRACE(label(f));
        const int mark = next++;
        const std::u16string markText =
            u"C:\\field" + std::u16string(1, static_cast<char16_t>(mark));
        const auto raw = Get(where(f), f.name);
        if (!f.saved) {
            EXPECT_EQ(raw.status, ERROR_FILE_NOT_FOUND) << "never saved";
        } else {
            const std::string digits = std::to_string(mark);
            EXPECT_EQ(raw.data, f.number ? NumberBytes(digits.c_str()) : TextBytes(markText));
        }
        if (f.text) {
            EXPECT_EQ(loaded.*f.text, markText);
        } else if (f.read) {
            // debug is read but never saved, so it reads its fallback 0 instead of its mark.
            EXPECT_EQ(loaded.*f.number, f.saved ? mark : f.fallback);
        } else {
            // DefRecFileExt is never read, so the new record keeps 0.
            EXPECT_EQ(loaded.*f.number, 0) << "never read: keeps its initial value";
        }
    }

    // With every value gone (the subkeys still there), each read field takes its fallback.
    for (const auto &f : kStoredFields) {
        // Removes only values. iRegDBVer at the device root is not in the table, so it stays 4 and
        // Load does not wipe.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, where(f).c_str(), 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        RegDeleteValue(key, f.name);
        RegCloseKey(key);
    }
    // Starting from the marked copy shows that Load overwrites each read field with its fallback
    // instead of keeping old contents.
    CAppSettings empty = changed;
    empty.Load(0);
    for (const auto &f : kStoredFields) {
        SCOPED_TRACE(label(f));
        if (f.text) {
            EXPECT_EQ(empty.*f.text, f.fallbackText);
        } else if (f.read) {
            EXPECT_EQ(empty.*f.number, f.fallback);
        }
    }
}

// Every negative index must behave as index 0: same key, same values, and no Dev key named after
// the negative number.
TEST_F(Settings, ANegativeDeviceIndexMeansDeviceZero) {
    CAppSettings device0;
    device0.Load(0);
    device0.iBrightness = 77;
    device0.Save();
    for (const int index : {-1, -2, -1000, INT_MIN}) {
        SCOPED_TRACE(index);
        CAppSettings s;
        s.Load(index);
        EXPECT_EQ(s.iDeviceIndex, 0);
        EXPECT_EQ(s.DeviceKeyPath(), kDev0);
        EXPECT_EQ(s.iBrightness, 77);
        // C++ % truncates toward zero, so the contrast stays in 41..46. For example, -1 gives 41,
        // -1000 gives 46 (remainder -6) and INT_MIN gives 42 (remainder -2).
        s.iContrast = 40 - index % 7;
        s.Save();
        CAppSettings again;
        again.Load(0);
        EXPECT_EQ(again.iContrast, 40 - index % 7);
        const std::string digits = std::to_string(index);
        EXPECT_FALSE(
            KeyExists(u"SOFTWARE\\ORVEL\\ZN4\\Dev" + std::u16string(digits.begin(), digits.end())));
    }
}

// Parsing skips leading spaces, accepts a '+', stops at the first non-digit, gives 0 when there
// are no digits, and clamps to INT_MIN..INT_MAX.
TEST(SettingsNumbers, ParseWithSaturation) {
    const struct {
        std::u16string text;
        int value;
    } cases[] = {
        {u"4294967295", INT_MAX},
        {u"2147483647", INT_MAX},
        {u"2147483648", INT_MAX},
        {u"-5", -5},
        {u"-2147483648", INT_MIN},
        {u"-99999999999", INT_MIN},
        {u"  12abc", 12},
        {u"abc", 0},
        {u"", 0},
        {u"+7", 7},
    };
    for (const auto &c : cases) EXPECT_EQ(vex::settings::ParseSaturating(c.text), c.value);
}

}  // namespace
