// The encoder's settings: kept per host program in the registry (loaded at creation, saved at
// destruction, seeded from a "Default" key), and set by name through a property bag.
#include <gtest/gtest.h>
#include <platform/base/module.h>
#include <platform/com/bstr.h>
#include <platform/media/property_bag_persist.h>
#include <platform/registry/registry.h>

#include <map>
#include <optional>
#include <string>

#include "encoder_names.h"
#include "encoder_test_support.h"
#include "mjpg_video_encoder.h"

namespace vex::mjpgfilter::test {
namespace {

using vex::ComPtr;
namespace P = MJPGEncParam;

// The running program's own settings key: the base key plus the executable's file name, which is
// the text after the last slash or backslash, so /b/tests/enc_tests gives the base plus enc_tests.
// The path buffer holds 4096 characters and is cut to the length GetModuleFileName reports. With
// no separator, npos + 1 wraps to 0 and the whole path is kept.
std::u16string ProgramKey() {
    std::u16string path(4096, u'\0');
    path.resize(GetModuleFileName(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return SettingsBaseKey() + path.substr(path.find_last_of(u"/\\") + 1);
}

std::u16string DefaultKey() {
    return SettingsBaseKey() + u"Default";
}

// Creates the key under HKEY_CURRENT_USER, with any missing parents, and stores a REG_DWORD. An
// ASSERT failure here returns from this helper only, so the calling test goes on and reports it.
void WriteDword(const std::u16string &key, const char16_t *name, DWORD value) {
    vex::UniqueHKey k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             k.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                            sizeof(value)),
              ERROR_SUCCESS);
}

// Gives nothing when the key or value cannot be opened or read, which the tests treat as absent.
// The stored type is not checked.
std::optional<DWORD> ReadDword(const std::u16string &key, const char16_t *name) {
    vex::UniqueHKey k;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.Put()) != ERROR_SUCCESS)
        return {};
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegQueryValueEx(k.Get(), name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
        ERROR_SUCCESS)
        return {};
    return value;
}

bool KeyExists(const std::u16string &key) {
    vex::UniqueHKey k;
    return RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.Put()) == ERROR_SUCCESS;
}

// A filter saves its settings when it is destroyed, so clearing before and after each test keeps
// one test's saved key from seeding another test's filters.
class EncoderSettings : public ::testing::Test {
protected:
    void SetUp() override { ClearEncoderSettings(); }
    void TearDown() override { ClearEncoderSettings(); }
};

TEST_F(EncoderSettings, SavedForTheProgramAndLoadedByItsNextFilter) {
    {
        ComPtr<IBaseFilter> filter = NewEncoder();
        ASSERT_EQ(
            CommitParams(ConfigOf(filter.Get()).Get(), {{P::Quality, 40}, {P::UseInterlace, 1}}),
            S_OK);
    }
    EXPECT_EQ(ReadDword(ProgramKey(), u"Settings Version"), 3u);
    EXPECT_EQ(ReadDword(ProgramKey(), u"Quality"), 40u);
    EXPECT_EQ(ReadDword(ProgramKey(), u"Use Interlace"), 1u);
    EXPECT_EQ(ReadDword(ProgramKey(), u"Strong Bitrate Control"), 0u);

    // A filter created after the save loads the program's key: both the committed quality and the
    // arguments prepared for the compression library carry 40.
    auto *encoder = new CMJPGVideoEncoder(nullptr);
    ComPtr<IBaseFilter> next(encoder);
    EXPECT_EQ(CommittedValue(ConfigOf(next.Get()).Get(), P::Quality), 40);
    EXPECT_EQ(encoder->CurrentArguments().quality, 40);
    EXPECT_EQ(encoder->CurrentArguments().flags, 0x00020000u);
}

TEST_F(EncoderSettings, ADefaultKeySeedsAProgramWithoutAKeyOfItsOwn) {
    // The default key is written with the settings version the encoder itself saves, 3; the next
    // test shows a program key of another version being dropped.
    WriteDword(DefaultKey(), u"Settings Version", 3);
    WriteDword(DefaultKey(), u"Quality", 33);
    WriteDword(DefaultKey(), u"Invert Field Order", 1);
    {
        ComPtr<IBaseFilter> filter = NewEncoder();
        EXPECT_EQ(CommittedValue(ConfigOf(filter.Get()).Get(), P::Quality), 33);
        EXPECT_EQ(CommittedValue(ConfigOf(filter.Get()).Get(), P::InvertFieldOrder), 1);
    }
    // The save went to the program's own key, which wins from now on.
    EXPECT_EQ(ReadDword(ProgramKey(), u"Quality"), 33u);
    // Once the program has a key of its own, a changed default no longer reaches it, and the next
    // filter still loads 33.
    WriteDword(DefaultKey(), u"Quality", 20);
    ComPtr<IBaseFilter> filter = NewEncoder();
    EXPECT_EQ(CommittedValue(ConfigOf(filter.Get()).Get(), P::Quality), 33);
}

TEST_F(EncoderSettings, AKeyOfAnotherVersionIsDroppedAndTheDefaultsStay) {
    // A program key of version 2 is refused at creation. The filter keeps the default quality of
    // 75 and deletes the key while it is still alive, then saves a fresh version-3 key on
    // destruction.
    WriteDword(ProgramKey(), u"Settings Version", 2);
    WriteDword(ProgramKey(), u"Quality", 10);
    {
        ComPtr<IBaseFilter> filter = NewEncoder();
        EXPECT_EQ(CommittedValue(ConfigOf(filter.Get()).Get(), P::Quality), 75);
        EXPECT_FALSE(KeyExists(ProgramKey()));
    }
    EXPECT_EQ(ReadDword(ProgramKey(), u"Settings Version"), 3u);
    EXPECT_EQ(ReadDword(ProgramKey(), u"Quality"), 75u);
}

