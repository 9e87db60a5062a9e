// CCodecPropertyPage: the property page of an encoder, made from the filter's IModuleConfig.
// Each visible parameter gets a row: its name, and a list of its named values or an edit for a
// number (with arrows when its range is short). Apply checks every row, sets the values and
// commits them together; a refusal is shown and the page keeps what the user entered. The
// module's name and version are at the top.
#pragma once

#include <module_config/interfaces.h>
#include <platform/media/interfaces.h>
#include <platform/media/property_page_base.h>

#include <string>
#include <vector>

namespace vex::codecs {

class CCodecPropertyPage final : public CBasePropertyPage {
public:
    // One page class per encoder; they differ in the name line only.
    static CUnknown *CreateMpeg2(IUnknown *outer, HRESULT *hr);
    static CUnknown *CreateH264(IUnknown *outer, HRESULT *hr);
    static CUnknown *CreateLayerII(IUnknown *outer, HRESULT *hr);
    static CUnknown *CreateAac(IUnknown *outer, HRESULT *hr);

    CCodecPropertyPage(IUnknown *outer, UINT nameId);
    ~CCodecPropertyPage() override;

    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Row {
        ModuleConfig::IParamConfig *param = nullptr;
        std::u16string name;
        bool readOnly = false;
        bool hasRange = false;
        int minimum = 0, maximum = 0;
        std::vector<int> values;  // the named values, in list order; empty for a number
    };

    void ReleaseInterfaces();
    void ShowModuleLines();
    bool FilterIsBusy();
    // Fills the rows' controls from the parameters' working values.
    void ShowValues();
    // The value a row's control holds; false (and the user told) when it holds none.
    bool ReadRow(std::size_t index, int *value);
    void StepNumber(std::size_t index, int delta);
    void Warn(const std::u16string &text);
    std::u16string Text(UINT id) const;

    UINT nameId_;
    ModuleConfig::IModuleConfig *config_ = nullptr;
    IMediaFilter *mediaFilter_ = nullptr;
    IBaseFilter *filter_ = nullptr;
    std::vector<Row> rows_;
    bool loading_ = false;  // the page is filling its controls: no user change
};

}  // namespace vex::codecs
