/*
 * Builds an encoder's page from its IModuleConfig and writes the user's values back. OnConnect
 * collects one Row per visible parameter, holding a reference to its IParamConfig, plus optional
 * IMediaFilter and IBaseFilter pointers. OnActivate shows or hides the dialog's fixed row controls
 * and fills them, OnReceiveMessage marks the page dirty or steps numbers, and OnApplyChanges
 * validates, stages and commits. A row's index in rows_ is also the offset of its control ids from
 * each IDC_PARAM_* base, so rows_ never grows past PAGE_PARAM_ROWS. OnDisconnect and the
 * destructor discard anything pending and drop every reference.
 */
#include "pages/codec_property_page.h"

#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/variant.h>
#include <platform/media/errors.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>

#include <algorithm>
#include <cstdio>
#include <span>

#include "pages/page_resource_ids.h"

namespace vex::codecs {

namespace {

using ModuleConfig::IModuleConfig;
using ModuleConfig::IParamConfig;

// How long GetState may wait; a filter still changing state after this counts as busy.
constexpr DWORD kStateTimeoutMs = 1000;
// A range this short gets arrows beside its edit; bit rates are typed.
constexpr long long kLongestSpinRange = 10'000;

// Control id of a row's control: RowId(IDC_PARAM_EDIT, 2) is 1302.
int RowId(int base, std::size_t index) {
    return base + static_cast<int>(index);
}

// The 16-byte buffer holds "0x", eight hex digits and the terminator. The characters are ASCII, so
// widening them one by one to UTF-16 is exact.
std::u16string Hex(HRESULT hr) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(hr));
    std::u16string out;
    for (const char *c = digits; *c; ++c) out += static_cast<char16_t>(*c);
    return out;
}

// Its address is in this module: it finds the module's own file and resources.
const char kThisModule = 0;

bool ToInt(VARIANT *value, int *out) {
    // Converts in place, so the variant then holds a 32-bit integer and the caller's VariantClear
    // still frees it; a value with no such form fails.
    if (FAILED(VariantChangeType(value, value, 0, VT_I4))) return false;
    *out = static_cast<int>(value->lVal);
    return true;
}

// The working value of a parameter (what a pending change left), if it can be read.
bool WorkingValue(IParamConfig *param, int *out) {
    VARIANT value;
    VariantInit(&value);
    // Fails when either the read or the conversion fails; the variant is cleared in both cases.
    const bool read = SUCCEEDED(param->GetValue(&value, FALSE)) && ToInt(&value, out);
    VariantClear(&value);
    return read;
}

// True as soon as any output pin has a peer. Each pin and peer is released as soon as it has been
// examined, and the loop stops at the first connected output.
bool OutputConnected(IBaseFilter *filter) {
    vex::ComPtr<IEnumPins> pins;
    if (filter == nullptr || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins)
        return false;
    bool connected = false;
    IPin *pin = nullptr;
    while (!connected && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        IPin *peer = nullptr;
        // ConnectedTo fails on an unconnected pin and leaves peer null, so the null check and the
        // release below cover both outcomes.
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
            connected = true;
        }
        if (peer) peer->Release();
        pin->Release();
    }
    return connected;
}

}  // namespace

// Each factory reports success; the four differ only in the string id of the name line.
CUnknown *CCodecPropertyPage::CreateMpeg2(IUnknown *outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CCodecPropertyPage(outer, IDS_NAME_MPEG2);
}
CUnknown *CCodecPropertyPage::CreateH264(IUnknown *outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CCodecPropertyPage(outer, IDS_NAME_H264);
}
CUnknown *CCodecPropertyPage::CreateLayerII(IUnknown *outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CCodecPropertyPage(outer, IDS_NAME_LAYER2);
}
CUnknown *CCodecPropertyPage::CreateAac(IUnknown *outer, HRESULT *hr) {
    if (hr) *hr = S_OK;
    return new CCodecPropertyPage(outer, IDS_NAME_AAC);
}

CCodecPropertyPage::CCodecPropertyPage(IUnknown *outer, UINT nameId)
    : CBasePropertyPage("Codec Property Page", outer, IDD_CODEC_PAGE, IDS_PAGE_TITLE),
      nameId_(nameId) {
    // The dialog and the strings are this module's, whatever the host's resource handle is.
    m_hInstance = vex::ui::ModuleHandleOf(&kThisModule);
}

