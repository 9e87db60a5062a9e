// CModuleConfig as IPersistStream: the stream image of the writable parameters.
#include <module_config/module_config.h>
#include <platform/base/exception_barrier.h>

#include "stream_image.h"

namespace ModuleConfig {

namespace {

// Types whose values are never saved.
bool Unsaveable(VARTYPE vt) {
    // Save checks each committed value's type here and leaves out values of these kinds.
    return vt == VT_VOID || vt == VT_PTR || vt == VT_UINT_PTR;
}

}  // namespace

HRESULT CModuleConfig::GetSizeMax(ULARGE_INTEGER *size) {
    if (size == nullptr) return E_POINTER;
    // Gives an upper bound: the header plus the SizeMax of each writable parameter. Excluded
    // parameters are counted too, so the bound can exceed what Save writes.
    ULONGLONG total = detail::kImageHeaderSize;
    for (const CBaseParam *param : params_)
        if (!param->IsReadOnly()) total += param->SizeMax();
    size->QuadPart = total;
    return S_OK;
}

HRESULT CModuleConfig::Save(IStream *stream, BOOL clearDirty) {
    if (stream == nullptr) return E_POINTER;
    return vex::ExceptionBarrier([&] {
        struct Selected {
            const CBaseParam *param;
            detail::VariantHolder value;
        };
        std::vector<Selected> selected;
        // The values are gathered first, so the count in the header matches the records that
        // follow. A parameter whose committed value cannot be read is left out.
        for (CBaseParam *param : params_) {
            if (param->IsReadOnly() || IsParamExcluded(param->ParamId())) continue;
            Selected entry{param, {}};
            if (FAILED(param->GetValue(entry.value.get(), TRUE))) continue;
            if (Unsaveable(entry.value->vt)) continue;
            selected.push_back(std::move(entry));
        }

        std::vector<BYTE> image;
        // The header is the format id, the settings version and the record count. Each record is
        // the parameter id, its value, and a 32-bit visibility flag of 1 or 0.
        detail::AppendGuid(image, ConfigStreamFormatId);
        detail::AppendU32(image, settingsVersion);
        detail::AppendU32(image, static_cast<DWORD>(selected.size()));
        for (const Selected &entry : selected) {
            detail::AppendGuid(image, entry.param->ParamId());
            detail::AppendValue(image, *entry.value.get());
            detail::AppendU32(image, entry.param->IsVisible() ? 1 : 0);
        }

        ULONG written = 0;
        const HRESULT hr = stream->Write(image.data(), static_cast<ULONG>(image.size()), &written);
        if (FAILED(hr)) return hr;
        // A partial write gives STG_E_MEDIUMFULL and leaves dirty_ unchanged.
        if (written != image.size()) return STG_E_MEDIUMFULL;
        if (clearDirty) dirty_ = false;
        return S_OK;
    });
}

HRESULT CModuleConfig::Load(IStream *stream) {
    if (stream == nullptr) return E_POINTER;
    return vex::ExceptionBarrier([&] {
        // The whole image is read before anything changes.
        detail::ImageReader reader(stream);
        GUID formatId{};
        DWORD version = 0;
        if (!reader.ReadHeader(formatId, version) || formatId != ConfigStreamFormatId)
            return E_FAIL;
        std::vector<detail::ParamRecord> records;
        if (!reader.ReadRecords(records)) return E_FAIL;

        const DWORD previous = settingsVersion;
        // The version is set so that CheckSettingsVersion can judge it, and it is restored when
        // refused, so a rejected image changes nothing.
        settingsVersion = version;
        if (FAILED(CheckSettingsVersion())) {
            settingsVersion = previous;
            return E_FAIL;
        }

        for (detail::ParamRecord &record : records) {
            CBaseParam *param = FindParam(record.id);
            // Records whose ids match no parameter are skipped.
            if (param == nullptr) continue;
            // A value the parameter refuses is skipped; the others wait for the commit below.
            if (record.hasValue) param->SetValue(record.value.get(), FALSE);
            // The visibility flag is applied even when the value was refused or absent.
            param->SetVisibleFlag(record.visible);
        }
        // The commit's result is ignored; Load returns S_OK once the image is accepted.
        CommitChanges(nullptr);
        return S_OK;
    });
}

}  // namespace ModuleConfig
