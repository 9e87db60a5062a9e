/*
 * A property page that shows and edits the encoder's parameters through the filter's
 * IModuleConfig. OnConnect takes the configuration, one IParamConfig per parameter in store order
 * and, if offered, IMediaFilter. OnActivate and WM_INITDIALOG fill the controls from the
 * parameters through paramCache_. Check boxes and the quality bar write values with SetPending and
 * mark the page dirty, and OnApplyChanges commits them. Disconnecting or destroying the page
 * discards uncommitted values. Switches that change the frame structure are disabled while the
 * filter is not stopped.
 */
#include "video_encoder_general_properties.h"

#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/variant.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/resources.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "encoder_page_ids.h"

namespace {

using ModuleConfig::IModuleConfig;
using ModuleConfig::IParamConfig;

// The parameters in store order and the check box of each switch (the quality has none).
constexpr GUID kParamIds[kMJPGEncParamCount] = {MJPGEncParam::UseInterlace,
                                                MJPGEncParam::OneFieldOnly,
                                                MJPGEncParam::InvertFieldOrder,
                                                MJPGEncParam::InvertAVI1Order,
                                                MJPGEncParam::EnabledBitrateControl,
                                                MJPGEncParam::StrongBitrateControl,
                                                MJPGEncParam::Quality};
// Indexed like kParamIds up to kQualityIndex, so switch i is shown by kCheckBoxes[i]. WM_COMMAND
// maps a control id back to that index through this table.
constexpr int kCheckBoxes[kQualityIndex] = {IDC_USE_INTERLACE,      IDC_ONE_FIELD_ONLY,
                                            IDC_INVERT_FIELD_ORDER, IDC_INVERT_AVI1_ORDER,
                                            IDC_BITRATE_CONTROL,    IDC_STRONG_BITRATE_CONTROL};
// The switches that change the structure of the frames: locked while the filter streams.
constexpr bool kLockedWhileBusy[kQualityIndex] = {true, true, true, true, false, false};

// The scroll range set at WM_INITDIALOG.
constexpr int kQualityMin = 1, kQualityMax = 100;
// The wait passed to GetState. A filter that does not answer S_OK within it counts as busy.
constexpr DWORD kStateTimeoutMs = 1000;

// Its address is in this module: it finds the module's own file and resources.
const char kThisModule = 0;

}  // namespace

CUnknown *CVideoEncoderGeneralProperties::CreateInstance(IUnknown *outer, HRESULT *hr) {
    *hr = S_OK;
    return new CVideoEncoderGeneralProperties(outer);
}

CVideoEncoderGeneralProperties::CVideoEncoderGeneralProperties(IUnknown *outer)
    : CBasePropertyPage("MJPG Video Encoder Property Page", outer, IDD_ENCODER_PAGE,
                        IDS_PAGE_TITLE) {
    // The dialog and the strings are this module's, whatever the host's resource handle is.
    m_hInstance = vex::ui::ModuleHandleOf(&kThisModule);
}

CVideoEncoderGeneralProperties::~CVideoEncoderGeneralProperties() {
    // A host that lets go of the page without disconnecting still drops the pending values.
    if (config_) config_->DiscardChanges();
    ReleaseInterfaces();
}

// Each pointer is nulled after release, so a second call finds nothing left to release.
void CVideoEncoderGeneralProperties::ReleaseInterfaces() {
    for (IParamConfig *&param : params_) {
        if (param) param->Release();
        param = nullptr;
    }
    if (config_) config_->Release();
    config_ = nullptr;
    if (mediaFilter_) mediaFilter_->Release();
    mediaFilter_ = nullptr;
}

HRESULT CVideoEncoderGeneralProperties::OnConnect(IUnknown *object) {
    if (object == nullptr) return E_POINTER;
    // A second connection replaces the first one.
    if (config_) OnDisconnect();
    IModuleConfig *config = nullptr;
    // The reference from QueryInterface is kept in config_ and released in ReleaseInterfaces.
    HRESULT hr = object->QueryInterface(IModuleConfig::iid, reinterpret_cast<void **>(&config));
    if (FAILED(hr)) return hr;
    if (config == nullptr) return E_NOINTERFACE;
    config_ = config;
    // A parameter the module does not give stays null; its control is disabled at activation.
    for (int i = 0; i < kMJPGEncParamCount; ++i) {
        if (FAILED(config_->GetParamConfig(&kParamIds[i], &params_[static_cast<std::size_t>(i)])))
            params_[static_cast<std::size_t>(i)] = nullptr;
    }
    // Without IMediaFilter the slot is null, and FilterIsBusy then always reports busy.
    if (FAILED(object->QueryInterface(IMediaFilter::iid, reinterpret_cast<void **>(&mediaFilter_))))
        mediaFilter_ = nullptr;
    return S_OK;
}

