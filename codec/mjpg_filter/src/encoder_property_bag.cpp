#include "encoder_property_bag.h"

#include <platform/base/exception_barrier.h>
#include <platform/com/bstr.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ModuleConfig::IParamConfig;
using vex::ComPtr;

struct NamedParam {
    GUID id;
    std::u16string name;
    ComPtr<IParamConfig> config;
};

std::vector<NamedParam> ListParams(ModuleConfig::IModuleConfig *config) {
    LONG count = 0;
    config->EnumParams(&count, nullptr);
    std::vector<GUID> ids(static_cast<std::size_t>(count));
    if (count > 0 && config->EnumParams(&count, ids.data()) != S_OK) return {};
    std::vector<NamedParam> params;
    for (const GUID &id : ids) {
        NamedParam p{id, {}, {}};
        if (FAILED(config->GetParamConfig(&id, p.config.ReleaseAndGetAddressOf()))) continue;
        BSTR name = nullptr;
        if (SUCCEEDED(p.config->GetName(&name)) && name != nullptr) p.name = name;
        SysFreeString(name);
        params.push_back(std::move(p));
    }
    return params;
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameWithoutCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The value of a label of the parameter's valid values, compared without regard to case.
std::optional<int> ValueOfLabel(IParamConfig *param, std::u16string_view text) {
    LONG count = 0;
    if (param->GetValidValues(&count, nullptr, nullptr) != S_FALSE || count <= 0) return {};
    std::vector<VARIANT> values(static_cast<std::size_t>(count));
    std::vector<BSTR> labels(static_cast<std::size_t>(count), nullptr);
    for (VARIANT &v : values) VariantInit(&v);
    std::optional<int> found;
    if (param->GetValidValues(&count, values.data(), labels.data()) == S_OK)
        for (LONG i = 0; i < count; ++i)
            if (!found && labels[i] != nullptr && SameWithoutCase(labels[i], text) &&
                values[i].vt == VT_INT)
                found = values[i].intVal;
    for (VARIANT &v : values) VariantClear(&v);
    for (BSTR label : labels) SysFreeString(label);
    return found;
}

// Reads the setting of a parameter from the bag under its name or its name without blanks.
// Absent: nullopt with S_OK; present but not a value of the parameter's kind: E_INVALIDARG.
HRESULT ReadSetting(IPropertyBag *bag, IErrorLog *errorLog, const NamedParam &param,
                    std::optional<int> *value) {
    std::u16string compact;
    for (char16_t c : param.name)
        if (c != u' ') compact += c;
    for (const std::u16string &key : {param.name, compact}) {
        VARIANT v;
        VariantInit(&v);
        if (FAILED(bag->Read(key.c_str(), &v, errorLog))) continue;
        HRESULT hr = S_OK;
        if (v.vt == VT_BSTR && v.bstrVal != nullptr) {
            if (auto labelled = ValueOfLabel(param.config.Get(), v.bstrVal)) {
                *value = *labelled;
                VariantClear(&v);
                return S_OK;
            }
        }
        VARIANT number;
        VariantInit(&number);
        hr = VariantChangeType(&number, &v, 0, VT_INT);
        VariantClear(&v);
        if (FAILED(hr)) return E_INVALIDARG;
        *value = number.intVal;
        return S_OK;
    }
    value->reset();
    return S_OK;
}

}  // namespace

HRESULT CMJPGVideoEncoder::PropertyBag::Load(IPropertyBag *bag, IErrorLog *errorLog) {
    if (bag == nullptr) return E_POINTER;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        ModuleConfig::IModuleConfig *config = filter_;
        const std::vector<NamedParam> params = ListParams(config);
        // Check every value first: the working values change only when all are good.
        std::vector<std::pair<GUID, int>> settings;
        for (const NamedParam &param : params) {
            std::optional<int> value;
            if (FAILED(ReadSetting(bag, errorLog, param, &value))) return E_INVALIDARG;
            if (value) settings.emplace_back(param.id, *value);
        }
        for (const auto &[id, value] : settings) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_INT;
            v.intVal = value;
            if (FAILED(config->SetValue(&id, &v))) {
                config->DiscardChanges();
                return E_INVALIDARG;
            }
        }
        if (settings.empty()) return S_OK;
        const HRESULT hr = config->CommitChanges(nullptr);
        if (FAILED(hr)) config->DiscardChanges();
        return hr;
    });
}

HRESULT CMJPGVideoEncoder::PropertyBag::Save(IPropertyBag *bag, BOOL, BOOL) {
    if (bag == nullptr) return E_POINTER;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        ModuleConfig::IModuleConfig *config = filter_;
        for (const NamedParam &param : ListParams(config)) {
            VARIANT v;
            VariantInit(&v);
            HRESULT hr = config->GetValue(&param.id, &v);
            if (SUCCEEDED(hr)) hr = bag->Write(param.name.c_str(), &v);
            VariantClear(&v);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    });
}