CCodecPropertyPage::~CCodecPropertyPage() {
    // A host that lets go of the page without disconnecting leaves nothing pending either.
    if (config_) config_->DiscardChanges();
    ReleaseInterfaces();
}

// Clears each pointer after releasing it, so the second call (OnDisconnect, then the destructor)
// releases nothing twice.
void CCodecPropertyPage::ReleaseInterfaces() {
    for (Row &row : rows_)
        if (row.param) row.param->Release();
    rows_.clear();
    if (config_) config_->Release();
    config_ = nullptr;
    if (mediaFilter_) mediaFilter_->Release();
    mediaFilter_ = nullptr;
    if (filter_) filter_->Release();
    filter_ = nullptr;
}

HRESULT CCodecPropertyPage::OnConnect(IUnknown *object) {
    if (object == nullptr) return E_POINTER;
    if (config_) OnDisconnect();  // a second object replaces the first
    IModuleConfig *config = nullptr;
    const HRESULT hr =
        object->QueryInterface(IModuleConfig::iid, reinterpret_cast<void **>(&config));
    if (FAILED(hr)) return hr;
    // A success that still hands back no pointer is treated as a missing interface.
    if (config == nullptr) return E_NOINTERFACE;
    config_ = config;

    LONG count = 0;
    // This first call, with a null array, only asks for the count; the second fills the ids. If
    // the second call fails, the page has no rows rather than a half-read list.
    config_->EnumParams(&count, nullptr);
    std::vector<GUID> ids(static_cast<std::size_t>(std::max<LONG>(count, 0)));
    if (count > 0 && FAILED(config_->EnumParams(&count, ids.data()))) count = 0;
    // The vector is cut to the count the second call reported, and a negative count leaves it
    // empty.
    ids.resize(static_cast<std::size_t>(std::max<LONG>(count, 0)));
    for (const GUID &id : ids) {
        // The dialog has only PAGE_PARAM_ROWS sets of controls, so visible parameters after the
        // twelfth are never shown.
        if (rows_.size() == PAGE_PARAM_ROWS) break;
        IParamConfig *param = nullptr;
        if (FAILED(config_->GetParamConfig(&id, &param)) || param == nullptr) continue;
        // If a getter fails, its default holds: the parameter is visible and writable.
        BOOL visible = TRUE, readOnly = FALSE;
        param->GetVisible(&visible);
        // A hidden parameter is released at once; only kept rows hold a reference, which
        // ReleaseInterfaces gives back.
        if (!visible) {
            param->Release();
            continue;
        }
        param->GetReadOnly(&readOnly);
        Row row;
        row.param = param;
        row.readOnly = readOnly != FALSE;
        BSTR name = nullptr;
        if (SUCCEEDED(param->GetName(&name)) && name) row.name = name;
        SysFreeString(name);

        VARIANT minimum, maximum, step;
        VariantInit(&minimum);
        VariantInit(&maximum);
        VariantInit(&step);
        // A range counts only when both ends convert to integers; without one, a typed value is
        // checked only for being a number.
        row.hasRange = SUCCEEDED(param->GetRange(&minimum, &maximum, &step)) &&
                       ToInt(&minimum, &row.minimum) && ToInt(&maximum, &row.maximum);
        VariantClear(&minimum);
        VariantClear(&maximum);
        VariantClear(&step);
        rows_.push_back(std::move(row));
    }
    // Both are optional: without IMediaFilter the page never shows the filter as busy, and without
    // IBaseFilter no output is found connected.
    if (FAILED(object->QueryInterface(IMediaFilter::iid, reinterpret_cast<void **>(&mediaFilter_))))
        mediaFilter_ = nullptr;
    if (FAILED(object->QueryInterface(IBaseFilter::iid, reinterpret_cast<void **>(&filter_))))
        filter_ = nullptr;
    return S_OK;
}

HRESULT CCodecPropertyPage::OnDisconnect() {
    if (config_) config_->DiscardChanges();
    ReleaseInterfaces();
    return S_OK;
}

std::u16string CCodecPropertyPage::Text(UINT id) const {
    return vex::ui::LoadStringText(m_hInstance, id);
}

