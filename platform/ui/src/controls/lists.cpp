// Combo box (drop-down list, drop-down, simple) and list box: items with text and data, the
// selection; CBS_SORT / LBS_SORT keep the items in case-insensitive order.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <span>

#include "../core.h"
#include "control.h"

namespace vex::ui {
namespace {

// data stays 0 until a SetData message.
struct Item {
    std::u16string text;
    LRESULT data = 0;
};

// What both controls share: the items and the selection.
class ItemList {
public:
    std::vector<Item> items;
    // This is an index into items, or -1 for none. Insert and Delete keep it pointing at the same
    // item.
    int selected = -1;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(WPARAM index) const {
        // Through INT_PTR, a WPARAM of -1 is negative and so invalid.
        return static_cast<INT_PTR>(index) >= 0 && static_cast<INT_PTR>(index) < Count();
    }

    int Insert(int index, std::u16string text, bool sorted) {
        if (sorted) {
            // An item goes after every item comparing less or equal, so equal texts keep their
            // insertion order. With "a", "c", inserting "B" gives index 1.
            index = 0;
            while (index < Count() &&
                   CompareNoCase(items[static_cast<std::size_t>(index)].text, text) <= 0) {
                ++index;
            }
        } else if (index < 0 || index > Count()) {
            // An unsorted index below 0 or past the end appends.
            index = Count();
        }
        items.insert(items.begin() + index, Item{std::move(text), 0});
        if (selected >= index) ++selected;
        return index;
    }
    // Returns the number of items left, or -1 for an invalid index. Deleting the selected item
    // clears the selection; a selection after it moves down one.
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
        // With 4 items and start 2, the search checks 3, 0, 1, 2. A start of -1 or past the end
        // begins at 0, and an empty text matches the first item checked.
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
        // This is Qt's case-insensitive comparison, broader than the ASCII folding that Find uses.
        return qa.compare(qb, Qt::CaseInsensitive);
    }
};

std::u16string TextParam(LPARAM lParam) {
    auto *text = reinterpret_cast<const char16_t *>(lParam);
    // A null lParam gives an empty string; otherwise the text is read up to its terminator.
    return text ? std::u16string(text) : std::u16string();
}

// The list messages, which the combo box and the list box number differently.
enum class ListOp {
    None,
    Add,
    Insert,
    Delete,
    Reset,
    Count,
    GetSelection,
    SetSelection,
    GetText,
    GetTextLength,
    GetData,
    SetData,
    Find,
    FindExact,
    SelectString,
};

struct ListMessage {
    UINT message;
    ListOp op;
};

// Both tables list the same operations under each control's own message numbers; OpOf scans them
// linearly.
constexpr ListMessage kComboMessages[] = {
    {CB_ADDSTRING, ListOp::Add},
    {CB_INSERTSTRING, ListOp::Insert},
    {CB_DELETESTRING, ListOp::Delete},
    {CB_RESETCONTENT, ListOp::Reset},
    {CB_GETCOUNT, ListOp::Count},
    {CB_GETCURSEL, ListOp::GetSelection},
    {CB_SETCURSEL, ListOp::SetSelection},
    {CB_GETLBTEXT, ListOp::GetText},
    {CB_GETLBTEXTLEN, ListOp::GetTextLength},
    {CB_GETITEMDATA, ListOp::GetData},
    {CB_SETITEMDATA, ListOp::SetData},
    {CB_FINDSTRING, ListOp::Find},
    {CB_FINDSTRINGEXACT, ListOp::FindExact},
    {CB_SELECTSTRING, ListOp::SelectString},
};

constexpr ListMessage kListBoxMessages[] = {
    {LB_ADDSTRING, ListOp::Add},
    {LB_INSERTSTRING, ListOp::Insert},
    {LB_DELETESTRING, ListOp::Delete},
    {LB_RESETCONTENT, ListOp::Reset},
    {LB_GETCOUNT, ListOp::Count},
    {LB_GETCURSEL, ListOp::GetSelection},
    {LB_SETCURSEL, ListOp::SetSelection},
    {LB_GETTEXT, ListOp::GetText},
    {LB_GETTEXTLEN, ListOp::GetTextLength},
    {LB_GETITEMDATA, ListOp::GetData},
    {LB_SETITEMDATA, ListOp::SetData},
    {LB_FINDSTRING, ListOp::Find},
    {LB_FINDSTRINGEXACT, ListOp::FindExact},
    {LB_SELECTSTRING, ListOp::SelectString},
};

// Because both error values are equal, the shared code returns LB_ERR for combo boxes too.
static_assert(CB_ERR == LB_ERR);

// A control showing an ItemList: the list messages, answered alike by both kinds.
class ItemListControl : public Control {
public:
    ItemListControl(HWND window, std::span<const ListMessage> messages, DWORD sortStyle)
        : Control(window), messages_(messages), sortStyle_(sortStyle) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (OpOf(message)) {
            case ListOp::Add:
                // Add sorts only when the window has the kind's sort style. It returns the new
                // index after the widget is rebuilt.
                return Changed(list_.Insert(-1, TextParam(lParam), (Style() & sortStyle_) != 0));
            case ListOp::Insert:
                // Insert never sorts: the given index is used, and an out-of-range index appends.
                return Changed(list_.Insert(static_cast<int>(static_cast<INT_PTR>(wParam)),
                                            TextParam(lParam), false));
            case ListOp::Delete: {
                const int left = list_.Delete(wParam);
                // Success returns the number of items left.
                return left < 0 ? LB_ERR : Changed(left);
            }
            case ListOp::Reset:
                list_.items.clear();
                list_.selected = -1;
                // Cleared runs before the rebuild, so a combo box's cleared text is what the view
                // shows.
                Cleared();
                return Changed(0);
            case ListOp::Count:
                return list_.Count();
            case ListOp::GetSelection:
                return list_.selected;
            case ListOp::SetSelection: {
                // An invalid index, -1 included, clears the selection and returns LB_ERR.
                const bool valid = list_.Valid(wParam);
                Select(valid ? static_cast<int>(wParam) : -1);
                return valid ? list_.selected : LB_ERR;
            }
            case ListOp::GetText:
                // A null buffer makes CopyOut return -1.
                return list_.Valid(wParam) ? CopyOut(list_.items[wParam].text, lParam) : LB_ERR;
            case ListOp::GetTextLength:
                return list_.Valid(wParam) ? static_cast<LRESULT>(list_.items[wParam].text.size())
                                           : LB_ERR;
            case ListOp::GetData:
                return list_.Valid(wParam) ? list_.items[wParam].data : LB_ERR;
            case ListOp::SetData:
                if (!list_.Valid(wParam)) return LB_ERR;
                list_.items[wParam].data = lParam;
                return TRUE;
            case ListOp::Find:
            case ListOp::FindExact:
                return list_.Find(wParam, TextParam(lParam), OpOf(message) == ListOp::FindExact);
            case ListOp::SelectString: {
                // This is a prefix search; when nothing matches, -1 is returned and the selection
                // stays.
                const int found = list_.Find(wParam, TextParam(lParam), false);
                if (found >= 0) Select(found);
                return found;
            }
            case ListOp::None:
                break;
        }
        // Other messages fall to Control::Handle, that is, DefWindowProc.
        return Control::Handle(message, wParam, lParam);
    }

protected:
    // Makes item `index` (-1: none) the selection and shows it.
    virtual void Select(int index) = 0;
    // The items were all removed.
    virtual void Cleared() {}

