// Controls under Qt's offscreen platform: what the user does on the Qt widget becomes the
// notification the parent expects; messages change the state without notifying.
#include <gtest/gtest.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/font.h>
#include <platform/ui/paint.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "test_windows.h"

namespace {

using vex::ui::test::Handler;

// One record per notification the Parent receives; `code` comes from the high word of wParam for
// WM_COMMAND, from the low word for WM_HSCROLL and WM_VSCROLL, and from NMHDR::code for WM_NOTIFY,
// so the same field can be compared across all three kinds.
struct Heard {
    UINT message;
    UINT code;  // notification code, or the scroll code
    // Filled only for scroll messages and left 0 for every other kind; the high word is cast
    // through SHORT, so a word above 32767 reads as negative.
    int pos;    // scroll position (high word)
    HWND from;
};

// A top-level window (with a widget) that records the notifications its children send.
class Parent {
public:
    // The window is handed the address of handler_, and the lambda captures this, so a Parent has
    // to stay where it was built for as long as its window exists; the tests only ever use it as a
    // local.
    Parent() {
        handler_ = [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            switch (message) {
                case WM_COMMAND:
                    // For WM_COMMAND, lParam is the sending control's window and HIWORD(wParam) is
                    // the notification code; the control id in the low word is not kept.
                    heard.push_back({message, HIWORD(static_cast<DWORD_PTR>(wParam)), 0,
                                     reinterpret_cast<HWND>(lParam)});
                    return 0;
                case WM_HSCROLL:
                case WM_VSCROLL:
                    heard.push_back({message, LOWORD(static_cast<DWORD_PTR>(wParam)),
                                     static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(wParam))),
                                     reinterpret_cast<HWND>(lParam)});
                    return 0;
                // The header supplies both the code and the sender; the handler's result is what
                // the control sees, which is how a test refuses TVN_SELCHANGING or UDN_DELTAPOS by
                // returning TRUE.
                case WM_NOTIFY: {
                    auto *header = reinterpret_cast<NMHDR *>(lParam);
                    heard.push_back({message, header->code, 0, header->hwndFrom});
                    return onNotify ? onNotify(header) : 0;
                }
                default:
                    // Anything not recorded goes to the default procedure, so creation, sizing and
                    // painting of the top-level window behave normally.
                    return DefWindowProc(window, message, wParam, lParam);
            }
        };
        hwnd = vex::ui::test::MakeWindow(&handler_, nullptr, WS_OVERLAPPEDWINDOW,
                                         RECT{0, 0, 400, 300});
    }
    // Destroying the top-level window also takes down every child made by Make.
    ~Parent() { DestroyWindow(hwnd); }

    // The rect is given as edges and turned into a size, so the default {10, 10, 200, 40} makes a
    // 190 by 30 child at (10, 10). WS_CHILD and WS_VISIBLE are always added, and the id travels in
    // the menu parameter, which for a child window is its control id.
    HWND Make(const char16_t *className, DWORD style, int id = 100,
              RECT rect = RECT{10, 10, 200, 40}) {
        return CreateWindowEx(0, className, u"text", WS_CHILD | WS_VISIBLE | style, rect.left,
                              rect.top, rect.right - rect.left, rect.bottom - rect.top, hwnd,
                              reinterpret_cast<void *>(static_cast<UINT_PTR>(id)), nullptr,
                              nullptr);
    }

    HWND hwnd = nullptr;
    // Kept in arrival order; the drag test compares this order entry by entry.
    std::vector<Heard> heard;
    // Optional; while empty, every WM_NOTIFY is answered with 0.
    std::function<LRESULT(NMHDR *)> onNotify;

private:
    Handler handler_;
};

// One message per item, in the order given, with wParam 0; a sorted control may store the items in
// another order.
void AddItems(HWND control, UINT message, std::initializer_list<const char16_t *> items) {
    for (const char16_t *item : items) {
        SendMessage(control, message, 0, reinterpret_cast<LPARAM>(item));
    }
}

