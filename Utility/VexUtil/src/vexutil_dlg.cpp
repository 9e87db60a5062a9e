/*
 * Implements the main dialog. At init it looks up capture filters named "Vexmora Capture 0",
 * "Vexmora Capture 1" and so on up to the first missing name, keeps them in devices_, and lists
 * them in the combo. Choosing an item or showing the window reads property 19 of that filter
 * through IKsPropertySet and checks a radio; clicking a radio writes the property. The about box
 * is reached through WM_SYSCOMMAND, which a right-click pop-up menu sends. The table is emptied on
 * destroy and again in the destructor.
 */
#include "vexutil_dlg.h"

#include <app/graph/device_property_set.h>
#include <app/graph/ds_base.h>
#include <platform/media/device_enum.h>
#include <platform/ui/messages.h>
#include <platform/ui/window.h>
#include <platform/ui/window_geometry.h>

#include <QCursor>
#include <QMenu>
#include <QWidget>
#include <string>

#include "about_dlg.h"
#include "vexutil_resource.h"

namespace {

constexpr UINT kWmQueryDragIcon = 0x0037;

std::u16string LoadText(UINT id) {
    char16_t buffer[256]{};
    // The length is clamped at 0, so a missing string gives an empty text rather than a negative
    // size.
    const int length = LoadString(AfxGetResourceHandle(), id, buffer, 256);
    return std::u16string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

// The item text: the string's "%d" replaced by the number.
std::u16string FormatNumber(std::u16string format, int number) {
    // The digits are ASCII, so widening each char gives the same characters. Only the first "%d"
    // is replaced, and a format without one comes back unchanged; "Item %d" with 3 gives "Item 3".
    const std::string digits = std::to_string(number);
    const std::size_t at = format.find(u"%d");
    if (at != std::u16string::npos)
        format.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    return format;
}

// "Vexmora Capture n", the friendly name of card n's capture filter.
std::u16string CaptureName(int index) {
    // Index 0 gives "Vexmora Capture 0": filter names count from 0 while combo items count from 1.
    return u"Vexmora Capture " + FormatNumber(u"%d", index);
}

}  // namespace

CVexUtilDlg::CVexUtilDlg(CWnd *parent) : CDialog(IDD_VEXUTIL_DIALOG, parent) {
    // Messages without a virtual handler are routed to these members by number.
    MapMessage(WM_SYSCOMMAND, &CVexUtilDlg::OnSysCommand);
    MapMessage(WM_SHOWWINDOW, &CVexUtilDlg::OnShowWindow);
    MapMessage(kWmQueryDragIcon, &CVexUtilDlg::OnQueryDragIcon);
    MapMessage(WM_RBUTTONUP, &CVexUtilDlg::OnRightButtonUp);
}

CVexUtilDlg::~CVexUtilDlg() {
    ReleaseDevices();
}

void CVexUtilDlg::DoDataExchange(CDataExchange *dx) {
    CDialog::DoDataExchange(dx);
    // comboDevice_ can be used only after this binding; SelectedProperties checks GetSafeHwnd to
    // cover the time before it.
    DDX_Control(dx, IDC_COMBO_DEVICE, comboDevice_);
}

BOOL CVexUtilDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    AddAboutCommand();
    // The icon is kept for OnQueryDragIcon, and is also set on the Qt widget when the window has
    // one.
    icon_ = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    if (QWidget *widget = vex::ui::WidgetOf(m_hWnd); widget && icon_)
        widget->setWindowIcon(vex::ui::IconOf(icon_));
    // Enumeration must come before FillDeviceList, which relies on deviceCount_.
    EnumerateDevices();
    FillDeviceList();
    return TRUE;
}

// The window layer has no system menu: the about command is offered in a pop-up menu on a
// right click in the dialog, and reaches the dialog as the same WM_SYSCOMMAND.
void CVexUtilDlg::AddAboutCommand() {
    aboutText_ = LoadText(IDS_ABOUTBOX);
}

void CVexUtilDlg::EnumerateDevices() {
    // Releasing first means a repeated call starts again from count 0.
    ReleaseDevices();
    CDSBase lookup;
    // The loop stops at the first missing name. With cards 0 and 2, only card 0 is kept and card 2
    // is never looked for. At most kMaxDevices (10) are kept.
    for (int n = 0; n < kMaxDevices; ++n) {
        const std::u16string name = CaptureName(n);
        IBaseFilter *filter =
            lookup.FindDeviceFilter(CLSID_VideoInputDeviceCategory, FALSE, name.c_str(), 0);
        if (!filter) break;
        // Attach takes over the reference returned by FindDeviceFilter without adding another.
        devices_[static_cast<std::size_t>(n)].Attach(filter);
        // Set after each success, so the count always equals the number of filled entries.
        deviceCount_ = n + 1;
    }
}

