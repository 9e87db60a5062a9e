// The module pl_enc_mjpg_ds: its creatable classes (the encoder filter and its property page),
// their class factory and registration, and the four standard entry points.
#include <module_config/base_param.h>
#include <platform/com/runtime.h>
#include <platform/media/device_enum.h>
#include <platform/media/module_server.h>

#include "encoder_names.h"
#include "mjpg_video_encoder.h"
#include "video_encoder_general_properties.h"

namespace {

using vex::mjpgfilter::EncoderFilterName;
using vex::mjpgfilter::EncoderPageName;

const REGPINTYPES kVideoAnyType{&MEDIATYPE_Video, &GUID_NULL};

const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1,
     &kVideoAnyType},
    {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1,
     &kVideoAnyType},
};

// The name pointer stays the same; its text is formatted while the module loads.
const AMOVIESETUP_FILTER kEncoderSetup{
    &CLSID_MJPGVideoEncoder, EncoderFilterName(), MERIT_DO_NOT_USE, 2, kPins, GUID_NULL};

// Registers (or removes) the filter in the video compressor category, under its friendly name.
HRESULT RegisterAsCompressor(bool doRegister) {
    const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HRESULT hr;
    {
        vex::ComPtr<IFilterMapper2> mapper;
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress());
        if (SUCCEEDED(hr) && doRegister) {
            REGFILTER2 data{};
            data.dwVersion = 1;
            data.dwMerit = kEncoderSetup.dwMerit;
            data.cPins = kEncoderSetup.nPins;
            data.rgPins = kEncoderSetup.lpPin;
            hr = mapper->RegisterFilter(CLSID_MJPGVideoEncoder, EncoderFilterName(), nullptr,
                                        &CLSID_VideoCompressorCategory, EncoderFilterName(), &data);
        } else if (SUCCEEDED(hr)) {
            hr = mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, EncoderFilterName(),
                                          CLSID_MJPGVideoEncoder);
        }
    }
    if (initialised) CoUninitialize();
    return hr;
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {EncoderFilterName(), &CLSID_MJPGVideoEncoder, CMJPGVideoEncoder::CreateInstance, nullptr,
     &kEncoderSetup},
    {EncoderPageName(), &CLSID_VideoEncoderGeneralProperties,
     CVideoEncoderGeneralProperties::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = 2;

extern "C" VEX_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void **object) {
    return vex::media::ModuleGetClassObject(clsid, riid, object);
}

// Parameters count as live objects too: a client may keep one after its filter has gone.
extern "C" VEX_MODULE_EXPORT HRESULT DllCanUnloadNow() {
    if (ModuleConfig::LiveParamCount() != 0) return S_FALSE;
    return vex::media::ModuleCanUnloadNow();
}

// The class keys and the filter in the DirectShow filter category, then the filter once more
// among the video compressors.
extern "C" VEX_MODULE_EXPORT HRESULT DllRegisterServer() {
    const HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (FAILED(hr)) return hr;
    return RegisterAsCompressor(true);
}

// Absent entries count as removed, except the video compressor entry, whose removal reports
// what the filter mapper says.
extern "C" VEX_MODULE_EXPORT HRESULT DllUnregisterServer() {
    const HRESULT hr = AMovieDllRegisterServer2(FALSE);
    if (FAILED(hr)) return hr;
    return RegisterAsCompressor(false);
}