// Each case builds a fresh Parent and control, prepares it with messages only, checks that nothing
// was heard, then acts on the Qt widget as a user would and expects the named notification among
// whatever the control sent.
TEST(Controls, UserActionsBecomeTheParentsNotifications) {
    struct Case {
        const char *name;
        const char16_t *className;
        DWORD style;
        // May be null when the control needs no preparation.
        std::function<void(HWND)> setUp;
        std::function<void(HWND, QWidget *)> act;
        UINT message;
        UINT code;
        // May be null; when present it runs after the action and checks the state the control was
        // left in.
        std::function<void(HWND)> check;
    };
    const Case cases[] = {
        {"push button click", WC_BUTTON, BS_PUSHBUTTON, nullptr,
         [](HWND, QWidget *w) { qobject_cast<QAbstractButton *>(w)->click(); }, WM_COMMAND,
         BN_CLICKED, nullptr},
        {"automatic check box toggles, then tells", WC_BUTTON, BS_AUTOCHECKBOX, nullptr,
         [](HWND, QWidget *w) { qobject_cast<QAbstractButton *>(w)->click(); }, WM_COMMAND,
         BN_CLICKED, [](HWND c) { EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_CHECKED); }},
        {"plain check box leaves its state to the owner", WC_BUTTON, BS_CHECKBOX, nullptr,
         [](HWND, QWidget *w) { qobject_cast<QAbstractButton *>(w)->click(); }, WM_COMMAND,
         BN_CLICKED, [](HWND c) { EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_UNCHECKED); }},
        {"drop-down list selection", WC_COMBOBOX, CBS_DROPDOWNLIST,
         [](HWND c) {
             // Filling by message alone must stay silent; the loop checks this before the action.
             AddItems(c, CB_ADDSTRING, {u"a", u"b", u"c"});
         },
         [](HWND, QWidget *w) {
             auto *combo = qobject_cast<QComboBox *>(w);
             // setCurrentIndex changes the index, but Qt emits activated only for user
             // interaction, so the case emits it itself after setting the index; a real pick does
             // both.
             combo->setCurrentIndex(1);
             emit combo->activated(1);
         },
         WM_COMMAND, CBN_SELCHANGE,
         [](HWND c) {
             // Index 1 of "a", "b", "c" is "b", and the closed field shows that text as the window
             // text.
             EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1);
             char16_t text[8] = {};
             GetWindowText(c, text, 8);
             EXPECT_EQ(std::u16string(text), u"b");
         }},
        {"list box selection with LBS_NOTIFY", WC_LISTBOX, LBS_NOTIFY,
         [](HWND c) {
             AddItems(c, LB_ADDSTRING, {u"a", u"b", u"c"});
         },
         [](HWND, QWidget *w) { qobject_cast<QListWidget *>(w)->setCurrentRow(2); }, WM_COMMAND,
         LBN_SELCHANGE, [](HWND c) { EXPECT_EQ(SendMessage(c, LB_GETCURSEL, 0, 0), 2); }},
        {"typing in an edit", WC_EDIT, ES_AUTOHSCROLL, nullptr,
         [](HWND, QWidget *w) { emit qobject_cast<QLineEdit *>(w)->textEdited(u"typed"_qs); },
         WM_COMMAND, EN_CHANGE,
         [](HWND c) {
             // Only the textEdited signal is emitted here, nothing is written into the QLineEdit
             // directly, yet the window text must read "typed" afterwards.
             char16_t text[16] = {};
             GetWindowText(c, text, 16);
             EXPECT_EQ(std::u16string(text), u"typed");
         }},
        {"click on a static with SS_NOTIFY", WC_STATIC, SS_NOTIFY, nullptr,
         [](HWND c, QWidget *) {
             // The press goes to the widget WidgetOf returns, not to the one the loop passes in,
             // and only a press is sent, with no release.
             QWidget *host = vex::ui::WidgetOf(c);
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(host, &press);
         },
         WM_COMMAND, STN_CLICKED, nullptr},
        {"scroll bar page right: told, thumb left to the owner", WC_SCROLLBAR, SBS_HORZ,
         [](HWND c) {
             // Range 0..100 with the thumb at 10; a page right must leave it at 10, because a
             // scroll bar moves only when its owner calls SetScrollPos, and Parent never does.
             SetScrollRange(c, SB_CTL, 0, 100, TRUE);
             SetScrollPos(c, SB_CTL, 10, TRUE);
         },
         [](HWND, QWidget *w) {
             qobject_cast<QScrollBar *>(w)->triggerAction(QAbstractSlider::SliderPageStepAdd);
         },
         WM_HSCROLL, SB_PAGERIGHT,
         [](HWND c) {
             EXPECT_EQ(GetScrollPos(c, SB_CTL), 10);
             // The Qt value is checked too, so the thumb on screen agrees with what GetScrollPos
             // reports.
             EXPECT_EQ(qobject_cast<QScrollBar *>(vex::ui::ControlWidgetOf(c))->value(), 10);
         }},
        {"tab change", WC_TABCONTROL, 0,
         [](HWND c) {
             // The CTabCtrl is attached only to insert the two tabs and is detached again, so
             // during the action the control has no object of its own.
             CTabCtrl tabs;
             tabs.SubclassWindow(c);
             tabs.InsertItem(0, u"一般");
             tabs.InsertItem(1, u"エンコーダ");
             tabs.UnsubclassWindow();
         },
         [](HWND, QWidget *w) { qobject_cast<QTabBar *>(w)->setCurrentIndex(1); }, WM_NOTIFY,
         TCN_SELCHANGE, [](HWND c) { EXPECT_EQ(SendMessage(c, TCM_GETCURSEL, 0, 0), 1); }},
        {"vertical trackbar line down", TRACKBAR_CLASS, TBS_VERT, nullptr,
         [](HWND, QWidget *w) {
             // The trackbar starts at position 0, and one single step adds 1, which the check
             // reads back through TBM_GETPOS.
             qobject_cast<QSlider *>(w)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
         },
         WM_VSCROLL, TB_LINEDOWN, [](HWND c) { EXPECT_EQ(SendMessage(c, TBM_GETPOS, 0, 0), 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Parent parent;
        HWND control = parent.Make(c.className, c.style);
        ASSERT_NE(control, nullptr);
        QWidget *widget = vex::ui::ControlWidgetOf(control);
        ASSERT_NE(widget, nullptr);
        if (c.setUp) c.setUp(control);
        // setUp used messages only, so a record here means a message notified the parent, which
        // the platform's controls do not do.
        EXPECT_TRUE(parent.heard.empty()) << "messages alone notify nobody";
        c.act(control, widget);
        // The notification is there (an edit says EN_UPDATE first, a scroll bar ends with
        // SB_ENDSCROLL), and everything heard came from the control.
        EXPECT_TRUE(std::any_of(parent.heard.begin(), parent.heard.end(), [&](const Heard &h) {
            return h.message == c.message && h.code == c.code;
        }));
        // Every record, not only the expected one, must name this control as its sender.
        for (const Heard &h : parent.heard) EXPECT_EQ(h.from, control);
        if (c.check) c.check(control);
    }
}

// A trackbar keeps where the user let go of the thumb; a scroll bar reports the same drag but
// puts the thumb back where its owner says (SetScrollPos).
TEST(Controls, SliderDragReportsTrackThenPositionThenEnd) {
    struct Case {
        const char *name;
        const char16_t *className;
        DWORD style;
        std::function<void(HWND)> setUp;        // range 0..450, position 20
        // Null for the scroll bar, which takes no owner move during the drag.
        std::function<void(HWND)> moveByOwner;  // to 5, while the user drags
        std::function<int(HWND)> position;      // as the owner reads it
        // A trackbar keeps the 320 where the thumb was let go; a scroll bar returns to 20, because
        // the Parent never answers the drag with SetScrollPos.
        int finalPosition;
    };
    const Case cases[] = {
        {"trackbar", TRACKBAR_CLASS, TBS_HORZ | TBS_NOTICKS,
         [](HWND c) {
             // MAKELPARAM packs the minimum in the low word and the maximum in the high word;
             // wParam TRUE asks for a redraw.
             SendMessage(c, TBM_SETRANGE, TRUE, MAKELPARAM(0, 450));
             SendMessage(c, TBM_SETPOS, TRUE, 20);
         },
         [](HWND c) { SendMessage(c, TBM_SETPOS, TRUE, 5); },
         [](HWND c) { return static_cast<int>(SendMessage(c, TBM_GETPOS, 0, 0)); }, 320},
        {"scroll bar", WC_SCROLLBAR, SBS_HORZ,
         [](HWND c) {
             SetScrollRange(c, SB_CTL, 0, 450, TRUE);
             SetScrollPos(c, SB_CTL, 20, TRUE);
         },
         nullptr, [](HWND c) { return GetScrollPos(c, SB_CTL); }, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Parent parent;
        HWND control = parent.Make(c.className, c.style);
        c.setUp(control);
        ASSERT_TRUE(parent.heard.empty());
        auto *qt = qobject_cast<QAbstractSlider *>(vex::ui::ControlWidgetOf(control));
        ASSERT_NE(qt, nullptr);
        EXPECT_EQ(qt->value(), 20);

        // While the slider is down, each setSliderPosition counts as a thumb-track step of the
        // drag rather than a final move.
        qt->setSliderDown(true);
        qt->setSliderPosition(300);
        qt->setSliderPosition(310);
        if (c.moveByOwner) {
            // The owner moving the control while the user drags does not pull the thumb away.
            c.moveByOwner(control);
            // TBM_SETPOS 5 arrived in the middle of the drag, yet the thumb stays under the user
            // at 310.
            EXPECT_EQ(qt->sliderPosition(), 310);
        }
        qt->setSliderPosition(320);
        // Compares the strings' contents, not the pointers, so it holds whichever copy of the
        // class name the case holds.
        if (std::u16string_view(c.className) == WC_SCROLLBAR) {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            // SIF_TRACKPOS asks for the thumb's position during the drag: 320 here, while the
            // position the owner sees is still 20.
            info.fMask = SIF_TRACKPOS;
            ASSERT_TRUE(GetScrollInfo(control, SB_CTL, &info));
            EXPECT_EQ(info.nTrackPos, 320);
        }
        // Letting go produces the SB_THUMBPOSITION and SB_ENDSCROLL entries at the end of the
        // expected list.
        qt->setSliderDown(false);

        // Three track steps at 300, 310 and 320, the position at release, then the end with
        // position 0; the trackbar's own SetPos to 5 produced none of them.
        const std::vector<std::pair<UINT, int>> expected = {{SB_THUMBTRACK, 300},
                                                            {SB_THUMBTRACK, 310},
                                                            {SB_THUMBTRACK, 320},
                                                            {SB_THUMBPOSITION, 320},
                                                            {SB_ENDSCROLL, 0}};
        ASSERT_EQ(parent.heard.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Both cases are horizontal controls, so every record is WM_HSCROLL.
            EXPECT_EQ(parent.heard[i].message, WM_HSCROLL);
            EXPECT_EQ(parent.heard[i].code, expected[i].first) << i;
            EXPECT_EQ(parent.heard[i].pos, expected[i].second) << i;
            EXPECT_EQ(parent.heard[i].from, control);
        }
        EXPECT_EQ(c.position(control), c.finalPosition);
        EXPECT_EQ(qt->sliderPosition(), c.finalPosition);
    }
}

TEST(Controls, TreeAsksForTextAndTheParentCanRefuseASelection) {
    Parent parent;
    HWND tree = parent.Make(WC_TREEVIEW, TVS_HASLINES, 100, RECT{0, 0, 200, 200});
    const std::vector<std::u16string> captions = {u"キャプチャ", u"エンコーダ", u"バージョン"};
    bool refuse = false;
    // Display text is answered by pointing pszText into captions, chosen by the item's lParam;
    // captions is never changed after this, so the pointers stay valid for the whole test.
    // TVN_SELCHANGING returns TRUE while refuse is set, which vetoes the change.
    parent.onNotify = [&](NMHDR *header) -> LRESULT {
        if (header->code == TVN_GETDISPINFO) {
            auto *info = reinterpret_cast<NMTVDISPINFO *>(header);
            info->item.pszText =
                const_cast<LPWSTR>(captions[static_cast<std::size_t>(info->item.lParam)].c_str());
        }
        if (header->code == TVN_SELCHANGING) return refuse ? TRUE : FALSE;
        return 0;
    };
    std::vector<HTREEITEM> items;
    for (LPARAM i = 0; i < 3; ++i) {
        TVINSERTSTRUCT insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        // LPSTR_TEXTCALLBACK stores no text; the tree asks the parent through TVN_GETDISPINFO, and
        // lParam i picks captions[i].
        insert.item.pszText = LPSTR_TEXTCALLBACK;
        insert.item.lParam = i;
        items.push_back(reinterpret_cast<HTREEITEM>(
            SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert))));
        ASSERT_NE(items.back(), nullptr);
    }
    auto *qt = qobject_cast<QTreeWidget *>(vex::ui::ControlWidgetOf(tree));
    ASSERT_NE(qt, nullptr);
    ASSERT_EQ(qt->topLevelItemCount(), 3);
    // The Qt item already shows the caption, so the callback was asked when the item was added or
    // shown.
    EXPECT_EQ(qt->topLevelItem(1)->text(0), QString::fromUtf16(captions[1].c_str()));

    auto selected = [&] {
        // TVGN_CARET names the selected item.
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    };
    // Counts by code alone; the tree's codes do not collide with the other messages this Parent
    // hears in this test.
    auto count = [&](UINT code) {
        return std::count_if(parent.heard.begin(), parent.heard.end(),
                             [code](const Heard &h) { return h.code == code; });
    };
    // The first selection is allowed: one TVN_SELCHANGING, one TVN_SELCHANGED.
    ASSERT_TRUE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[0])));
    EXPECT_EQ(selected(), items[0]);
    EXPECT_EQ(count(TVN_SELCHANGED), 1);

    // Refused by message and by a click: the selection stays on the first item.
    refuse = true;
    // Refused by the parent, so TVM_SELECTITEM reports failure.
    EXPECT_FALSE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[2])));
    qt->show();
    // The widget is shown first so that item 2 has a real rectangle to click in.
    const QPoint at = qt->visualItemRect(qt->topLevelItem(2)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, qt->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qt->viewport(), &press);
    EXPECT_EQ(selected(), items[0]);
    EXPECT_EQ(qt->currentItem(), qt->topLevelItem(0));
    // Three TVN_SELCHANGING: one from the first selection, one from the refused message, one from
    // the refused click; no new TVN_SELCHANGED.
    EXPECT_EQ(count(TVN_SELCHANGING), 3);
    EXPECT_EQ(count(TVN_SELCHANGED), 1);

    // Allowed: the click selects, and the parent hears both notifications.
    refuse = false;
    // The same press, now allowed, selects item 2.
    QApplication::sendEvent(qt->viewport(), &press);
    EXPECT_EQ(selected(), items[2]);
    EXPECT_EQ(count(TVN_SELCHANGED), 2);
    TVITEM read{};
    read.mask = TVIF_PARAM;
    read.hItem = selected();
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&read)));
    // The selected item's lParam is 2, confirming the click landed on the third item.
    EXPECT_EQ(read.lParam, 2);

    // Hot tracking switched on after creation, as a dialog does in OnInitDialog.
    CTreeCtrl object;
    // Attached after creation, as in a dialog's OnInitDialog; the style change below goes through
    // this object.
    ASSERT_TRUE(object.SubclassWindow(tree));
    EXPECT_FALSE(qt->hasMouseTracking());
    // Adding TVS_TRACKSELECT afterwards has to switch on Qt mouse tracking, not only set the style
    // bit.
    object.ModifyStyle(0, TVS_TRACKSELECT);
    EXPECT_TRUE(qt->hasMouseTracking());
    // GetItemText also goes through the text callback and returns captions[1].
    EXPECT_EQ(object.GetItemText(items[1]), captions[1]);
    // Detached explicitly so that the CTreeCtrl going out of scope leaves the tree to Parent,
    // which destroys it.
    object.UnsubclassWindow();
}