void CCodecPropertyPage::ShowModuleLines() {
    const std::vector<int> version = vex::ui::ModuleFileVersion(&kThisModule);
    const auto line = [&](UINT id) {
        // Without a file version, both the name line and the version line are blank; otherwise the
        // version parts fill the string's %d fields in order.
        return version.empty() ? std::u16string() : vex::FormatIntegers(Text(id), version);
    };
    SetDlgItemText(m_hwnd, IDC_MODULE_NAME, line(nameId_).c_str());
    SetDlgItemText(m_hwnd, IDC_VERSION_TEXT, line(IDS_VERSION_LINE).c_str());
    SetDlgItemText(m_hwnd, IDC_NOTICE_LINE1, Text(IDS_NOTICE_LINE1).c_str());
    SetDlgItemText(m_hwnd, IDC_NOTICE_LINE2, Text(IDS_NOTICE_LINE2).c_str());
}

// The encoders take changes only while stopped with their output unconnected.
bool CCodecPropertyPage::FilterIsBusy() {
    // GetState answering anything but S_OK, such as VFW_S_STATE_INTERMEDIATE during a transition,
    // counts as busy, as does any state other than stopped.
    if (mediaFilter_ == nullptr) return false;
    FILTER_STATE state = State_Running;
    if (mediaFilter_->GetState(kStateTimeoutMs, &state) != S_OK || state != State_Stopped)
        return true;
    return OutputConnected(filter_);
}

HRESULT CCodecPropertyPage::OnActivate() {
    ShowModuleLines();
    // Set while the controls are filled, so the EN_CHANGE and CBN_SELCHANGE they raise do not mark
    // the page dirty.
    loading_ = true;
    for (std::size_t i = 0; i < PAGE_PARAM_ROWS; ++i) {
        const HWND label = GetDlgItem(m_hwnd, RowId(IDC_PARAM_LABEL, i));
        const HWND list = GetDlgItem(m_hwnd, RowId(IDC_PARAM_LIST, i));
        const HWND edit = GetDlgItem(m_hwnd, RowId(IDC_PARAM_EDIT, i));
        const HWND spin = GetDlgItem(m_hwnd, RowId(IDC_PARAM_SPIN, i));
        // Rows past the connected parameters hide all four of their controls, so exactly
        // rows_.size() rows are visible.
        if (i >= rows_.size()) {
            for (HWND control : {label, list, edit, spin}) ShowWindow(control, SW_HIDE);
            continue;
        }
        Row &row = rows_[i];
        SetWindowText(label, row.name.c_str());
        ShowWindow(label, SW_SHOW);
        // A parameter with named values gets the list, in the parameter's order.
        row.values.clear();
        LONG count = 0;
        // The list is used only when this sizing call answers S_FALSE with a positive count. Any
        // other answer makes the row a number.
        if (row.param->GetValidValues(&count, nullptr, nullptr) == S_FALSE && count > 0) {
            std::vector<VARIANT> values(static_cast<std::size_t>(count));
            std::vector<BSTR> labels(static_cast<std::size_t>(count), nullptr);
            for (VARIANT &v : values) VariantInit(&v);
            if (SUCCEEDED(row.param->GetValidValues(&count, values.data(), labels.data()))) {
                SendMessage(list, CB_RESETCONTENT, 0, 0);
                for (LONG n = 0; n < count; ++n) {
                    const auto at = static_cast<std::size_t>(n);
                    int value = 0;
                    // A value with no integer form is skipped together with its label, so
                    // row.values and the list's entries keep the same indexes.
                    if (!ToInt(&values[at], &value)) continue;
                    row.values.push_back(value);
                    SendMessage(list, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(labels[at] ? labels[at] : u""));
                }
            }
            for (VARIANT &v : values) VariantClear(&v);
            for (BSTR text : labels) SysFreeString(text);
        }
        const bool named = !row.values.empty();
        // The width is computed in long long, so a range such as INT_MIN..INT_MAX cannot overflow;
        // it then gets no arrows.
        const bool arrows = !named && row.hasRange &&
                            static_cast<long long>(row.maximum) - row.minimum <= kLongestSpinRange;
        ShowWindow(list, named ? SW_SHOW : SW_HIDE);
        ShowWindow(edit, named ? SW_HIDE : SW_SHOW);
        ShowWindow(spin, arrows ? SW_SHOW : SW_HIDE);
        if (arrows)
            SendMessage(spin, UDM_SETRANGE32, static_cast<WPARAM>(row.minimum), row.maximum);
        // Twelve characters hold any int with its sign; -2147483648 has eleven.
        if (!named) SendMessage(edit, EM_LIMITTEXT, 12, 0);
        // A read-only row still shows its value but cannot be edited, and OnApplyChanges skips it.
        for (HWND control : {list, edit, spin}) EnableWindow(control, row.readOnly ? FALSE : TRUE);
    }
    ShowValues();
    loading_ = false;

    // The note is only a hint shown when the page is activated. Apply still attempts the commit
    // and reports the filter's refusal.
    const bool busy = FilterIsBusy();
    SetDlgItemText(m_hwnd, IDC_BUSY_TEXT, busy ? Text(IDS_FILTER_BUSY).c_str() : u"");
    ShowWindow(GetDlgItem(m_hwnd, IDC_BUSY_TEXT), busy ? SW_SHOW : SW_HIDE);
    return S_OK;
}

