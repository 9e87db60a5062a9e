// CModuleConfig in a readable registry key: "Settings Version" and one value per parameter,
// named by the parameter's name.
#include <module_config/module_config.h>
#include <platform/base/exception_barrier.h>
#include <platform/registry/registry.h>

#include "registry_values.h"
#include "variant_holder.h"

namespace ModuleConfig {

namespace {

constexpr char16_t kSettingsVersion[] = u"Settings Version";
constexpr REGSAM kView = KEY_WOW64_32KEY;

// Remembers the first failure of a sequence of registry calls.
struct FirstFailure {
    LSTATUS status = ERROR_SUCCESS;
    void Note(LSTATUS s) {
        if (status == ERROR_SUCCESS) status = s;
    }
};

}  // namespace

HRESULT CModuleConfig::SaveToRegistry(HKEY root, LPCWSTR keyPath, BOOL readable) {
    if (keyPath == nullptr) return E_POINTER;
    if (keyPath[0] == 0) return E_INVALIDARG;
    return vex::ExceptionBarrier(
        [&] { return readable ? SaveReadable(root, keyPath) : SaveBinary(root, keyPath); });
}

HRESULT CModuleConfig::LoadFromRegistry(HKEY root, LPCWSTR keyPath, BOOL readable) {
    if (keyPath == nullptr) return E_POINTER;
    if (keyPath[0] == 0) return E_INVALIDARG;
    return vex::ExceptionBarrier(
        [&] { return readable ? LoadReadable(root, keyPath) : LoadBinary(root, keyPath); });
}

HRESULT CModuleConfig::SaveReadable(HKEY root, LPCWSTR keyPath) {
    vex::UniqueHKey key;
    const LSTATUS created = RegCreateKeyEx(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS | kView, nullptr, key.Put(), nullptr);
    if (created != ERROR_SUCCESS) return HRESULT_FROM_WIN32(created);

    // Every value is attempted; the first failure is reported.
    FirstFailure failure;
    BYTE version[4];
    for (int i = 0; i < 4; ++i) version[i] = static_cast<BYTE>(settingsVersion >> (8 * i));
    failure.Note(RegSetValueEx(key.Get(), kSettingsVersion, 0, REG_DWORD, version, sizeof version));

    for (CBaseParam *param : params_) {
        if (param->IsReadOnly() || param->Name().empty() || IsParamExcluded(param->ParamId()))
            continue;
        detail::VariantHolder value;
        if (param->GetValue(value.get(), TRUE) != S_OK) continue;
        failure.Note(detail::WriteRegistryValue(key.Get(), param->Name().c_str(), *value.get()));
    }
    return HRESULT_FROM_WIN32(failure.status);
}

HRESULT CModuleConfig::LoadReadable(HKEY root, LPCWSTR keyPath) {
    vex::UniqueHKey key;
    if (RegOpenKeyEx(root, keyPath, 0, KEY_READ | kView, key.Put()) != ERROR_SUCCESS)
        key.Release();  // a failed open leaves no key to close

    const DWORD previous = settingsVersion;
    DWORD version = 0;
    LSTATUS status = key ? detail::ReadRegistryDword(key.Get(), kSettingsVersion, version)
                         : ERROR_INVALID_HANDLE;
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_INVALID_HANDLE) status = ERROR_SUCCESS;
    settingsVersion = version;
    if (!key || status != ERROR_SUCCESS || FAILED(CheckSettingsVersion())) {
        // Nothing of this key is ours to read: remove it (a key with subkeys stays) and keep
        // every parameter as it is.
        settingsVersion = previous;
        key.Reset();
        RegDeleteKeyEx(root, keyPath, kView, 0);
        return S_OK;
    }

    for (CBaseParam *param : params_) {
        if (param->IsReadOnly() || param->Name().empty() || IsParamExcluded(param->ParamId()))
            continue;
        detail::VariantHolder kind;
        if (FAILED(param->GetDefaultValue(kind.get()))) continue;
        detail::VariantHolder value;
        if (detail::ReadRegistryValue(key.Get(), param->Name().c_str(), kind->vt, value.get()) !=
            ERROR_SUCCESS)
            continue;
        // Validated and applied at once; a refused value is skipped, a refused apply leaves
        // the value pending for the commit below.
        param->SetValue(value.get(), TRUE);
    }
    key.Reset();
    return CommitChanges(nullptr);
}

}  // namespace ModuleConfig
