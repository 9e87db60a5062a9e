/*
 * Builds an IModuleConfig parameter set from a table of integer rows and binds each parameter to
 * one slot of the store, so committed values can be read back by id. The constructor registers
 * rows in table order, so row i always owns values[i]. Param and ApplyParams rely on that same
 * index pairing. Changes are staged in a copy and committed together, and only when the filter
 * accepts them.
 */
#include "codec_config.h"

#include <module_config/param_impl.h>
#include <platform/media/errors.h>

#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace vex::codecs {

void QuietCodecLibraries() {
    // The libraries' own reports go to stderr; ours go through the media trace channel.
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)once;
}

CodecConfig::CodecConfig(const CLSID &classId, std::span<const ParamRow> rows)
    : CModuleConfigImpl(classId, kSettingsVersion, values.data()), rows_(rows) {
    QuietCodecLibraries();
    // Rows past kMaxCodecParams (12) get no parameter, since the store has only that many slots.
    for (std::size_t i = 0; i < rows.size() && i < kMaxCodecParams; ++i) {
        const ParamRow &row = rows[i];
        auto *param = new ModuleConfig::CParamImpl<int>(this, row.id, false, row.defaultValue,
                                                        &values[i], row.name, true);
        AddParam(param);
        param->SetRange(row.minimum, row.maximum, 1);
        SetChoices(*param, ChoicesOf(classId, row.id));
    }
}

void CodecConfig::SetChoices(ModuleConfig::CParamImpl<int> &param,
                             std::span<const ParamChoice> choices) {
    // An empty choice list leaves the parameter free within its range.
    if (choices.empty()) return;
    std::vector<VARIANT> values(choices.size());
    std::vector<LPCOLESTR> labels(choices.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        VariantInit(&values[i]);
        values[i].vt = VT_INT;
        values[i].intVal = choices[i].value;
        labels[i] = choices[i].label;
    }
    param.SetValidValues(static_cast<LONG>(choices.size()), values.data(), labels.data());
}

// Returns 0 when no row carries the id, which is always the case for an empty table.
int CodecConfig::Param(const GUID &id) const {
    for (std::size_t i = 0; i < rows_.size() && i < kMaxCodecParams; ++i)
        if (rows_[i].id == id) return values[i];
    return 0;
}

HRESULT CodecConfig::CheckSettingsVersion() {
    return settingsVersion == kSettingsVersion ? S_OK : E_FAIL;
}

HRESULT CodecConfig::ApplyParams(LONG count, const GUID *ids, VARIANT *) {
    if (!AcceptsChanges()) return VFW_E_NOT_STOPPED;
    // A failed read of one id leaves its slot at the old value while the others still change, and
    // the store changes only at the final assignment.
    auto copy = values;
    for (LONG n = 0; n < count; ++n) {
        for (std::size_t i = 0; i < rows_.size() && i < kMaxCodecParams; ++i) {
            if (rows_[i].id != ids[n]) continue;
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(FindParam(ids[n])->GetValue(&v, FALSE))) copy[i] = v.intVal;
        }
    }
    values = copy;
    return S_OK;
}

}  // namespace vex::codecs