// A link-style static: its own object handles the click and the colour (reflection), the
// dialog never sees them.
class LinkStatic : public CStatic {
public:
    // STN_CLICKED, reflected back from the parent, goes to OnClicked on this object instead of
    // reaching the dialog.
    LinkStatic() { MapReflectedCommand(STN_CLICKED, &LinkStatic::OnClicked); }
    int clicks = 0;
    CFont underlined;

protected:
    // As a link does: clicks wanted, and an underlined font.
    void PreSubclassWindow() override {
        // Runs while the static is being subclassed: SS_NOTIFY makes it send clicks, and the
        // current font is copied with lfUnderline set.
        ModifyStyle(0, SS_NOTIFY);
        LOGFONTW font{};
        GetFont()->GetLogFont(&font);
        font.lfUnderline = TRUE;
        // The font is a member, so it lives as long as the LinkStatic that displays it.
        underlined.CreateFontIndirect(&font);
        SetFont(&underlined);
    }
    void OnClicked() { ++clicks; }
    HBRUSH CtlColor(HDC dc, UINT) override {
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
        // Created once on the first call and shared by every LinkStatic.
        static HBRUSH brush = CreateSolidBrush(RGB(240, 240, 240));
        return brush;
    }
};

// Counts the WM_COMMAND messages and colour requests that reach the dialog itself, to prove that
// reflected ones never arrive.
class CountingDialog : public CDialog {
public:
    int commands = 0;
    int colorQuestions = 0;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        ++commands;
        return CDialog::OnCommand(wParam, lParam);
    }
    // Every colour request that reaches the dialog is counted and answered with a null brush.
    HBRUSH OnCtlColor(HDC, CWnd *, UINT) override {
        ++colorQuestions;
        return nullptr;
    }
};

