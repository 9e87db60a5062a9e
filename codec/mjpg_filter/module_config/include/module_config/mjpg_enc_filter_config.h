// CMJPGEncFilterConfig: the parameters of the Motion-JPEG encoder filter. The filter derives
// from it, keeps the committed values in its parameter store (seven 32-bit values, in the order
// of MJPGEncParamIndex) and supplies ApplyParams and CheckSettingsVersion.
#pragma once

#include <module_config/module_config.h>

// The tag of the Motion-JPEG filter's configuration.
struct MJPGEncFilter;

// The filter's class identifier.
inline constexpr CLSID CLSID_MJPGVideoEncoder =
    vex::MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE");

// Parameter identifiers.
namespace MJPGEncParam {
inline constexpr GUID UseInterlace = vex::MakeGuid("8EEB3F0D-D356-4CFC-A348-FC18E45A7472");
inline constexpr GUID OneFieldOnly = vex::MakeGuid("89E12524-4EE6-480B-A60C-B42768309BAF");
inline constexpr GUID InvertFieldOrder = vex::MakeGuid("81D9A586-107A-436B-A547-7BCC11255BF1");
inline constexpr GUID InvertAVI1Order = vex::MakeGuid("856EA852-E9C4-4EA0-AEE5-3F03FB79C6EF");
inline constexpr GUID EnabledBitrateControl = vex::MakeGuid("84DC3254-80EF-42EB-A9F6-38F21051201C");
inline constexpr GUID StrongBitrateControl = vex::MakeGuid("8C32595F-02DD-41F0-8782-B6B49EB54FF9");
inline constexpr GUID Quality = vex::MakeGuid("83B288CE-BF4E-48CF-B18A-BE367A706D18");
}  // namespace MJPGEncParam

// Positions in the parameter store (= list order = EnumParams order).
enum MJPGEncParamIndex : int {
    kUseInterlaceIndex,
    kOneFieldOnlyIndex,
    kInvertFieldOrderIndex,
    kInvertAVI1OrderIndex,
    kEnabledBitrateControlIndex,
    kStrongBitrateControlIndex,
    kQualityIndex,
    kMJPGEncParamCount
};

class CMJPGEncFilterConfig : public ModuleConfig::CModuleConfigImpl<MJPGEncFilter> {
public:
    static constexpr DWORD kSettingsVersion = 3;

    // Creates the seven parameters at their defaults, which are written into paramStore.
    CMJPGEncFilterConfig(const CLSID &classId, INT *paramStore);

    // Narrowed: an unknown identifier fails with E_FAIL, and for a parameter with valid values
    // the value must have a label (else E_FAIL; a null value E_POINTER).
    HRESULT SetValue(const GUID *paramId, VARIANT *value) override;

    // The position of a parameter in the store, or -1.
    static int IndexOf(const GUID &paramId);
};
