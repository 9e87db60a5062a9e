// The module-configuration interfaces: IModuleConfig lists a module's parameters and sets, reads,
// commits and persists them; IParamConfig describes one parameter and holds its pending value;
// IConfigNotify is the sink told about committed changes.
//
// A parameter change is two-phase: a value set without commit is pending, and becomes effective
// when it is committed, which the module hands to its owner (who may refuse it).
#pragma once

#include <platform/com/variant.h>
#include <platform/storage/persist.h>

namespace ModuleConfig {

struct IConfigNotify : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0D86B7AE-DBC2-4C92-9603-043825D7D099");
    // The listed parameters were committed (or offered for commit), or a visibility changed
    // (one identifier, VisibilityChangedId). The result is ignored.
    virtual HRESULT OnParamsChanged(LONG count, const GUID *paramIds) = 0;

protected:
    ~IConfigNotify() = default;
};

struct IParamConfig : IUnknown {
    static constexpr IID iid = vex::MakeGuid("208D6290-F8A6-40D7-B189-EA54DB51BE70");
    // Validates the value (converting the caller's VARIANT in place) and makes it the working
    // value; with commit, applies it at once through the module's owner.
    virtual HRESULT SetValue(VARIANT *value, BOOL commit) = 0;
    // The committed value, or the working one (read-only parameters always give the committed).
    virtual HRESULT GetValue(VARIANT *value, BOOL committed) = 0;
    virtual HRESULT SetVisible(BOOL visible) = 0;
    virtual HRESULT GetVisible(BOOL *visible) = 0;
    virtual HRESULT GetParamID(GUID *paramId) = 0;
    virtual HRESULT GetName(BSTR *name) = 0;
    virtual HRESULT GetReadOnly(BOOL *readOnly) = 0;
    // Fills every output it is given and answers E_NOTIMPL.
    virtual HRESULT GetFullInfo(VARIANT *value, BSTR *label, BSTR *name, BOOL *readOnly,
                                BOOL *visible) = 0;
    virtual HRESULT GetDefaultValue(VARIANT *value) = 0;
    // E_UNEXPECTED for a parameter without a range.
    virtual HRESULT GetRange(VARIANT *minimum, VARIANT *maximum, VARIANT *step) = 0;
    // With neither array: the list size in *count and S_FALSE. Otherwise the first *count
    // entries (at most the list size), their number in *count. E_UNEXPECTED without a list.
    virtual HRESULT GetValidValues(LONG *count, VARIANT *values, BSTR *labels) = 0;
    // Both search the valid values from the last entry to the first; E_UNEXPECTED when there
    // is no list or no match. Labels compare exactly (case matters).
    virtual HRESULT ValueToLabel(const VARIANT *value, BSTR *label) = 0;
    virtual HRESULT LabelToValue(LPCOLESTR label, VARIANT *value) = 0;

protected:
    ~IParamConfig() = default;
};

struct IModuleConfig : IPersistStream {
    static constexpr IID iid = vex::MakeGuid("486F726E-4D43-49B9-8A0C-C22A2B0524E8");
    // Sets the working value of a parameter without committing it.
    virtual HRESULT SetValue(const GUID *paramId, VARIANT *value) = 0;
    // The committed value.
    virtual HRESULT GetValue(const GUID *paramId, VARIANT *value) = 0;
    virtual HRESULT GetParamConfig(const GUID *paramId, IParamConfig **paramConfig) = 0;
    // S_OK for a parameter of this module, S_FALSE otherwise.
    virtual HRESULT IsSupported(const GUID *paramId) = 0;
    // Sets every writable parameter to its default and applies them.
    virtual HRESULT SetDefaultState() = 0;
    // With a null array or too small a count: the number of parameters and S_FALSE.
    virtual HRESULT EnumParams(LONG *count, GUID *paramIds) = 0;
    // Applies every pending parameter and tells the sinks; the reason may be null.
    virtual HRESULT CommitChanges(VARIANT *reason) = 0;
    // Drops every pending value.
    virtual HRESULT DiscardChanges() = 0;
    // readable: one registry value per parameter; otherwise one binary value holding the
    // stream image.
    virtual HRESULT SaveToRegistry(HKEY root, LPCWSTR keyPath, BOOL readable) = 0;
    virtual HRESULT LoadFromRegistry(HKEY root, LPCWSTR keyPath, BOOL readable) = 0;
    // Sinks are not reference-counted: a sink stays alive until it has been removed.
    virtual HRESULT AddCallback(IConfigNotify *sink) = 0;
    virtual HRESULT RemoveCallback(IConfigNotify *sink) = 0;

protected:
    ~IModuleConfig() = default;
};

inline constexpr IID IID_IModuleConfig = IModuleConfig::iid;
inline constexpr IID IID_IParamConfig = IParamConfig::iid;
inline constexpr IID IID_IConfigNotify = IConfigNotify::iid;

// The identifier a visibility change is announced with.
inline constexpr GUID VisibilityChangedId = vex::MakeGuid("F28389A0-8D48-4FAC-87DC-4A457678CC4B");

// The format identifier that opens a stream image of a module's parameters.
inline constexpr GUID ConfigStreamFormatId = vex::MakeGuid("4303A293-A3D4-4007-BD8C-DD0E090E971B");

}  // namespace ModuleConfig