TEST(Controls, NotificationsAreReflectedToTheControlsOwnObject) {
    vex::ui::DialogTemplate t;
    t.fontFace = u"MS Shell Dlg";
    t.pointSize = 8;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 120;
    t.cy = 40;
    // Both statics have SS_NOTIFY; 1100 gets a LinkStatic object, while 1101 keeps none and shows
    // the default path.
    t.items = {{1100, WC_STATIC, u"http://example.invalid/", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0,
                5, 5, 100, 10},
               {1101, WC_STATIC, u"plain", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 5, 20, 100, 10}};
    CountingDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(t));
    LinkStatic link;
    // After SubclassDlgItem the dialog's lookup for 1100 returns this very object.
    ASSERT_TRUE(link.SubclassDlgItem(1100, &dialog));
    EXPECT_EQ(dialog.GetDlgItem(1100), &link);
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);

    // The press becomes STN_CLICKED to the dialog, which reflects it to the link's OnClicked;
    // OnCommand is never called.
    SendMessage(link, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(link.clicks, 1);
    EXPECT_EQ(dialog.commands, 0);
    // A control without an object of its own: the dialog hears it.
    dialog.SendDlgItemMessage(1101, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(dialog.commands, 1);

    // Painting asks for colours: the link answers them itself and shows them.
    auto *label = qobject_cast<QLabel *>(vex::ui::ControlWidgetOf(link));
    ASSERT_NE(label, nullptr);
    // grab paints the label, and painting is what asks for colours through CtlColor.
    label->grab();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(label->font().underline());
    // 8 points at 96 dpi is 8 × 96 / 72 ≈ 10.7, rounded to 11 pixels; the underlined copy keeps
    // the dialog's size.
    EXPECT_EQ(label->font().pixelSize(), 11);  // the dialog's 8 points
    EXPECT_EQ(dialog.colorQuestions, 0);
    auto *plain = vex::ui::ControlWidgetOf(dialog.GetDlgItem(1101)->m_hWnd);
    plain->grab();
    // The static without an object sends its colour question to the dialog.
    EXPECT_GE(dialog.colorQuestions, 1);

    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&dialog));
    // The tool text lands on the Qt label as its tooltip and reads back through GetText.
    ASSERT_TRUE(tips.AddTool(&link, u"Open the site"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("Open the site"));
    EXPECT_EQ(tips.GetText(&link), u"Open the site");
    dialog.DestroyWindow();
    // Destroying the dialog detaches the link, leaving m_hWnd null.
    EXPECT_EQ(link.m_hWnd, nullptr);
}