// Pending values are discarded while config_ is still held. The parameter pointers are released
// first, so ReleaseInterfaces finds them already null.
HRESULT CVideoEncoderGeneralProperties::OnDisconnect() {
    for (IParamConfig *&param : params_) {
        if (param) param->Release();
        param = nullptr;
    }
    if (config_) config_->DiscardChanges();
    ReleaseInterfaces();
    return S_OK;
}

void CVideoEncoderGeneralProperties::ShowModuleLines() {
    // If no version can be read, the name and version lines are left blank. Otherwise each of the
    // two resource strings is formatted with the version numbers.
    const std::vector<int> version = vex::ui::ModuleFileVersion(&kThisModule);
    const HINSTANCE module = m_hInstance;
    const auto line = [&](UINT id) {
        return version.empty() ? std::u16string()
                               : vex::FormatIntegers(vex::ui::LoadStringText(module, id), version);
    };
    SetDlgItemText(m_hwnd, IDC_MODULE_NAME, line(IDS_MODULE_NAME).c_str());
    SetDlgItemText(m_hwnd, IDC_VERSION_TEXT, line(IDS_VERSION_LINE).c_str());
    SetDlgItemText(m_hwnd, IDC_NOTICE_LINE1,
                   vex::ui::LoadStringText(module, IDS_NOTICE_LINE1).c_str());
    SetDlgItemText(m_hwnd, IDC_NOTICE_LINE2,
                   vex::ui::LoadStringText(module, IDS_NOTICE_LINE2).c_str());
}

// The filter counts as stopped only when GetState returns S_OK within the timeout and reports
// State_Stopped. The state starts as State_Running, so a failed call also counts as busy.
bool CVideoEncoderGeneralProperties::FilterIsBusy() {
    if (mediaFilter_ == nullptr) return true;
    FILTER_STATE state = State_Running;
    return mediaFilter_->GetState(kStateTimeoutMs, &state) != S_OK || state != State_Stopped;
}