void CVexUtilDlg::FillDeviceList() {
    const std::u16string format = LoadText(IDS_DEVICE_ITEM);
    // Items are numbered from 1, so table entry 0 is item 1. With no devices SetCurSel(0) has
    // nothing to select, the selection stays -1, and SelectedProperties rejects it.
    for (int n = 0; n < deviceCount_; ++n)
        comboDevice_.AddString(FormatNumber(format, n + 1).c_str());
    comboDevice_.SetCurSel(0);
}

BOOL CVexUtilDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // For WM_COMMAND the low word of wParam is the control id and the high word is the
    // notification code.
    const auto id = LOWORD(static_cast<DWORD_PTR>(wParam));
    const auto code = HIWORD(static_cast<DWORD_PTR>(wParam));
    if (id == IDC_COMBO_DEVICE && code == CBN_SELCHANGE) {
        RefreshWidth();
        return TRUE;
    }
    if (code == BN_CLICKED && (id == IDC_RADIO_16BIT || id == IDC_RADIO_24BIT)) {
        // 16 bits is written as 1 and 24 bits as 0, the property's encoding.
        WriteWidth(id == IDC_RADIO_16BIT ? 1u : 0u);
        return TRUE;
    }
    // Any other command, such as the OK button, goes to the base class.
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT CVexUtilDlg::OnSysCommand(WPARAM wParam, LPARAM) {
    // The low four bits are masked off. Since IDM_ABOUTBOX is 16, every wParam from 16 to 31
    // counts as the about command; 21 (16 + 5) gives 16 after the mask.
    const auto command = static_cast<UINT>(wParam & 0xFFF0);
    if (command == IDM_ABOUTBOX && wParam <= 31) {
        CAboutDlg about;
        about.DoModal();
        return 0;
    }
    return Default();
}

LRESULT CVexUtilDlg::OnShowWindow(WPARAM, LPARAM) {
    // Default handling runs first. The window is then kept above the others and the radios are set
    // from the selected device, so the first device's width shows on opening.
    const LRESULT result = Default();
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RefreshWidth();
    return result;
}

LRESULT CVexUtilDlg::OnQueryDragIcon(WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>(icon_);
}

LRESULT CVexUtilDlg::OnRightButtonUp(WPARAM, LPARAM) {
    // Without about text or a Qt widget, the click falls through to default handling.
    if (aboutText_.empty() || !vex::ui::WidgetOf(m_hWnd)) return Default();
    QMenu menu;
    QString text = QString::fromUtf16(aboutText_.data(), static_cast<qsizetype>(aboutText_.size()));
    QAction *about = menu.addAction(text);
    bool chosen = false;
    // The flag records the choice, so the about box opens only after exec has returned.
    QObject::connect(about, &QAction::triggered, [&chosen] { chosen = true; });
    menu.exec(QCursor::pos());
    // Sent once the menu is closed: the about box runs its own modal loop.
    if (chosen) SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    return 0;
}

vex::ComPtr<IKsPropertySet> CVexUtilDlg::SelectedProperties() {
    vex::ComPtr<IKsPropertySet> properties;
    // Before the combo has a window there is no selection to read, and the null pointer is
    // returned.
    if (!comboDevice_.GetSafeHwnd()) return properties;
    const int selected = comboDevice_.GetCurSel();
    // A selection of -1 (empty list) or one past the table yields a null pointer.
    if (selected < 0 || selected >= deviceCount_) return properties;
    IBaseFilter *filter = devices_[static_cast<std::size_t>(selected)].Get();
    // A failed QueryInterface leaves properties null, which callers treat as no device.
    if (filter) filter->QueryInterface(IKsPropertySet::iid, properties.ReleaseAndGetVoidAddress());
    return properties;
}

void CVexUtilDlg::RefreshWidth() {
    const vex::ComPtr<IKsPropertySet> properties = SelectedProperties();
    DWORD word = 0;
    // A missing interface or a failed read returns before the radios are touched, so they keep
    // their state.
    if (!properties || !DevicePropertySet::GetAudioSampleWidth(properties.Get(), &word)) return;
    // Word 1 checks 16 bits. Any other word, such as 0, 2 or 0xFFFFFFFF, checks 24 bits.
    CheckRadioButton(IDC_RADIO_16BIT, IDC_RADIO_24BIT,
                     word == 1 ? IDC_RADIO_16BIT : IDC_RADIO_24BIT);
}

void CVexUtilDlg::WriteWidth(DWORD word) {
    const vex::ComPtr<IKsPropertySet> properties = SelectedProperties();
    if (properties)
        DevicePropertySet::SetDword(properties.Get(), DevicePropertySet::kAudioSampleWidth, word);
}

void CVexUtilDlg::ReleaseDevices() {
    // Reset releases each held filter; empty slots stay empty.
    for (auto &device : devices_) device.Reset();
    deviceCount_ = 0;
}

void CVexUtilDlg::OnDestroy() {
    // Releasing here empties the table as soon as the window goes, which DeviceCount then reports
    // as 0. The destructor's later call finds the slots already empty.
    ReleaseDevices();
    CDialog::OnDestroy();
}