void CCodecPropertyPage::ShowValues() {
    // Restores the previous flag, so a call inside OnActivate keeps it set while a call after
    // Apply leaves it clear.
    const bool wasLoading = loading_;
    loading_ = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row &row = rows_[i];
        int value = 0;
        const bool read = WorkingValue(row.param, &value);
        if (!row.values.empty()) {
            const auto found = std::find(row.values.begin(), row.values.end(), value);
            const WPARAM index = read && found != row.values.end()
                                     ? static_cast<WPARAM>(found - row.values.begin())
                                     : static_cast<WPARAM>(-1);
            SendDlgItemMessage(m_hwnd, RowId(IDC_PARAM_LIST, i), CB_SETCURSEL, index, 0);
        } else {
            // Cleared first so that an unreadable value leaves the edit empty rather than holding
            // the previous text.
            SetDlgItemText(m_hwnd, RowId(IDC_PARAM_EDIT, i), u"");
            if (read)
                SetDlgItemInt(m_hwnd, RowId(IDC_PARAM_EDIT, i), static_cast<UINT>(value), TRUE);
            // An unreadable value puts the arrows at 0; StepNumber reads the edit anyway, not this
            // position.
            SendDlgItemMessage(m_hwnd, RowId(IDC_PARAM_SPIN, i), UDM_SETPOS32, 0, value);
        }
    }
    loading_ = wasLoading;
}

void CCodecPropertyPage::Warn(const std::u16string &text) {
    MessageBox(m_hwnd, text.c_str(), Text(nameId_).c_str(), MB_OK | MB_ICONWARNING);
}

bool CCodecPropertyPage::ReadRow(std::size_t index, int *value) {
    const Row &row = rows_[index];
    if (!row.values.empty()) {
        const LRESULT selected =
            SendDlgItemMessage(m_hwnd, RowId(IDC_PARAM_LIST, index), CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected; an index past row.values is
        // refused as well.
        if (selected < 0 || static_cast<std::size_t>(selected) >= row.values.size()) {
            Warn(row.name + u": " + Text(IDS_NO_CHOICE));
            SetFocus(GetDlgItem(m_hwnd, RowId(IDC_PARAM_LIST, index)));
            return false;
        }
        *value = row.values[static_cast<std::size_t>(selected)];
        return true;
    }
    BOOL translated = FALSE;
    // With TRUE, the text is read as a signed number; translated is FALSE for empty text,
    // non-digits, or a number outside the int range.
    const int number =
        static_cast<int>(GetDlgItemInt(m_hwnd, RowId(IDC_PARAM_EDIT, index), &translated, TRUE));
    // Without a range, only the parse is checked, and the message then shows 0 and 0 as its
    // bounds.
    if (!translated || (row.hasRange && (number < row.minimum || number > row.maximum))) {
        const int range[] = {row.minimum, row.maximum};
        Warn(row.name + u": " + vex::FormatIntegers(Text(IDS_NOT_A_NUMBER), range));
        SetFocus(GetDlgItem(m_hwnd, RowId(IDC_PARAM_EDIT, index)));
        return false;
    }
    *value = number;
    return true;
}

// Checks every row first, so that a value the user still has to correct leaves every
// parameter as it was; then sets them all and commits them together.
HRESULT CCodecPropertyPage::OnApplyChanges() {
    // With nothing connected, Apply has nothing to write and succeeds.
    if (config_ == nullptr) return S_OK;
    std::vector<int> values(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A read-only row is skipped here and in the second loop, so its values entry is never
        // used.
        if (rows_[i].readOnly) continue;
        // The first invalid row stops the check before any SetValue runs, and that control is
        // given focus for correction.
        if (!ReadRow(i, &values[i])) return E_INVALIDARG;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].readOnly) continue;
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_INT;
        v.intVal = values[i];
        // Each value is only staged here. A refusal discards the rows already staged, so none of
        // them reaches the filter.
        const HRESULT hr = rows_[i].param->SetValue(&v, FALSE);
        VariantClear(&v);
        if (FAILED(hr)) {
            config_->DiscardChanges();
            Warn(rows_[i].name + u": " + Text(IDS_VALUE_REFUSED));
            return hr;
        }
    }
    VARIANT reason;
    VariantInit(&reason);
    const HRESULT hr = config_->CommitChanges(&reason);
    if (FAILED(hr)) {
        // Nothing stays pending in the filter; the page keeps the values for another Apply.
        config_->DiscardChanges();
        // VFW_E_NOT_STOPPED gets its own message and any other failure the general one. A
        // non-empty reason from the filter is appended, then the code in hex, so E_FAIL ends the
        // text with (0x80004005).
        std::u16string text = hr == VFW_E_NOT_STOPPED ? Text(IDS_NOT_STOPPED) : Text(IDS_REFUSED);
        if (reason.vt == VT_BSTR && reason.bstrVal && reason.bstrVal[0])
            text += u"\n\n" + std::u16string(reason.bstrVal);
        text += u" (" + Hex(hr) + u")";
        VariantClear(&reason);
        Warn(text);
        return hr;
    }
    VariantClear(&reason);
    // Rereads the working values so that the controls show the parameters as the filter now
    // reports them.
    ShowValues();
    return S_OK;
}

