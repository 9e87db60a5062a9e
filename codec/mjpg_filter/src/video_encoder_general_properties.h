// CVideoEncoderGeneralProperties: the encoder's property page. Six check boxes for the switches
// and a scroll bar for the quality, set on the filter's parameters as pending values and
// committed on Apply; the module's name and version at the top.
#pragma once

#include <module_config/interfaces.h>
#include <module_config/mjpg_enc_filter_config.h>
#include <platform/media/interfaces.h>
#include <platform/media/property_page_base.h>

#include <array>

class CVideoEncoderGeneralProperties final : public CBasePropertyPage {
public:
    static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);

    explicit CVideoEncoderGeneralProperties(IUnknown *outer);
    ~CVideoEncoderGeneralProperties() override;

    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ReleaseInterfaces();
    void ShowModuleLines();
    bool FilterIsBusy();
    // The working value of a parameter, or `fallback` when it cannot be read.
    int WorkingValue(int index, int fallback);
    // Sets the pending value (no commit); the parameter may refuse it.
    void SetPending(int index, int value);
    void OnCheckBox(int index, int controlId);
    void OnQualityScroll(WORD code, short position);
    void ShowQuality(int value);

    ModuleConfig::IModuleConfig *config_ = nullptr;
    IMediaFilter *mediaFilter_ = nullptr;
    std::array<ModuleConfig::IParamConfig *, kMJPGEncParamCount> params_{};
    bool filterBusy_ = false;
    std::array<int, kMJPGEncParamCount> paramCache_{0, 0, 0, 0, 0, 0, 75};
};
