/*
 * Gives the encoder tests their fixtures. A static object points the registry at a fresh temporary
 * folder before any test runs, and ClearEncoderSettings deletes the vendor's whole settings tree
 * under HKEY_CURRENT_USER. MakeVideoType builds an input media type from a shape, and the
 * remaining functions create the filter and set or read its committed parameters through
 * IModuleConfig.
 */
#include "encoder_test_support.h"

#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <cstdlib>
#include <memory>

#include "encoder_names.h"
#include "mjpg_video_encoder.h"

namespace vex::mjpgfilter::test {
namespace {

// Set before any test runs; the folder goes when the program ends.
struct PrivateRegistry {
    // The variable is set during static initialization, before main and so before any test opens
    // the registry; the 1 overwrites any value set from outside.
    PrivateRegistry() { ::setenv("VEX_REGISTRY_DIR", folder.path().string().c_str(), 1); }
    vex::testing::TempFolder folder;
};
const PrivateRegistry g_registry;

}  // namespace

void ClearEncoderSettings() {
    // Removing the vendor key takes every program's key and the default key at once. The result is
    // ignored, so a tree that is already gone is no error.
    RegDeleteTree(HKEY_CURRENT_USER, (u"Software\\" + std::u16string(kVendorWord)).c_str());
}

CMediaType MakeVideoType(const VideoTypeShape &shape) {
    CMediaType type(MEDIATYPE_Video, shape.subtype);
    const LONG height = shape.height < 0 ? -shape.height : shape.height;
    // Without an image size the size is width x |height| x whole bytes per pixel, with no line
    // padding: 720x480 at 16 bits gives 720*480*2 = 691200, and 12 bits rounds up to 2 bytes.
    const DWORD size = shape.imageSize != 0
                           ? shape.imageSize
                           : static_cast<DWORD>(shape.width * height * ((shape.bitCount + 7) / 8));
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = shape.width;
    bih.biHeight = shape.height;
    bih.biPlanes = 1;
    bih.biBitCount = shape.bitCount;
    bih.biSizeImage = size;
    const RECT rect{0, 0, shape.width, height};
    if (shape.videoInfo2) {
        type.SetFormatType(FORMAT_VideoInfo2);
        auto *vih =
            reinterpret_cast<VIDEOINFOHEADER2 *>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        vih->rcSource = vih->rcTarget = rect;
        vih->AvgTimePerFrame = shape.frameTime;
        vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_FieldPatBothRegular |
                                AMINTERLACE_DisplayModeBobOrWeave;
        vih->bmiHeader = bih;
    } else {
        type.SetFormatType(FORMAT_VideoInfo);
        auto *vih =
            reinterpret_cast<VIDEOINFOHEADER *>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        vih->rcSource = vih->rcTarget = rect;
        vih->AvgTimePerFrame = shape.frameTime;
        vih->bmiHeader = bih;
    }
    type.SetSampleSize(size);
    return type;
}

vex::ComPtr<IBaseFilter> NewEncoder() {
    return vex::ComPtr<IBaseFilter>(new CMJPGVideoEncoder(nullptr));
}

vex::ComPtr<ModuleConfig::IModuleConfig> ConfigOf(IBaseFilter *filter) {
    vex::ComPtr<ModuleConfig::IModuleConfig> config;
    // The QueryInterface result is ignored, so a filter without the interface gives an empty
    // pointer.
    filter->QueryInterface(ModuleConfig::IModuleConfig::iid, config.ReleaseAndGetVoidAddress());
    return config;
}

HRESULT CommitParams(ModuleConfig::IModuleConfig *config,
                     const std::vector<std::pair<GUID, int>> &values) {
    for (const auto &[id, value] : values) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_INT;
        v.intVal = value;
        const HRESULT hr = config->SetValue(&id, &v);
        // A failed SetValue returns before CommitChanges is called.
        if (FAILED(hr)) return hr;
    }
    return config->CommitChanges(nullptr);
}

int CommittedValue(ModuleConfig::IModuleConfig *config, const GUID &id) {
    VARIANT v;
    VariantInit(&v);
    config->GetValue(&id, &v);
    return v.intVal;
}

}  // namespace vex::mjpgfilter::test