    // Every list change rebuilds the widget from the items.
    LRESULT Changed(LRESULT result) {
        SyncView();
        return result;
    }

    ItemList list_;
    // Raised while the widget is rebuilt or the text is set, so the widgets' signals are ignored
    // meanwhile.
    bool syncing_ = false;

private:
    ListOp OpOf(UINT message) const {
        for (const ListMessage &m : messages_)
            if (m.message == message) return m.op;
        return ListOp::None;
    }

    std::span<const ListMessage> messages_;
    DWORD sortStyle_;
};

class ComboBox final : public ItemListControl {
public:
    explicit ComboBox(HWND window) : ItemListControl(window, kComboMessages, CBS_SORT) {}

    // These are the low two style bits, which hold CBS_SIMPLE, CBS_DROPDOWN or CBS_DROPDOWNLIST.
    DWORD Kind() const { return Style() & 0x3; }

    QWidget *MakeView(QWidget *host) override {
        auto *combo = new QComboBox(host);
        combo->setEditable(Kind() != CBS_DROPDOWNLIST);
        // With NoInsert, Enter in the field adds no item; items come only from messages.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // A user's pick updates the selection and the window text, then sends CBN_SELCHANGE before
        // CBN_SELENDOK.
        QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
            if (syncing_) return;
            list_.selected = index;
            SetEditText(list_.items[static_cast<std::size_t>(index)].text);
            NotifyCommand(CBN_SELCHANGE);
            NotifyCommand(CBN_SELENDOK);
        });
        if (combo->lineEdit()) {
            // What the user types becomes the window text and is reported with CBN_EDITCHANGE.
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
        // For a window 100 high whose closed field hints 22, the window becomes 22 high with the
        // same width.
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
        // The widget is rebuilt with its signals blocked; an index of -1 leaves no current item.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const auto &item : list_.items) combo->addItem(ToQString(item.text));
        combo->setCurrentIndex(list_.selected);
        // The field is set after setCurrentIndex, so the window text wins over the item text that
        // call put in the field.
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
        switch (message) {
            case CB_SHOWDROPDOWN:
                if (auto *combo = qobject_cast<QComboBox *>(view)) {
                    if (wParam)
                        combo->showPopup();
                    else
                        combo->hidePopup();
                }
                return TRUE;
            case CB_GETDROPPEDSTATE:
                // The dropped state is always reported as closed.
                return FALSE;
            default:
                return ItemListControl::Handle(message, wParam, lParam);
        }
    }

