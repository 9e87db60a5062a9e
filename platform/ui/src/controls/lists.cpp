// Combo box (drop-down list, drop-down, simple) and list box: items with text and data, the
// selection; CBS_SORT / LBS_SORT keep the items in case-insensitive order.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "../core.h"
#include "control.h"

namespace vex::ui {
namespace {

struct Item {
    std::u16string text;
    LRESULT data = 0;
};

// What both controls share: the items and the selection.
class ItemList {
public:
    std::vector<Item> items;
    int selected = -1;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(WPARAM index) const {
        return static_cast<INT_PTR>(index) >= 0 && static_cast<INT_PTR>(index) < Count();
    }

    int Insert(int index, std::u16string text, bool sorted) {
        if (sorted) {
            index = 0;
            while (index < Count() &&
                   CompareNoCase(items[static_cast<std::size_t>(index)].text, text) <= 0) {
                ++index;
            }
        } else if (index < 0 || index > Count()) {
            index = Count();
        }
        items.insert(items.begin() + index, Item{std::move(text), 0});
        if (selected >= index) ++selected;
        return index;
    }
    int Delete(WPARAM index) {
        if (!Valid(index)) return -1;
        const int at = static_cast<int>(index);
        items.erase(items.begin() + at);
        if (selected == at)
            selected = -1;
        else if (selected > at)
            --selected;
        return Count();
    }
    // Search after `start` (wrapping), -1 for the whole list.
    int Find(WPARAM start, const std::u16string &text, bool exact) const {
        const int count = Count();
        if (count == 0) return -1;
        const int first = static_cast<INT_PTR>(start) < 0 || static_cast<INT_PTR>(start) >= count
                              ? 0
                              : static_cast<int>(start) + 1;
        for (int step = 0; step < count; ++step) {
            const int at = (first + step) % count;
            const auto &candidate = items[static_cast<std::size_t>(at)].text;
            if (exact ? EqualsNoCase(candidate, text) : StartsWithNoCase(candidate, text)) {
                return at;
            }
        }
        return -1;
    }

    static int CompareNoCase(const std::u16string &a, const std::u16string &b) {
        const QString qa = ToQString(a), qb = ToQString(b);
        return qa.compare(qb, Qt::CaseInsensitive);
    }
};

std::u16string TextParam(LPARAM lParam) {
    auto *text = reinterpret_cast<const char16_t *>(lParam);
    return text ? std::u16string(text) : std::u16string();
}

class ComboBox final : public Control {
public:
    using Control::Control;

    DWORD Kind() const { return Style() & 0x3; }

    QWidget *MakeView(QWidget *host) override {
        auto *combo = new QComboBox(host);
        combo->setEditable(Kind() != CBS_DROPDOWNLIST);
        combo->setInsertPolicy(QComboBox::NoInsert);
        QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
            if (syncing_) return;
            list_.selected = index;
            SetEditText(list_.items[static_cast<std::size_t>(index)].text);
            NotifyCommand(CBN_SELCHANGE);
            NotifyCommand(CBN_SELENDOK);
        });
        if (combo->lineEdit()) {
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                             [this](const QString &text) {
                                 SetEditText(FromQString(text));
                                 NotifyCommand(CBN_EDITCHANGE);
                             });
        }
        // The template's height includes the dropped-down list: the window is the closed
        // field's height, as on the platform.
        RECT rect;
        GetWindowRect(hwnd, &rect);
        const int closed = combo->sizeHint().height();
        if (rect.bottom - rect.top > closed) {
            SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, closed,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return combo;
    }

    void SyncView() override {
        auto *combo = qobject_cast<QComboBox *>(view);
        if (!combo) return;
        syncing_ = true;
        const QSignalBlocker block(combo);
        combo->clear();
        for (const auto &item : list_.items) combo->addItem(ToQString(item.text));
        combo->setCurrentIndex(list_.selected);
        if (combo->lineEdit()) combo->lineEdit()->setText(ToQString(Text()));
        syncing_ = false;
    }

    void TextChanged() override {
        auto *combo = qobject_cast<QComboBox *>(view);
        if (combo && combo->lineEdit() && combo->lineEdit()->text() != ToQString(Text())) {
            combo->lineEdit()->setText(ToQString(Text()));
        }
    }

