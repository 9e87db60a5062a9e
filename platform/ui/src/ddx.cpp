// Dialog data exchange: members to controls (loading) and back with validation (saving).
#include <platform/base/trace.h>
#include <platform/ui/dialog.h>
#include <platform/ui/win_app.h>

#include <QString>
#include <cmath>
#include <string>

namespace {

const vex::TraceChannel kDdxTrace{"ui.ddx"};

// Reserves the reported length plus one for the terminator, then shrinks to the count
// GetWindowText actually copied; for "abc" the buffer is 4 units and the result is 3, and a text
// that shrank in between just gives a shorter string.
std::u16string TextOf(HWND control) {
    std::u16string text(static_cast<std::size_t>(GetWindowTextLength(control)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowText(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Copies the UTF-16 code units one for one, with no re-encoding.
std::u16string FromQ(const QString &text) {
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

QString ToQ(const std::u16string &text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Tells the user what is wrong (the framework's wording) and fails the exchange.
[[noreturn]] void Refuse(CDataExchange *dx, const QString &message) {
    // The box comes first; Fail then moves the focus to the control last prepared and throws
    // CUserException, so no code after a Refuse call runs and UpdateData returns FALSE.
    AfxMessageBox(FromQ(message).c_str(), MB_ICONEXCLAMATION);
    dx->Fail();
}

// The whole text as a number of type T (blanks around it allowed).
template <class T>
bool Parse(const std::u16string &text, T &value) {
    // Blanks around the number are dropped before parsing, so " 42 " is accepted but "4 2" fails
    // the whole-text parse.
    const QString trimmed = ToQ(text).trimmed();
    bool ok = false;
    if constexpr (std::is_same_v<T, double>) {
        value = trimmed.toDouble(&ok);
        // A result that parsed but is infinite or NaN is refused as well.
        ok = ok && std::isfinite(value);
    } else if constexpr (std::is_same_v<T, UINT>) {
        const qulonglong parsed = trimmed.toULongLong(&ok);
        // The minus test refuses any negative text, "-0" included, whatever toULongLong made of
        // it; "4294967296" parses but exceeds the 32-bit bound and is refused.
        ok = ok && parsed <= 0xFFFFFFFFull && !trimmed.startsWith(QLatin1Char('-'));
        value = static_cast<UINT>(parsed);
    } else {
        // Parsed as 64-bit and then checked against T's own range, so for int "3000000000" parses
        // but is refused.
        const qlonglong parsed = trimmed.toLongLong(&ok);
        ok = ok && parsed >= std::numeric_limits<T>::min() &&
             parsed <= std::numeric_limits<T>::max();
        // The value is stored even when ok is false; callers use it only after a true result.
        value = static_cast<T>(parsed);
    }
    return ok;
}

template <class T>
void ExchangeNumber(CDataExchange *dx, int id, T &value, const char *parseMessage) {
    // The edit-control variant is used so that, on failure, Fail selects the whole text of this
    // control.
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // Parsing goes into a temporary, so on a refused entry the member keeps its old value,
        // because Refuse throws before the assignment.
        T parsed{};
        if (!Parse(TextOf(control), parsed)) Refuse(dx, QString::fromLatin1(parseMessage));
        value = parsed;
    } else {
        QString text;
        if constexpr (std::is_same_v<T, double>) {
            // With 15 significant digits, 0.1 shows as "0.1" and not as its full binary expansion.
            text = QString::number(value, 'g', 15);
        } else {
            text = QString::number(value);
        }
        SetWindowText(control, FromQ(text).c_str());
    }
}

template <class T>
void CheckRange(CDataExchange *dx, T value, T minValue, T maxValue, const char *kind) {
    // Ranges are checked only when saving; loading never refuses.
    if (!dx->m_bSaveAndValidate) return;
    // Both bounds are inclusive: 1 and 10 both pass for the range 1 to 10.
    if (value >= minValue && value <= maxValue) return;
    QString low, high;
    if constexpr (std::is_same_v<T, double>) {
        low = QString::number(minValue, 'g', 15);
        high = QString::number(maxValue, 'g', 15);
    } else {
        low = QString::number(minValue);
        high = QString::number(maxValue);
    }
    // For example, this gives "Please enter an integer between 1 and 10." for DDV_MinMaxInt(dx, 0,
    // 1, 10).
    Refuse(dx, QStringLiteral("Please enter %1 between %2 and %3.")
                   .arg(QString::fromLatin1(kind), low, high));
}

}  // namespace

CDataExchange::CDataExchange(CWnd *dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

HWND CDataExchange::PrepareCtrl(int id) {
    // With no dialog object, the lookup is made with a null dialog; a missing control is only
    // traced, and each DDX_ function then leaves its value untouched.
    HWND control = ::GetDlgItem(m_pDlgWnd ? m_pDlgWnd->m_hWnd : nullptr, id);
    if (!control) {
        kDdxTrace.Write("data exchange: no control with id ", id);
        return nullptr;
    }
    // Remembered for Fail; the edit flag is reset so a button or list that fails validation is
    // focused but never sent EM_SETSEL.
    lastControl_ = control;
    lastIsEdit_ = false;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND control = PrepareCtrl(id);
    lastIsEdit_ = control != nullptr;
    return control;
}

void CDataExchange::Fail() {
    // The control may have been destroyed since it was prepared; if so, no focus change is made,
    // but the exception is still thrown.
    if (lastControl_ && ::IsWindow(lastControl_)) {
        ::SetFocus(lastControl_);
        // EM_SETSEL with 0 and -1 selects the whole text, so the user can retype it at once.
        if (lastIsEdit_) ::SendMessage(lastControl_, EM_SETSEL, 0, -1);
    }
    throw CUserException{};
}

void DDX_Check(CDataExchange *dx, int id, int &value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // BM_GETCHECK is stored as is, so an indeterminate three-state box gives BST_INDETERMINATE
        // rather than 0 or 1.
        value = static_cast<int>(::SendMessage(control, BM_GETCHECK, 0, 0));
    } else {
        ::SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

void DDX_Radio(CDataExchange *dx, int id, int &value) {
    // The id names the first radio button of its group; the rest are reached with
    // GetNextDlgGroupItem, which wraps from the group's last item back to its first.
    HWND first = dx->PrepareCtrl(id);
    if (!first) return;
    HWND dialog = ::GetParent(first);
    // A save with no checked button in the group leaves -1.
    if (dx->m_bSaveAndValidate) value = -1;
    int index = 0;
    HWND button = first;
    do {
        const DWORD style = static_cast<DWORD>(::GetWindowLongPtr(button, GWL_STYLE));
        const DWORD kind = style & BS_TYPEMASK;
        // Only radio buttons count toward the index: with a group of radio, checkbox, radio, the
        // second radio is index 1.
        if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) {
            if (dx->m_bSaveAndValidate) {
                if (::SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
            } else {
                ::SendMessage(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++index;
        }
        // The walk stops when it is back at the first button, or at null when the button is not a
        // direct child of its parent's dialog.
        button = GetNextDlgGroupItem(dialog, button, FALSE);
    } while (button && button != first);
}

void DDX_Text(CDataExchange *dx, int id, std::u16string &value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // Saving reads the whole text with no trimming; DDV_MaxChars can limit its length
        // afterwards.
        value = TextOf(control);
    } else {
        SetWindowText(control, value.c_str());
    }
}

void DDX_Text(CDataExchange *dx, int id, int &value) {
    ExchangeNumber(dx, id, value, "Please enter an integer.");
}
void DDX_Text(CDataExchange *dx, int id, UINT &value) {
    ExchangeNumber(dx, id, value, "Please enter a positive integer.");
}
void DDX_Text(CDataExchange *dx, int id, long &value) {
    ExchangeNumber(dx, id, value, "Please enter an integer.");
}
void DDX_Text(CDataExchange *dx, int id, double &value) {
    ExchangeNumber(dx, id, value, "Please enter a number.");
}

void DDX_CBIndex(CDataExchange *dx, int id, int &index) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected, and that is stored as is.
        index = static_cast<int>(::SendMessage(control, CB_GETCURSEL, 0, 0));
    } else {
        ::SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

namespace {
void ExchangeComboString(CDataExchange *dx, int id, std::u16string &value, bool exact) {
    // Shared by the prefix and exact variants; only the message used to find the string differs
    // between them.
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // Saving reads the shown text, which may be a typed text that is not in the list.
        value = TextOf(control);
        return;
    }
    // A start index of -1 searches the whole list from the beginning; CB_FINDSTRING matches a
    // prefix and CB_FINDSTRINGEXACT the full string.
    const LRESULT found =
        ::SendMessage(control, exact ? CB_FINDSTRINGEXACT : CB_FINDSTRING, static_cast<WPARAM>(-1),
                      reinterpret_cast<LPARAM>(value.c_str()));
    // A match is selected, which also sets the shown text to that item.
    if (found >= 0) {
        ::SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    } else if ((::GetWindowLongPtr(control, GWL_STYLE) & 0x3) != CBS_DROPDOWNLIST) {
        SetWindowText(control, value.c_str());  // a drop-down shows any text
    }
}
}  // namespace

void DDX_CBString(CDataExchange *dx, int id, std::u16string &value) {
    ExchangeComboString(dx, id, value, false);
}
void DDX_CBStringExact(CDataExchange *dx, int id, std::u16string &value) {
    ExchangeComboString(dx, id, value, true);
}

void DDX_LBIndex(CDataExchange *dx, int id, int &index) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // LB_GETCURSEL gives LB_ERR (-1) with no selection, and that is stored as is.
        index = static_cast<int>(::SendMessage(control, LB_GETCURSEL, 0, 0));
    } else {
        ::SendMessage(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

void DDX_Control(CDataExchange *dx, int id, CWnd &control) {
    // A CWnd that is already attached is left alone, so a second UpdateData call does not subclass
    // the control again.
    if (control.m_hWnd) return;
    if (HWND window = dx->PrepareCtrl(id)) control.SubclassWindow(window);
}

void DDX_Scroll(CDataExchange *dx, int id, int &value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // SB_CTL reads the position of the scroll bar control itself, not of a window scroll bar.
        value = GetScrollPos(control, SB_CTL);
    } else {
        SetScrollPos(control, SB_CTL, value, TRUE);
    }
}

void DDX_Slider(CDataExchange *dx, int id, int &value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // TRUE as wParam makes the slider redraw at its new position.
        value = static_cast<int>(::SendMessage(control, TBM_GETPOS, 0, 0));
    } else {
        ::SendMessage(control, TBM_SETPOS, TRUE, value);
    }
}

void DDV_MinMaxInt(CDataExchange *dx, int value, int minValue, int maxValue) {
    CheckRange(dx, value, minValue, maxValue, "an integer");
}
void DDV_MinMaxUInt(CDataExchange *dx, UINT value, UINT minValue, UINT maxValue) {
    CheckRange(dx, value, minValue, maxValue, "an integer");
}
void DDV_MinMaxLong(CDataExchange *dx, long value, long minValue, long maxValue) {
    CheckRange(dx, value, minValue, maxValue, "an integer");
}
void DDV_MinMaxDouble(CDataExchange *dx, double value, double minValue, double maxValue) {
    CheckRange(dx, value, minValue, maxValue, "a number");
}

void DDV_MaxChars(CDataExchange *dx, const std::u16string &value, int maxChars) {
    if (!dx->m_bSaveAndValidate) return;
    // The length is counted in UTF-16 code units, so a character outside the basic plane counts as
    // two.
    if (static_cast<int>(value.size()) <= maxChars) return;
    Refuse(dx, QStringLiteral("Please enter no more than %1 characters.").arg(maxChars));
}