// Reads the value with GetValue(…, FALSE) and converts it in place to VT_I4. A missing parameter,
// or a failed read or conversion, returns fallback.
int CVideoEncoderGeneralProperties::WorkingValue(int index, int fallback) {
    IParamConfig *param = params_[static_cast<std::size_t>(index)];
    if (param == nullptr) return fallback;
    VARIANT value;
    VariantInit(&value);
    int result = fallback;
    if (SUCCEEDED(param->GetValue(&value, FALSE)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        result = static_cast<int>(value.lVal);
    VariantClear(&value);
    return result;
}

// Writes the value as VT_INT. A missing parameter is skipped silently.
void CVideoEncoderGeneralProperties::SetPending(int index, int value) {
    IParamConfig *param = params_[static_cast<std::size_t>(index)];
    if (param == nullptr) return;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = value;
    param->SetValue(&v, FALSE);  // a refused value leaves the pending one as it was
    VariantClear(&v);
}

// A cache entry keeps its previous value when its parameter cannot be read. A check box is enabled
// only when its parameter exists and, for the structural switches, the filter is stopped.
HRESULT CVideoEncoderGeneralProperties::OnActivate() {
    ShowModuleLines();
    filterBusy_ = FilterIsBusy();
    for (int i = 0; i < kMJPGEncParamCount; ++i)
        paramCache_[static_cast<std::size_t>(i)] =
            WorkingValue(i, paramCache_[static_cast<std::size_t>(i)]);
    for (int i = 0; i < kQualityIndex; ++i) {
        const auto at = static_cast<std::size_t>(i);
        CheckDlgButton(m_hwnd, kCheckBoxes[i], paramCache_[at] != 0 ? BST_CHECKED : BST_UNCHECKED);
        const bool enabled = params_[at] != nullptr && !(kLockedWhileBusy[i] && filterBusy_);
        EnableWindow(GetDlgItem(m_hwnd, kCheckBoxes[i]), enabled ? TRUE : FALSE);
    }
    // The quality bar depends only on its parameter existing. It is not locked while the filter
    // streams.
    EnableWindow(GetDlgItem(m_hwnd, IDC_QUALITY), params_[kQualityIndex] != nullptr);
    return S_OK;
}

// With no configuration there is nothing to commit, and the page is just marked clean. A failed
// commit without a reason keeps the page dirty. A failed commit with a reason clears the dirty
// flag, and the failure code is still returned.
HRESULT CVideoEncoderGeneralProperties::OnApplyChanges() {
    if (config_ == nullptr) {
        m_bDirty = FALSE;
        return S_OK;
    }
    VARIANT reason;
    VariantInit(&reason);
    const HRESULT hr = config_->CommitChanges(&reason);
    if (FAILED(hr) && reason.vt == VT_EMPTY) return hr;  // stays dirty, values stay pending
    VariantClear(&reason);
    m_bDirty = FALSE;
    return hr;
}

void CVideoEncoderGeneralProperties::ShowQuality(int value) {
    SetDlgItemText(m_hwnd, IDC_QUALITY_TEXT,
                   vex::FormatIntegers(u"Default Quality: %02d", std::span(&value, 1)).c_str());
}

// A message that leaves the box in its cached state writes nothing and does not dirty the page.
void CVideoEncoderGeneralProperties::OnCheckBox(int index, int controlId) {
    const auto at = static_cast<std::size_t>(index);
    const int checked = IsDlgButtonChecked(m_hwnd, controlId) == BST_CHECKED ? 1 : 0;
    if (checked == paramCache_[at]) return;
    paramCache_[at] = checked;
    SetPending(index, checked);
    SetDirty();
}

// Starts from the bar's current position. Line steps move it by 1 and page steps by 5, and thumb
// messages take the dragged position. Other codes keep the position but still write it as pending
// and dirty the page. Example: at 98, SB_PAGERIGHT gives 103, which is clamped to 100.
void CVideoEncoderGeneralProperties::OnQualityScroll(WORD code, short position) {
    const HWND bar = GetDlgItem(m_hwnd, IDC_QUALITY);
    int value = GetScrollPos(bar, SB_CTL);
    switch (code) {
        case SB_LINELEFT:
            value -= 1;
            break;
        case SB_LINERIGHT:
            value += 1;
            break;
        case SB_PAGELEFT:
            value -= 5;
            break;
        case SB_PAGERIGHT:
            value += 5;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            value = position;
            break;
        default:
            break;
    }
    value = std::clamp(value, 0, kQualityMax);
    paramCache_[kQualityIndex] = value;
    SetPending(kQualityIndex, value);
    SetScrollPos(bar, SB_CTL, value, TRUE);
    ShowQuality(value);
    SetDirty();
}

INT_PTR CVideoEncoderGeneralProperties::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                                         LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // m_hwnd is set by the base before this message reaches the page.
            const HWND bar = GetDlgItem(window, IDC_QUALITY);
            SetScrollRange(bar, SB_CTL, kQualityMin, kQualityMax, FALSE);
            // Shows the parameter's value, or the cached one if it cannot be read, and caches it
            // as the starting point for later scroll steps.
            const int quality = WorkingValue(kQualityIndex, paramCache_[kQualityIndex]);
            paramCache_[kQualityIndex] = quality;
            SetScrollPos(bar, SB_CTL, quality, TRUE);
            ShowQuality(quality);
            return TRUE;
        }
        case WM_COMMAND: {
            // A check box id is handled through its table index. Any other command returns FALSE
            // and is left to default handling.
            const int id = LOWORD(static_cast<DWORD_PTR>(wParam));
            for (int i = 0; i < kQualityIndex; ++i) {
                if (kCheckBoxes[i] != id) continue;
                OnCheckBox(i, id);
                return TRUE;
            }
            return FALSE;
        }
        case WM_HSCROLL: {
            const auto bar = reinterpret_cast<HWND>(lParam);
            // Only scroll messages from the quality bar are handled here.
            if (bar == nullptr || bar != GetDlgItem(window, IDC_QUALITY)) return FALSE;
            OnQualityScroll(LOWORD(static_cast<DWORD_PTR>(wParam)),
                            static_cast<short>(HIWORD(static_cast<DWORD_PTR>(wParam))));
            return TRUE;
        }
        default:
            return FALSE;
    }
}