// The ink of an image's columns from `left` on, against the background colour: each pixel
// counts as far as it is from the background towards the text colour.
double InkFrom(const QImage &image, int left, QRgb background, QRgb text) {
    // With a background of gray 240 and text of gray 0, range is 240, so a pixel of gray 120 adds
    // 0.5 and one of gray 0 adds 1; pixels as light as the background or lighter add 0.
    const double range = qGray(background) - qGray(text);
    double ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = left; x < image.width(); ++x) {
            ink += std::max(0.0, (qGray(background) - qGray(image.pixel(x, y))) / range);
        }
    }
    return ink;
}

// A check box or radio button label a little wider than the room beside the indicator (the
// mapped fonts run wider than the templates' fonts) is drawn whole, narrowed, not cut at the
// control's edge. The label ends in a solid square, so that a cut loses much of its ink.
TEST(Controls, CheckAndRadioLabelsSlightlyTooWideAreNarrowedNotCut) {
    // The face is mapped through DialogFont, so the test measures with the font the control
    // actually draws in.
    const QFont font = vex::ui::DialogFont(u"MS UI Gothic", 9, 400, false);
    // The label ends in a solid square, so cutting off the end loses many dark pixels at once.
    const QString label = QString::fromUtf8("16ビット\u25A0");
    const int needed = QFontMetrics(font).horizontalAdvance(label);
    // The label is taken to start 16 pixels into the control; ink is counted from this column on.
    constexpr int kIndicatorAndGap = 13 + 3;
    // For a label needing 80 pixels, room is 72, and the control is 16 + 72 = 88 pixels wide.
    const int room = needed * 9 / 10;
    for (const DWORD kind : {DWORD(BS_AUTORADIOBUTTON), DWORD(BS_AUTOCHECKBOX)}) {
        SCOPED_TRACE(kind);
        Parent parent;
        HWND control =
            parent.Make(WC_BUTTON, kind, 100, RECT{10, 10, 10 + kIndicatorAndGap + room, 30});
        SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(vex::ui::FontHandleFor(font)),
                    TRUE);
        const std::u16string text(reinterpret_cast<const char16_t *>(label.utf16()),
                                  static_cast<std::size_t>(label.size()));
        SetWindowText(control, text.c_str());
        QWidget *widget = vex::ui::ControlWidgetOf(control);
        ASSERT_NE(widget, nullptr);
        // Colours come from the widget's palette so that the reference drawing uses the same ink
        // and background.
        const QRgb background = widget->palette().color(QPalette::Window).rgb();
        const QRgb textColor = widget->palette().color(QPalette::WindowText).rgb();
        const QImage drawn = widget->grab().toImage();

        // The label alone at its natural width.
        QImage alone(needed + 4, drawn.height(), QImage::Format_RGB32);
        alone.fill(background);
        {
            QPainter painter(&alone);
            painter.setFont(font);
            painter.setPen(textColor);
            painter.drawText(alone.rect(), Qt::AlignLeft | Qt::AlignVCenter, label);
        }
        const double whole = InkFrom(alone, 0, background, textColor);
        ASSERT_GT(whole, 0);
        // Narrowed to 9/10 of its width, the label keeps 9/10 of its ink; a cut label would
        // have lost most of the square's.
        EXPECT_NEAR(InkFrom(drawn, kIndicatorAndGap, background, textColor) / whole, 0.9, 0.05);
    }
}

