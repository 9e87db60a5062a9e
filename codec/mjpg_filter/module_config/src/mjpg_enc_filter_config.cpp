/*
 * Builds the Motion-JPEG encoder's seven integer parameters from a table in store order, binding
 * row i to slot i of the filter's store. SetValue is narrowed so that a parameter with a
 * valid-value list accepts only listed values. IndexOf maps an identifier back to that same row
 * number.
 */
#include <module_config/mjpg_enc_filter_config.h>
#include <module_config/param_impl.h>

#include <array>

namespace {

using ModuleConfig::CParamImpl;

// One parameter: its name, identifier, default, inclusive bounds, and whether it is a yes/no
// switch.
struct ParamRow {
    const char16_t *name;
    GUID id;
    int defaultValue;
    int minimum;
    int maximum;
    bool yesNo;  // valid values 1 "Yes" and 0 "No"
};

// In store order.
constexpr std::array<ParamRow, kMJPGEncParamCount> kParams{{
    {u"Use Interlace", MJPGEncParam::UseInterlace, 0, 0, 1, true},
    {u"One Field Only", MJPGEncParam::OneFieldOnly, 0, 0, 1, true},
    {u"Invert Field Order", MJPGEncParam::InvertFieldOrder, 0, 0, 1, true},
    {u"Invert AVI1 Order", MJPGEncParam::InvertAVI1Order, 0, 0, 1, true},
    {u"Enabled Bitrate Control", MJPGEncParam::EnabledBitrateControl, 0, 0, 1, true},
    {u"Strong Bitrate Control", MJPGEncParam::StrongBitrateControl, 0, 0, 1, true},
    {u"Quality", MJPGEncParam::Quality, 75, 1, 100, false},
}};

}  // namespace

CMJPGEncFilterConfig::CMJPGEncFilterConfig(const CLSID &classId, INT *paramStore)
    : CModuleConfigImpl(classId, kSettingsVersion, paramStore) {
    VARIANT yesNoValues[2];
    // i = 0 gives 1 and i = 1 gives 0, which pairs with the labels "Yes" and "No" below.
    for (int i = 0; i < 2; ++i) {
        VariantInit(&yesNoValues[i]);
        yesNoValues[i].vt = VT_INT;
        yesNoValues[i].intVal = 1 - i;
    }
    const LPCOLESTR yesNoLabels[2] = {u"Yes", u"No"};

    for (std::size_t i = 0; i < kParams.size(); ++i) {
        const ParamRow &row = kParams[i];
        // Row i's committed value is paramStore[i], so the table order must match
        // MJPGEncParamIndex. Every parameter is writable and visible.
        auto *param = new CParamImpl<int>(this, row.id, false, row.defaultValue, &paramStore[i],
                                          row.name, true);
        AddParam(param);
        // The step is always 1. Quality, for example, accepts 1..100 with default 75.
        param->SetRange(row.minimum, row.maximum, 1);
        if (row.yesNo) param->SetValidValues(2, yesNoValues, yesNoLabels);
    }
}

HRESULT CMJPGEncFilterConfig::SetValue(const GUID *paramId, VARIANT *value) {
    vex::ComPtr<ModuleConfig::IParamConfig> param;
    if (FAILED(GetParamConfig(paramId, param.ReleaseAndGetAddressOf()))) return E_FAIL;
    LONG count = 0;
    // The result is ignored. A parameter without a list, such as Quality, leaves count at 0 and
    // skips the label check.
    param->GetValidValues(&count, nullptr, nullptr);
    if (count > 0) {
        if (value == nullptr) return E_POINTER;
        BSTR label = nullptr;
        const HRESULT hr = param->ValueToLabel(value, &label);
        // Only whether a label exists matters, so the string is freed at once. A yes/no value of
        // 2, for example, has no label and is refused with E_FAIL.
        SysFreeString(label);
        if (FAILED(hr)) return E_FAIL;
    }
    return CModuleConfigImpl::SetValue(paramId, value);
}

int CMJPGEncFilterConfig::IndexOf(const GUID &paramId) {
    for (std::size_t i = 0; i < kParams.size(); ++i)
        if (kParams[i].id == paramId) return static_cast<int>(i);
    return -1;
}