private:
    // Selecting item 2 of "a", "b", "c" makes the window text "c". With -1, a drop-down list's
    // text becomes empty, while the editable kinds keep theirs.
    void Select(int index) override {
        list_.selected = index;
        // The selection's text is the control's text (the edit field's for drop-downs); a
        // drop-down list without a selection shows none.
        if (index >= 0)
            SetEditText(list_.items[static_cast<std::size_t>(index)].text);
        else if (Kind() == CBS_DROPDOWNLIST)
            SetEditText(u"");
        SyncView();
    }
    void Cleared() override {
        // Only the editable kinds lose their text when emptied.
        if (Kind() != CBS_DROPDOWNLIST) SetEditText(u"");
    }
    void SetEditText(const std::u16string &text) {
        // syncing_ is up while the window text changes, so combo signals raised by it are ignored.
        syncing_ = true;
        SetText(text);
        syncing_ = false;
    }
};

class ListBox final : public ItemListControl {
public:
    explicit ListBox(HWND window) : ItemListControl(window, kListBoxMessages, LBS_SORT) {}

    QWidget *MakeView(QWidget *host) override {
        auto *list = new QListWidget(host);
        QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) {
            // Rows matching the stored selection are ignored, as are rows that come during a
            // rebuild. Notifications go out only with LBS_NOTIFY.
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
        // A row of -1 leaves no current row.
        list->setCurrentRow(list_.selected);
        syncing_ = false;
    }

    UINT CtlColorMessage() const override { return WM_CTLCOLORLISTBOX; }
    LRESULT DialogCode() const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

private:
    void Select(int index) override {
        // A selection made by message sends no notification; only the user's changes do.
        list_.selected = index;
        SyncView();
    }
};

}  // namespace

std::unique_ptr<Control> MakeComboBox(HWND window) {
    return std::make_unique<ComboBox>(window);
}
std::unique_ptr<Control> MakeListBox(HWND window) {
    return std::make_unique<ListBox>(window);
}

}  // namespace vex::ui