    UINT CtlColorMessage() const override { return WM_CTLCOLOREDIT; }
    LRESULT DialogCode() const override { return DLGC_WANTCHARS | DLGC_WANTARROWS; }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        const bool sorted = (Style() & CBS_SORT) != 0;
        switch (message) {
            case CB_ADDSTRING:
                return Changed(list_.Insert(-1, TextParam(lParam), sorted));
            case CB_INSERTSTRING:
                return Changed(list_.Insert(static_cast<int>(static_cast<INT_PTR>(wParam)),
                                            TextParam(lParam), false));
            case CB_DELETESTRING: {
                const int left = list_.Delete(wParam);
                return left < 0 ? CB_ERR : Changed(left);
            }
            case CB_RESETCONTENT:
                list_.items.clear();
                list_.selected = -1;
                if (Kind() != CBS_DROPDOWNLIST) SetEditText(u"");
                return Changed(0);
            case CB_GETCOUNT:
                return list_.Count();
            case CB_GETCURSEL:
                return list_.selected;
            case CB_SETCURSEL:
                if (!list_.Valid(wParam)) {
                    list_.selected = -1;
                    if (Kind() == CBS_DROPDOWNLIST) SetEditText(u"");
                    SyncView();
                    return CB_ERR;
                }
                Select(static_cast<int>(wParam));
                return list_.selected;
            case CB_GETLBTEXT:
                if (!list_.Valid(wParam)) return CB_ERR;
                return CopyOut(list_.items[wParam].text, lParam);
            case CB_GETLBTEXTLEN:
                return list_.Valid(wParam) ? static_cast<LRESULT>(list_.items[wParam].text.size())
                                           : CB_ERR;
            case CB_GETITEMDATA:
                return list_.Valid(wParam) ? list_.items[wParam].data : CB_ERR;
            case CB_SETITEMDATA:
                if (!list_.Valid(wParam)) return CB_ERR;
                list_.items[wParam].data = lParam;
                return TRUE;
            case CB_FINDSTRING:
            case CB_FINDSTRINGEXACT:
                return list_.Find(wParam, TextParam(lParam), message == CB_FINDSTRINGEXACT);
            case CB_SELECTSTRING: {
                const int found = list_.Find(wParam, TextParam(lParam), false);
                if (found >= 0) Select(found);
                return found;
            }
            case CB_SHOWDROPDOWN:
                if (auto *combo = qobject_cast<QComboBox *>(view)) {
                    if (wParam)
                        combo->showPopup();
                    else
                        combo->hidePopup();
                }
                return TRUE;
            case CB_GETDROPPEDSTATE:
                return FALSE;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    LRESULT Changed(LRESULT result) {
        SyncView();
        return result;
    }
    void Select(int index) {
        list_.selected = index;
        // The selection's text is the control's text (the edit field's for drop-downs).
        SetEditText(list_.items[static_cast<std::size_t>(index)].text);
        SyncView();
    }
    void SetEditText(const std::u16string &text) {
        syncing_ = true;
        SetText(text);
        syncing_ = false;
    }

    ItemList list_;
    bool syncing_ = false;
};

class ListBox final : public Control {
public:
    using Control::Control;

    QWidget *MakeView(QWidget *host) override {
        auto *list = new QListWidget(host);
        QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) {
            if (syncing_ || row == list_.selected) return;
            list_.selected = row;
            if (Style() & LBS_NOTIFY) NotifyCommand(LBN_SELCHANGE);
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, list, [this] {
            if (Style() & LBS_NOTIFY) NotifyCommand(LBN_DBLCLK);
        });
        return list;
    }

    void SyncView() override {
        auto *list = qobject_cast<QListWidget *>(view);
        if (!list) return;
        syncing_ = true;
        const QSignalBlocker block(list);
        list->clear();
        for (const auto &item : list_.items) list->addItem(ToQString(item.text));
        list->setCurrentRow(list_.selected);
        syncing_ = false;
    }

    UINT CtlColorMessage() const override { return WM_CTLCOLORLISTBOX; }
    LRESULT DialogCode() const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        const bool sorted = (Style() & LBS_SORT) != 0;
        switch (message) {
            case LB_ADDSTRING:
                return Changed(list_.Insert(-1, TextParam(lParam), sorted));
            case LB_INSERTSTRING:
                return Changed(list_.Insert(static_cast<int>(static_cast<INT_PTR>(wParam)),
                                            TextParam(lParam), false));
            case LB_DELETESTRING: {
                const int left = list_.Delete(wParam);
                return left < 0 ? LB_ERR : Changed(left);
            }
            case LB_RESETCONTENT:
                list_.items.clear();
                list_.selected = -1;
                return Changed(0);
            case LB_GETCOUNT:
                return list_.Count();
            case LB_GETCURSEL:
                return list_.selected;
            case LB_SETCURSEL:
                list_.selected = list_.Valid(wParam) ? static_cast<int>(wParam) : -1;
                SyncView();
                return list_.Valid(wParam) ? list_.selected : LB_ERR;
            case LB_GETTEXT:
                return list_.Valid(wParam) ? CopyOut(list_.items[wParam].text, lParam) : LB_ERR;
            case LB_GETTEXTLEN:
                return list_.Valid(wParam) ? static_cast<LRESULT>(list_.items[wParam].text.size())
                                           : LB_ERR;
            case LB_GETITEMDATA:
                return list_.Valid(wParam) ? list_.items[wParam].data : LB_ERR;
            case LB_SETITEMDATA:
                if (!list_.Valid(wParam)) return LB_ERR;
                list_.items[wParam].data = lParam;
                return TRUE;
            case LB_FINDSTRING:
            case LB_FINDSTRINGEXACT:
                return list_.Find(wParam, TextParam(lParam), message == LB_FINDSTRINGEXACT);
            case LB_SELECTSTRING: {
                const int found = list_.Find(wParam, TextParam(lParam), false);
                if (found >= 0) {
                    list_.selected = found;
                    SyncView();
                }
                return found;
            }
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    LRESULT Changed(LRESULT result) {
        SyncView();
        return result;
    }

    ItemList list_;
    bool syncing_ = false;
};

}  // namespace

std::unique_ptr<Control> MakeComboBox(HWND window) {
    return std::make_unique<ComboBox>(window);
}
std::unique_ptr<Control> MakeListBox(HWND window) {
    return std::make_unique<ListBox>(window);
}

}  // namespace vex::ui