TEST(Controls, ListMessagesKeepItemsDataAndSortOrder) {
    Parent parent;
    // CBS_SORT orders the items, so "Apple" is at index 0, "banana" at 1 and "cherry" at 2.
    HWND combo = parent.Make(WC_COMBOBOX, CBS_DROPDOWNLIST | CBS_SORT);
    AddItems(combo, CB_ADDSTRING, {u"banana", u"Apple", u"cherry"});
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
    char16_t text[16] = {};
    SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"Apple");
    // wParam -1 searches the whole list from the start; "CHERRY" matches "cherry" regardless of
    // case.
    EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(u"CHERRY")),
              2);
    // Data 77 goes on index 1, which is "banana" after sorting.
    EXPECT_EQ(SendMessage(combo, CB_SETITEMDATA, 1, 77), TRUE);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 77);
    // Index 5 does not exist: CB_ERR, and the selection stays empty.
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // CB_SELECTSTRING matches a prefix, so "ban" selects "banana" at index 1.
    EXPECT_EQ(SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(u"ban")),
              1);
    // Deleting "Apple" returns the remaining count 2; "banana" becomes index 0 and takes its data
    // 77 and its selection along.
    EXPECT_EQ(SendMessage(combo, CB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);  // the selection moved with its item
    EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 0, 0), 77);
    auto *qt = qobject_cast<QComboBox *>(vex::ui::ControlWidgetOf(combo));
    ASSERT_NE(qt, nullptr);
    EXPECT_EQ(qt->count(), 2);
    EXPECT_EQ(qt->currentText(), QStringLiteral("banana"));
    // None of these messages notified the parent, even though the selection changed.
    EXPECT_TRUE(parent.heard.empty());
}

