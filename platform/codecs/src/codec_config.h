// The parameters of a codec filter (IModuleConfig): a table of integer parameters whose
// committed values live in a small store. A filter derives from CodecConfig, supplies the
// IUnknown operations and says whether it takes changes now (not while streaming).
#pragma once

#include <module_config/module_config.h>
#include <module_config/param_impl.h>

#include <array>
#include <span>

#include "pages/param_choices.h"

namespace vex::codecs {

struct CodecConfigTag;

// Keeps libavcodec/libavformat from printing anything below errors.
void QuietCodecLibraries();

struct ParamRow {
    const char16_t *name;
    GUID id;
    int defaultValue;
    int minimum;
    int maximum;
};

inline constexpr std::size_t kMaxCodecParams = 12;

// The store sits in a base of its own so that it exists before the configuration writes the
// defaults into it.
struct CodecParamStore {
    std::array<INT, kMaxCodecParams> values{};
};

class CodecConfig : protected CodecParamStore,
                    public ModuleConfig::CModuleConfigImpl<CodecConfigTag> {
public:
    static constexpr DWORD kSettingsVersion = 1;

    CodecConfig(const CLSID &classId, std::span<const ParamRow> rows);

    // The committed value of a parameter (its default when the table lacks it).
    int Param(const GUID &id) const;

protected:
    // False refuses changes (while the filter streams).
    virtual bool AcceptsChanges() = 0;
    HRESULT CheckSettingsVersion() override;
    HRESULT ApplyParams(LONG count, const GUID *ids, VARIANT *reason) override;

private:
    static void SetChoices(ModuleConfig::CParamImpl<int> &param,
                           std::span<const ParamChoice> choices);

    std::span<const ParamRow> rows_;
};

}  // namespace vex::codecs
