// The module pl_enc_mjpg_ds as a host sees it: registered with vexregsvr in a temporary
// registry, found by friendly name in the DirectShow filter and video compressor categories,
// created by class id, unregistered without a trace; its class factory; DllCanUnloadNow
// honest about every live object; and no load without the compression library. This program
// does not link the compression library itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <module_config/interfaces.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/interfaces.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

using vex::ComPtr;

constexpr CLSID kFilterClsid = vex::MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE");
constexpr CLSID kPageClsid = vex::MakeGuid("743F2293-B762-42FC-9C0C-3014A5A628FE");
// A parameter id that the filter's config must support; a later test reads its name as Quality.
constexpr GUID kQualityId = vex::MakeGuid("83B288CE-BF4E-48CF-B18A-BE367A706D18");
constexpr char16_t kFilterName[] = u"Palomir MJPG Video Encoder";

// Runs a command through the shell with its output thrown away, and gives the exit status, or -1
// when the command did not exit normally.
int RunTool(const std::string &command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the registration tool silently on the module: no flags registers it, and -u unregisters it.
int Regsvr(const std::string &flags) {
    return RunTool(std::string(VEX_REGSVR) + " -s " + flags + " " + PL_ENC_MJPG_DS);
}

// RTLD_NOLOAD finds the module only if it is already mapped and never loads it. The handle it
// gives is counted, so it is closed again at once.
bool ModuleLoaded() {
    void *handle = ::dlopen(PL_ENC_MJPG_DS, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

// Every key and value under a root, as text lines.
void Walk(HKEY key, const std::u16string &path, std::set<std::u16string> &out) {
    // Values come first. The text buffer's size leaves its last character zero, so a REG_SZ read
    // stays terminated, and values of other types are listed by name alone. Enumeration ends at
    // the first error, the usual no-more-items included.
    for (DWORD i = 0;; ++i) {
        char16_t name[16384];
        char16_t text[2048] = {};
        DWORD nameSize = 16384, type = 0, size = sizeof(text) - 2;
        if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE *>(text),
                         &size) != ERROR_SUCCESS)
            break;
        out.insert(path + u" = " + name + (type == REG_SZ ? u": " + std::u16string(text) : u""));
    }
    // Then come the subkeys: each one is listed even when it cannot be opened, and walked into
    // when it can.
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD nameSize = 256;
        if (RegEnumKeyEx(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        vex::UniqueHKey sub;
        const std::u16string subPath = path + u"\\" + name;
        out.insert(subPath);
        if (RegOpenKeyEx(key, name, 0, KEY_READ, sub.Put()) == ERROR_SUCCESS)
            Walk(sub.Get(), subPath, out);
    }
}

// A snapshot of the whole classes root as a set of lines, so two snapshots compare regardless of
// enumeration order.
std::set<std::u16string> ClassesTree() {
    std::set<std::u16string> tree;
    Walk(HKEY_CLASSES_ROOT, u"HKCR", tree);
    return tree;
}

// What unregistering left behind that was not there before registering: only the filter
// mapper's own listing of the categories (the category keys and their names), which other
// filters share, and nothing that names the encoder's classes.
void ExpectOnlyCategoryListingsAdded(const std::set<std::u16string> &before,
                                     const std::set<std::u16string> &after) {
    const std::u16string categories =
        u"HKCR\\CLSID\\" + vex::FormatGuid(CLSID_ActiveMovieCategories);
    // Each new line must contain neither the text both class ids begin with nor the filter's name.
    // It must also lie at the CLSID key itself, under the category listing, or under the two
    // category keys the filter is registered in.
    for (const std::u16string &line : after) {
        if (before.count(line) != 0) continue;
        EXPECT_EQ(line.find(u"743F229"), std::u16string::npos) << vex::Utf16ToUtf8(line);
        EXPECT_EQ(line.find(u"Palomir"), std::u16string::npos) << vex::Utf16ToUtf8(line);
        const bool categoryKey =
            line == u"HKCR\\CLSID" || line.starts_with(categories) ||
            line.starts_with(u"HKCR\\CLSID\\" + vex::FormatGuid(CLSID_LegacyAmFilterCategory)) ||
            line.starts_with(u"HKCR\\CLSID\\" + vex::FormatGuid(CLSID_VideoCompressorCategory));
        EXPECT_TRUE(categoryKey) << vex::Utf16ToUtf8(line);
    }
    // This check runs over all lines, old ones too: any Instance entry outside the category
    // listing fails.
    for (const std::u16string &line : after)
        if (line.find(u"\\Instance\\") != std::u16string::npos && !line.starts_with(categories))
            ADD_FAILURE() << "an entry is left: " << vex::Utf16ToUtf8(line);
}

// A null name reads the key's default value; the two markers make a missing key or value show in
// the failure message.
std::u16string ReadText(const std::u16string &path, const char16_t *name) {
    vex::UniqueHKey key;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        return u"<no key>";
    char16_t text[1024] = {};
    DWORD size = sizeof(text), type = 0;
    if (RegQueryValueEx(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) !=
        ERROR_SUCCESS)
        return u"<no value>";
    return text;
}

struct Entry {
    ComPtr<IMoniker> moniker;
    std::vector<BYTE> filterData;
    std::u16string clsid;
};

// The first entry of the category with the friendly name.
Entry FindByName(const CLSID &category, const char16_t *name) {
    ComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, ICreateDevEnum::iid,
                     devices.ReleaseAndGetVoidAddress());
    ComPtr<IEnumMoniker> monikers;
    if (!devices ||
        devices->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
        return {};
    ComPtr<IMoniker> m;
    while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress());
        VARIANT v;
        VariantInit(&v);
        const bool match =
            SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && std::u16string(v.bstrVal) == name;
        VariantClear(&v);
        if (!match) continue;
        Entry e{m, {}, {}};
        if (SUCCEEDED(bag->Read(u"CLSID", &v, nullptr))) e.clsid = v.bstrVal;
        VariantClear(&v);
        if (SUCCEEDED(bag->Read(u"FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1)) {
            const BYTE *data = static_cast<const BYTE *>(v.parray->pvData);
            e.filterData.assign(data, data + v.parray->rgsabound[0].cElements);
        }
        VariantClear(&v);
        return e;
    }
    return {};
}

// Little-endian: the bytes 00 00 20 00 give 0x00200000. The top byte is widened to DWORD first, so
// shifting it by 24 cannot overflow int.
DWORD ReadLe32(const std::vector<BYTE> &data, std::size_t at) {
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
           (static_cast<DWORD>(data[at + 3]) << 24);
}

// Each test gets COM in a single-threaded apartment and a registry in its own empty temporary
// folder. registry_ is declared after folder_, so the folder exists before the variable points at
// it and outlives the variable's restoration.
class EncoderModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    vex::testing::TempFolder folder_;
    vex::testing::ScopedEnv registry_{"VEX_REGISTRY_DIR", folder_.path().string()};
};

TEST_F(EncoderModule, RegisteredFoundInBothCategoriesCreatedAndUnregisteredWithoutATrace) {
    // The tree before registering is what unregistering must come back to, apart from the category
    // listings.
    const std::set<std::u16string> before = ClassesTree();
    ASSERT_EQ(Regsvr(""), 0);

    const std::u16string modulePath = vex::Utf8ToUtf16(PL_ENC_MJPG_DS);
    for (const auto &[clsid, name] :
         {std::pair{kFilterClsid, std::u16string(kFilterName)},
          std::pair{kPageClsid, std::u16string(kFilterName) + u" Property Page"}}) {
        const std::u16string key = u"CLSID\\" + vex::FormatGuid(clsid);
        EXPECT_EQ(ReadText(key, nullptr), name);
        EXPECT_EQ(ReadText(key + u"\\InprocServer32", nullptr), modulePath);
        EXPECT_EQ(ReadText(key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    }

    for (const CLSID &category : {CLSID_LegacyAmFilterCategory, CLSID_VideoCompressorCategory}) {
        SCOPED_TRACE(vex::Utf16ToUtf8(vex::FormatGuid(category)));
        const Entry e = FindByName(category, kFilterName);
        ASSERT_TRUE(e.moniker);
        EXPECT_EQ(e.clsid, vex::FormatGuid(kFilterClsid));
        // Twenty bytes are needed to read the three fields, the last of them at offsets 16 to 19.
        ASSERT_GE(e.filterData.size(), 20u);
        EXPECT_EQ(ReadLe32(e.filterData, 8), 1u);            // record version 1
        EXPECT_EQ(ReadLe32(e.filterData, 12), 0x00200000u);  // merit: never picked automatically
        EXPECT_EQ(ReadLe32(e.filterData, 16), 2u);           // pins "Input" and "Output"

        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(e.moniker->BindToObject(nullptr, nullptr, IBaseFilter::iid,
                                          filter.ReleaseAndGetVoidAddress()),
                  S_OK);
        CLSID made{};
        filter->GetClassID(&made);
        EXPECT_EQ(made, kFilterClsid);
    }
    ComPtr<ModuleConfig::IModuleConfig> config;
    ASSERT_EQ(CoCreateInstance(kFilterClsid, nullptr, CLSCTX_INPROC_SERVER,
                               ModuleConfig::IModuleConfig::iid, config.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(config->IsSupported(&kQualityId), S_OK);
    config.Reset();

    ASSERT_EQ(Regsvr("-u"), 0);
    // The class keys and both entries are gone.
    const std::set<std::u16string> after = ClassesTree();
    ExpectOnlyCategoryListingsAdded(before, after);
    EXPECT_FALSE(FindByName(CLSID_VideoCompressorCategory, kFilterName).moniker);
    EXPECT_EQ(CoCreateInstance(kFilterClsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                               config.ReleaseAndGetVoidAddress()),
              REGDB_E_CLASSNOTREG);

    // A second time the absent entries count as removed, apart from the video compressor
    // entry, whose removal reports the filter mapper's "not found".
    HMODULE module = LoadLibrary(modulePath.c_str());
    ASSERT_NE(module, nullptr);
    auto unregister =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_NE(unregister, nullptr);
    // Nothing may change on this second removal: the tree must equal the one left by the first.
    EXPECT_EQ(unregister(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ClassesTree(), after);
    FreeLibrary(module);
}

TEST_F(EncoderModule, ExportsOnlyTheFourEntryPoints) {
    void *handle = ::dlopen(PL_ENC_MJPG_DS, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    // Each of the four entry points a COM host calls must resolve.
    for (const char *name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(::dlsym(handle, name), nullptr) << name;
    // Nothing else: the class table and the libraries linked in stay inside.
    for (const char *name : {"g_Templates", "g_cTemplates", "_ZN12ModuleConfig14LiveParamCountEv"})
        EXPECT_EQ(::dlsym(handle, name), nullptr) << name;
    ::dlclose(handle);
}

TEST_F(EncoderModule, ClassFactoryAndUnloadFollowEveryLiveObject) {
    // The module must not be mapped yet, so that the loads below are this test's own and the final
    // unload can be seen.
    ASSERT_FALSE(ModuleLoaded());
    HMODULE module = LoadLibrary(vex::Utf8ToUtf16(PL_ENC_MJPG_DS).c_str());
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void **)>(
        GetProcAddress(module, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    // With no object made, the module can already be unloaded.
    EXPECT_EQ(canUnload(), S_OK);
    // Loaded twice it is one module with one count: letting go of one load keeps it.
    HMODULE again = LoadLibrary(vex::Utf8ToUtf16(PL_ENC_MJPG_DS).c_str());
    EXPECT_EQ(again, module);
    FreeLibrary(again);
    EXPECT_TRUE(ModuleLoaded());

    void *none = nullptr;
    // An unknown class is refused with CLASS_E_CLASSNOTAVAILABLE. Asking DllGetClassObject for the
    // filter interface itself, instead of a factory, gives E_NOINTERFACE and leaves the out
    // pointer null.
    EXPECT_EQ(getClassObject(CLSID_FilterMapper2, IClassFactory::iid, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(kFilterClsid, IBaseFilter::iid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(kFilterClsid, IClassFactory::iid, factory.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);  // the factory counts
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IBaseFilter::iid, filter.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IBaseFilter> aggregated;
    // COM lets an aggregating outer object ask only for IUnknown, so asking for IBaseFilter
    // together with an outer object fails.
    EXPECT_EQ(factory->CreateInstance(filter.Get(), IBaseFilter::iid,
                                      aggregated.ReleaseAndGetVoidAddress()),
              E_NOINTERFACE);
    ComPtr<IUnknown> page;
    ComPtr<IClassFactory> pageFactory;
    // The property page's factory and page are made and released here; the final S_OK shows they
    // leave no count behind.
    ASSERT_EQ(
        getClassObject(kPageClsid, IClassFactory::iid, pageFactory.ReleaseAndGetVoidAddress()),
        S_OK);
    EXPECT_EQ(pageFactory->CreateInstance(nullptr, IUnknown::iid, page.ReleaseAndGetVoidAddress()),
              S_OK);
    page.Reset();
    pageFactory.Reset();

    // The lock belongs to the whole module: it is taken through this factory and given back later
    // through a new one.
    factory->LockServer(TRUE);
    factory.Reset();
    EXPECT_EQ(canUnload(), S_FALSE);  // the lock

    // A parameter kept after its filter has gone keeps the module's code in use.
    ComPtr<ModuleConfig::IModuleConfig> config;
    ASSERT_EQ(
        filter->QueryInterface(ModuleConfig::IModuleConfig::iid, config.ReleaseAndGetVoidAddress()),
        S_OK);
    ComPtr<ModuleConfig::IParamConfig> quality;
    ASSERT_EQ(config->GetParamConfig(&kQualityId, quality.ReleaseAndGetAddressOf()), S_OK);
    config.Reset();
    // From here on only the Quality parameter and the lock remain.
    filter.Reset();
    ASSERT_EQ(getClassObject(kFilterClsid, IClassFactory::iid, factory.ReleaseAndGetVoidAddress()),
              S_OK);
    factory->LockServer(FALSE);
    factory.Reset();
    // The lock is gone, but the parameter still counts and still answers after its filter has
    // gone; releasing it leaves nothing live.
    EXPECT_EQ(canUnload(), S_FALSE);
    BSTR name = nullptr;
    EXPECT_EQ(quality->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Quality");
    SysFreeString(name);
    quality.Reset();
    EXPECT_EQ(canUnload(), S_OK);

    // This was the only load left, so the module is unmapped.
    FreeLibrary(module);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer runtime keeps modules mapped
    EXPECT_FALSE(ModuleLoaded());
#endif
}

// The module is linked to the compression library: without it beside the module it does not
// load at all, so it can be neither registered nor created.
TEST_F(EncoderModule, DoesNotLoadWithoutTheCompressionLibrary) {
    // A copy of the module sits alone in the temporary folder, so its loader must fail to find the
    // compression library next to it, and the error must name that library.
    const std::filesystem::path alone = folder_ / "pl_enc_mjpg_ds.so";
    std::filesystem::copy_file(PL_ENC_MJPG_DS, alone);
    void *handle = ::dlopen(alone.c_str(), RTLD_NOW);
    EXPECT_EQ(handle, nullptr);
    // The handle is closed only if the copy loaded anyway, so a failed expectation does not leak
    // it.
    if (handle != nullptr) ::dlclose(handle);
    const char *error = ::dlerror();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("libpl_enc_mjpg.so"), std::string::npos) << error;
    // The registration tool cannot load the copy either, so it exits with an error.
    EXPECT_NE(RunTool(std::string(VEX_REGSVR) + " -s " + alone.string()), 0);
}

}  // namespace