TEST(Controls, ScrollBarRangePageAndPositionFollowThePlatformsRules) {
    Parent parent;
    HWND bar = parent.Make(WC_SCROLLBAR, SBS_HORZ);
    // In field order: size, mask, nMin 0, nMax 100, nPage 10, nPos 200, nTrackPos 0.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 200, 0};
    // A position past the end stops where the page covers the end: 100 - 10 + 1.
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), 91);
    SCROLLINFO read{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &read));
    EXPECT_EQ(read.nMin, 0);
    EXPECT_EQ(read.nMax, 100);
    EXPECT_EQ(read.nPage, 10u);
    EXPECT_EQ(read.nPos, 91);
    // -5 is clamped to the minimum 0; the return value is the previous position, 91.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, -5, TRUE), 91);  // the previous position
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
    auto *qt = qobject_cast<QScrollBar *>(vex::ui::ControlWidgetOf(bar));
    ASSERT_NE(qt, nullptr);
    // The Qt maximum is the last position reachable, 100 - 10 + 1 = 91, with the page as its page
    // step.
    EXPECT_EQ(qt->maximum(), 91);
    EXPECT_EQ(qt->pageStep(), 10);
}

TEST(Controls, SpinButtonAsksBeforeMovingAndWritesItsBuddy) {
    Parent parent;
    // The edit is created before the spin, so UDS_AUTOBUDDY picks it as the buddy.
    HWND edit = parent.Make(WC_EDIT, 0, 200);
    HWND spin = parent.Make(UPDOWN_CLASS, UDS_AUTOBUDDY | UDS_SETBUDDYINT, 201);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(spin, UDM_GETBUDDY, 0, 0)), edit);
    // Range 0..10 at 9; UDS_SETBUDDYINT writes the position into the edit as text.
    SendMessage(spin, UDM_SETRANGE32, 0, 10);
    SendMessage(spin, UDM_SETPOS32, 0, 9);
    char16_t text[8] = {};
    GetWindowText(edit, text, 8);
    EXPECT_EQ(std::u16string(text), u"9");
    CSpinButtonCtrl object;
    ASSERT_TRUE(object.SubclassWindow(spin));
    bool refuse = false;
    parent.onNotify = [&](NMHDR *header) -> LRESULT {
        // The notification's answer decides the move: TRUE vetoes it while refuse is set.
        return header->code == UDN_DELTAPOS && refuse ? TRUE : FALSE;
    };
    // The arrows are the two tool buttons of the widget: up then down.
    auto buttons = vex::ui::ControlWidgetOf(spin)->findChildren<QAbstractButton *>();
    ASSERT_EQ(buttons.size(), 2);
    // Up from 9 to 10, the top of the range.
    buttons[0]->click();
    EXPECT_EQ(object.GetPos(), 10);
    buttons[0]->click();  // clamped at the top without UDS_WRAP
    EXPECT_EQ(object.GetPos(), 10);
    refuse = true;
    // The move down is refused, so the position and the edit's text both stay at 10.
    buttons[1]->click();
    EXPECT_EQ(object.GetPos(), 10);
    GetWindowText(edit, text, 8);
    EXPECT_EQ(std::u16string(text), u"10");
    object.UnsubclassWindow();
}

}  // namespace