// Text values under names compared without regard to case, as vexgraph hands them over.
class TextBag final : public vex::ComObject<IPropertyBag> {
public:
    // Names are stored lowered, so lookups ignore ASCII case. Of two names that differ only in
    // case, the one that sorts later in the map overwrites the other; lowercase letters sort after
    // uppercase.
    explicit TextBag(std::map<std::u16string, std::u16string> values)
        : vex::ComObject<IPropertyBag>(1) {
        for (auto &[k, v] : values) values_[Lower(k)] = v;
    }
    // A found value comes back as a newly allocated BSTR that the caller must free; an unknown
    // name gives E_INVALIDARG.
    HRESULT Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
        const auto it = values_.find(Lower(name));
        if (it == values_.end()) return E_INVALIDARG;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(it->second.c_str());
        return S_OK;
    }
    // Any VARIANT is converted to text before it is kept. A failed conversion leaves the map
    // unchanged and returns that error, and the temporary text is freed either way.
    HRESULT Write(LPCOLESTR name, VARIANT *value) override {
        VARIANT text;
        VariantInit(&text);
        const HRESULT hr = VariantChangeType(&text, value, 0, VT_BSTR);
        if (SUCCEEDED(hr)) values_[Lower(name)] = text.bstrVal;
        VariantClear(&text);
        return hr;
    }
    std::map<std::u16string, std::u16string> values_;

private:
    static std::u16string Lower(std::u16string s) {
        for (char16_t &c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        return s;
    }
};

// Asks the parameter's own IParamConfig, passing FALSE, instead of the module config that
// CommittedValue reads; the test below uses it to check that nothing is left pending. No result is
// checked, and intVal is read whatever the VARIANT holds.
int WorkingValue(ModuleConfig::IModuleConfig *config, const GUID &id) {
    ComPtr<ModuleConfig::IParamConfig> param;
    config->GetParamConfig(&id, param.ReleaseAndGetAddressOf());
    VARIANT v;
    VariantInit(&v);
    param->GetValue(&v, FALSE);
    return v.intVal;
}

TEST_F(EncoderSettings, SettingsByNameAreCheckedTogetherAndCommitted) {
    auto *encoder = new CMJPGVideoEncoder(nullptr);
    ComPtr<IBaseFilter> filter(encoder);
    ComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(filter->QueryInterface(IPersistPropertyBag::iid, persist.ReleaseAndGetVoidAddress()),
              S_OK);
    auto config = ConfigOf(filter.Get());

    // The names come lowered, with a space and without one, and Yes stands for 1; the encoder
    // takes all three forms.
    ComPtr<TextBag> good(new TextBag(
        {{u"quality", u"50"}, {u"use interlace", u"Yes"}, {u"InvertFieldOrder", u"1"}}));
    good->Release();
    ASSERT_EQ(persist->Load(good.Get(), nullptr), S_OK);
    EXPECT_EQ(CommittedValue(config.Get(), P::Quality), 50);
    EXPECT_EQ(CommittedValue(config.Get(), P::UseInterlace), 1);
    EXPECT_EQ(CommittedValue(config.Get(), P::InvertFieldOrder), 1);
    EXPECT_EQ(encoder->CurrentArguments().flags, 0x00020004u);
    EXPECT_EQ(encoder->CurrentArguments().quality, 50);

    // One bad value refuses them all: nothing is committed or left pending.
    for (const auto &bad : std::vector<std::map<std::u16string, std::u16string>>{
             {{u"Use Interlace", u"no"}, {u"Quality", u"500"}},
             {{u"Use Interlace", u"maybe"}},
             {{u"One Field Only", u"2"}},
             {{u"Quality", u"high"}}}) {
        // Each bad bag fails the whole Load. The first bag pairs a valid no with a quality of 500,
        // so every value must be checked before any is committed. The others hold a word that is
        // neither yes nor no, 2 for a field flag, and text where a number belongs.
        ComPtr<TextBag> bag(new TextBag(bad));
        bag->Release();
        EXPECT_EQ(persist->Load(bag.Get(), nullptr), E_INVALIDARG);
        EXPECT_EQ(CommittedValue(config.Get(), P::UseInterlace), 1);
        EXPECT_EQ(WorkingValue(config.Get(), P::UseInterlace), 1);
        EXPECT_EQ(CommittedValue(config.Get(), P::Quality), 50);
        EXPECT_EQ(WorkingValue(config.Get(), P::Quality), 50);
        EXPECT_EQ(CommittedValue(config.Get(), P::OneFieldOnly), 0);
    }

    ComPtr<TextBag> saved(new TextBag({}));
    saved->Release();
    // Save writes all seven settings as text under the encoder's names, which the bag stores
    // lowered; use interlace, loaded as Yes, comes back as 1.
    ASSERT_EQ(persist->Save(saved.Get(), TRUE, TRUE), S_OK);
    EXPECT_EQ(saved->values_[u"quality"], u"50");
    EXPECT_EQ(saved->values_[u"use interlace"], u"1");
    EXPECT_EQ(saved->values_.size(), 7u);
}

}  // namespace
}  // namespace vex::mjpgfilter::test
