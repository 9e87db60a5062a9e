// The main dialog of VexUtil (dialog 102): pick a capture device and switch the sample width of
// its audio output between 16 and 24 bits (property 19 of the driver's property set).
//
// The device table is filled once when the dialog starts and emptied when it is destroyed;
// devices added or removed meanwhile are not noticed. The combo item at position n stands for
// table entry n, the device "Vexmora Capture n".
#pragma once

#include <platform/com/unknown.h>
#include <platform/media/device_interfaces.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/resources.h>

#include <array>

class CVexUtilDlg : public CDialog {
public:
    static constexpr int kMaxDevices = 10;

    explicit CVexUtilDlg(CWnd *parent = nullptr);
    ~CVexUtilDlg() override;

    int DeviceCount() const { return deviceCount_; }

protected:
    void DoDataExchange(CDataExchange *dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowWindow(WPARAM wParam, LPARAM lParam);
    LRESULT OnQueryDragIcon(WPARAM wParam, LPARAM lParam);
    LRESULT OnRightButtonUp(WPARAM wParam, LPARAM lParam);

    void AddAboutCommand();
    void EnumerateDevices();
    void FillDeviceList();
    // Reads property 19 of the selected device and checks the matching radio; on any failure
    // the radios keep their state.
    void RefreshWidth();
    // Writes property 19 (1 = 16 bits, 0 = 24 bits) to the selected device; the result is not
    // reported, the radio shows the user's click.
    void WriteWidth(DWORD word);
    // The property interface of the selected device, null when the selection is none or
    // outside the table, or the filter has no such interface.
    vex::ComPtr<IKsPropertySet> SelectedProperties();
    void ReleaseDevices();

    CComboBox comboDevice_;
    HICON icon_ = nullptr;
    std::u16string aboutText_;  // the about command's menu text, empty when none
    std::array<vex::ComPtr<IBaseFilter>, kMaxDevices> devices_{};
    int deviceCount_ = 0;
};