void CCodecPropertyPage::StepNumber(std::size_t index, int delta) {
    const Row &row = rows_[index];
    const int id = RowId(IDC_PARAM_EDIT, index);
    BOOL translated = FALSE;
    const int current = static_cast<int>(GetDlgItemInt(m_hwnd, id, &translated, TRUE));
    // Text that is not a number restarts at the minimum (0 without a range). The long long sum
    // lets a step past a range ending at INT_MAX be clamped; for example, with a range of 0..100,
    // 99 plus 5 gives 104, which is clamped to 100.
    long long next = translated ? static_cast<long long>(current) + delta : row.minimum;
    if (row.hasRange) next = std::clamp<long long>(next, row.minimum, row.maximum);
    SetDlgItemInt(m_hwnd, id, static_cast<UINT>(static_cast<int>(next)), TRUE);
    SendDlgItemMessage(m_hwnd, RowId(IDC_PARAM_SPIN, index), UDM_SETPOS32, 0,
                       static_cast<LPARAM>(next));
    SetDirty();
}

INT_PTR CCodecPropertyPage::OnReceiveMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(static_cast<DWORD_PTR>(wParam));
            const WORD code = HIWORD(static_cast<DWORD_PTR>(wParam));
            // Only ids belonging to connected rows count; hidden rows and other dialog controls
            // fall through as unhandled.
            const auto rows = static_cast<int>(rows_.size());
            const bool edited =
                id >= IDC_PARAM_EDIT && id < IDC_PARAM_EDIT + rows && code == EN_CHANGE;
            const bool chosen =
                id >= IDC_PARAM_LIST && id < IDC_PARAM_LIST + rows && code == CBN_SELCHANGE;
            if (!edited && !chosen) return FALSE;
            // Notifications raised while the page fills its own controls are ignored, so opening
            // the page never enables Apply.
            if (!loading_) SetDirty();
            return TRUE;
        }
        case WM_NOTIFY: {
            // The arrows step the number in the edit (whatever was typed there last), rather
            // than a position of their own.
            const auto *header = reinterpret_cast<const NMHDR *>(lParam);
            // The NMHDR of UDN_DELTAPOS begins an NMUPDOWN, which makes the cast below valid.
            if (header == nullptr || header->code != UDN_DELTAPOS) return FALSE;
            const auto id = static_cast<int>(header->idFrom);
            if (id < IDC_PARAM_SPIN || id >= IDC_PARAM_SPIN + static_cast<int>(rows_.size()))
                return FALSE;
            const auto *change = reinterpret_cast<const NMUPDOWN *>(lParam);
            // The row is the id's offset from the spin base; for example, 1403 is row 3.
            StepNumber(static_cast<std::size_t>(id - IDC_PARAM_SPIN), change->iDelta);
            return TRUE;  // the arrows themselves do not move
        }
        default:
            return FALSE;
    }
}

}  // namespace vex::codecs
