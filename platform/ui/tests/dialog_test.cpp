// Dialogs from templates: controls at the right places with the right font, the modal loop and
// its keys, data exchange both ways and a failed validation.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/ui/dialog.h>
#include <platform/ui/message_box.h>

#include <QBuffer>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <memory>

namespace {

using vex::ui::DialogItemTemplate;
using vex::ui::DialogTemplate;

// The id under which SetUp registers TestTemplate; 4242, used later, is never registered.
constexpr UINT kDialogId = 200;
constexpr WORD kName = 1001, kCheck = 1002, kRadioA = 1003, kRadioB = 1004, kCombo = 1005,
               kNumber = 1006, kLabel = 1000;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Positions and sizes are in dialog units; the combo's 80 is the height of its dropped list, not
// of the closed field.
DialogTemplate TestTemplate() {
    DialogTemplate t;
    t.caption = u"設定";
    t.fontFace = u"MS UI Gothic";
    t.pointSize = 9;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.x = 10;
    t.y = 20;
    t.cx = 200;
    t.cy = 120;
    // WS_GROUP on radio A starts its group and on the combo ends it, so the group is A then B;
    // DDX_Radio counts 0 for A and 1 for B.
    t.items = {
        {kLabel, WC_STATIC, u"名前:", kChild | SS_LEFT, 0, 7, 7, 40, 8},
        {kName, WC_EDIT, u"", kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 50, 5, 100, 12},
        {kCheck, WC_BUTTON, u"Check", kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 22, 80, 10},
        {kRadioA, WC_BUTTON, u"A", kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 7, 36,
         40, 10},
        {kRadioB, WC_BUTTON, u"B", kChild | BS_AUTORADIOBUTTON, 0, 50, 36, 40, 10},
        {kCombo, WC_COMBOBOX, u"", kChild | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST, 0, 7, 50, 100,
         80},
        {kNumber, WC_EDIT, u"", kChild | WS_TABSTOP | WS_BORDER, 0, 7, 70, 60, 12},
        {IDOK, WC_BUTTON, u"OK", kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 90, 100, 50,
         14},
        {IDCANCEL, WC_BUTTON, u"Cancel", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 145, 100, 50, 14},
    };
    return t;
}

// The templates live in a made-up module that is the resource handle while a test runs.
class DialogTest : public ::testing::Test {
protected:
    // Registers the template under module_, remembers the current resource handle and switches to
    // module_; TearDown undoes both in the reverse order.
    void SetUp() override {
        auto set = std::make_shared<vex::ui::ResourceSet>();
        set->dialogs[kDialogId] = TestTemplate();
        vex::ui::RegisterResourceSet(module_, set);
        saved_ = AfxGetResourceHandle();
        AfxSetResourceHandle(module_);
    }
    void TearDown() override {
        AfxSetResourceHandle(saved_);
        vex::ui::UnregisterResourceSet(module_);
    }

    // Used only as the key under which the resource set is registered and as the resource handle
    // during a test.
    HINSTANCE module_ = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(0xD1A10));
    HINSTANCE saved_ = nullptr;
};

// The control's screen rect relative to the dialog's window rect, both from GetWindowRect.
RECT ClientOffset(HWND dialog, HWND control) {
    RECT outer, inner;
    GetWindowRect(dialog, &outer);
    GetWindowRect(control, &inner);
    return RECT{inner.left - outer.left, inner.top - outer.top, inner.right - outer.left,
                inner.bottom - outer.top};
}

TEST_F(DialogTest, TemplateBuildsControlsAtDialogUnitPositionsInTheMappedFont) {
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    const QFont expected = vex::ui::DialogFont(u"MS UI Gothic", 9, 400, false);
    // The base units depend on the mapped font, so every position below is computed from them
    // rather than written in pixels.
    const SIZE units = vex::ui::DialogBaseUnits(expected);
    // Plausible base units for a 12-pixel font (9 points at 96 dpi).
    EXPECT_EQ(expected.pixelSize(), 12);
    EXPECT_GE(units.cx, 4);
    EXPECT_LE(units.cx, 10);
    EXPECT_GE(units.cy, 12);
    EXPECT_LE(units.cy, 22);
    EXPECT_EQ(expected.families().front(), QStringLiteral("Noto Sans CJK JP"));

    // 4 horizontal dialog units are one cx and 8 vertical ones one cy, so left and top map to
    // exactly one base unit.
    RECT probe{4, 8, 204, 88};
    ASSERT_TRUE(MapDialogRect(dialog, &probe));
    EXPECT_EQ(probe.left, units.cx);
    EXPECT_EQ(probe.top, units.cy);
    // Rounded to nearest: with cx 6, 204 × 6 + 2 = 1226 and 1226 / 4 = 306.
    EXPECT_EQ(probe.right, (204 * units.cx + 2) / 4);
    EXPECT_EQ(probe.bottom, (88 * units.cy + 4) / 8);

    RECT client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(client.right, (200 * units.cx + 2) / 4);
    EXPECT_EQ(client.bottom, (120 * units.cy + 4) / 8);
    EXPECT_EQ(dialog.GetWindowText(), u"設定");

    for (const DialogItemTemplate &item : TestTemplate().items) {
        SCOPED_TRACE(item.id);
        HWND control = GetDlgItem(dialog, item.id);
        ASSERT_NE(control, nullptr);
        RECT expectedRect{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(dialog, &expectedRect);
        const RECT got = ClientOffset(dialog, control);
        EXPECT_EQ(got.left, expectedRect.left);
        EXPECT_EQ(got.top, expectedRect.top);
        EXPECT_EQ(got.right, expectedRect.right);
        // A drop-down combo's window is the closed field, so its height is checked separately.
        if (item.className != WC_COMBOBOX) {
            EXPECT_EQ(got.bottom, expectedRect.bottom);
        } else {
            // A drop-down list's window is the closed field; the template's height is the list.
            EXPECT_LT(got.bottom, expectedRect.bottom);
        }
        const auto font = reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0));
        EXPECT_EQ(vex::ui::QFontOf(font), expected);
        // Every style bit the template asked for, apart from WS_VISIBLE, is kept on the control.
        EXPECT_EQ(GetWindowLongPtr(control, GWL_STYLE) & ~WS_VISIBLE, item.style & ~WS_VISIBLE);
    }
    EXPECT_EQ(dialog.GetDlgItemText(kLabel), u"名前:");
    // The default button comes from BS_DEFPUSHBUTTON: IDOK in the low word, DC_HASDEFID in the
    // high.
    EXPECT_EQ(dialog.GetDefID(), MAKELPARAM(IDOK, DC_HASDEFID));
    // Tab order: the tab stops in template order, wrapping.
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, kName), FALSE),
              GetDlgItem(dialog, kCheck));
    // From Cancel, the last tab stop, the order wraps to the name edit; the label has no
    // WS_TABSTOP and is skipped.
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDCANCEL), FALSE),
              GetDlgItem(dialog, kName));
    // Backwards from the check box reaches the name edit, again skipping the label.
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, kCheck), TRUE),
              GetDlgItem(dialog, kName));
    dialog.DestroyWindow();
}

TEST_F(DialogTest, IconStaticShowsTheIconOfTheDialogsOwnModule) {
    // The icon lives in another module than the resource handle: the dialog's own.
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    auto set = std::make_shared<vex::ui::ResourceSet>();
    // The template's "#101" text names this icon by number.
    set->icons[101].encoded.assign(png.begin(), png.end());
    DialogTemplate t = TestTemplate();
    t.items.push_back({1052, WC_STATIC, u"#101", kChild | SS_ICON, 0, 7, 90, 20, 20});
    set->dialogs[kDialogId] = t;
    const auto own = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(0xD1A20));
    vex::ui::RegisterResourceSet(own, set);
    CDialog dialog;
    // The dialog looks for its icon in this module, not in module_, which holds no icons.
    dialog.m_hResourceModule = own;
    ASSERT_TRUE(dialog.Create(kDialogId));
    auto *label = qobject_cast<QLabel *>(vex::ui::ControlWidgetOf(::GetDlgItem(dialog, 1052)));
    ASSERT_NE(label, nullptr);
    const QPixmap shown = label->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(20, 20));
    // A pixel inside the icon is red, so the decoded PNG is what the label shows.
    EXPECT_EQ(shown.toImage().pixelColor(5, 5), QColor(Qt::red));
    dialog.DestroyWindow();
    vex::ui::UnregisterResourceSet(own);
}

TEST_F(DialogTest, FaceNamesMapToInstalledJapaneseFamilies) {
    // Lookup ignores case ("ms shell dlg"), and a face missing from the map passes through
    // unchanged.
    const std::pair<std::u16string, std::u16string> table[] = {
        {u"MS UI Gothic", u"Noto Sans CJK JP"}, {u"ms shell dlg", u"Noto Sans CJK JP"},
        {u"MS Gothic", u"Noto Sans CJK JP"},    {u"Meiryo", u"Noto Sans CJK JP"},
        {u"Tahoma", u"Noto Sans CJK JP"},       {u"Verdana", u"Noto Sans CJK JP"},
        {u"MS Mincho", u"Noto Serif CJK JP"},   {u"Courier New", u"Noto Sans Mono CJK JP"},
        {u"Some Face", u"Some Face"},
    };
    for (const auto &[face, family] : table) {
        EXPECT_EQ(vex::ui::MapFontFace(face), family);
    }
}

// A dialog whose OnInitDialog posts what the test wants to happen inside the modal loop.
class ScriptedDialog : public CDialog {
public:
    explicit ScriptedDialog(std::function<void(ScriptedDialog &)> script, CWnd *parent = nullptr)
        : CDialog(kDialogId, parent), script_(std::move(script)) {
        // WM_APP runs the script, so what the script does happens inside the modal loop.
        MapMessage(WM_APP, &ScriptedDialog::OnScript);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        initialised = true;
        if (m_pParentWnd) ownerEnabledDuring = m_pParentWnd->IsWindowEnabled();
        // Posted rather than called, so the script runs only after the dialog is up and the modal
        // loop is pumping.
        PostMessage(WM_APP);
        return TRUE;
    }
    LRESULT OnScript(WPARAM, LPARAM) {
        script_(*this);
        return 0;
    }
    bool initialised = false;
    // Starts TRUE, so FALSE can come only from the value recorded in OnInitDialog.
    BOOL ownerEnabledDuring = TRUE;

private:
    std::function<void(ScriptedDialog &)> script_;
};

TEST_F(DialogTest, ModalLoopEndsFromAPostedCommandWithTheOwnerDisabledMeanwhile) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300},
                               nullptr, 0));
    ScriptedDialog dialog(
        [](ScriptedDialog &self) { self.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); },
        &owner);
    // The posted IDOK ends the loop; the owner was disabled while the dialog ran and is enabled
    // again afterwards.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.initialised);
    EXPECT_FALSE(dialog.ownerEnabledDuring);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(dialog.m_hWnd, nullptr);  // the window is gone
    owner.DestroyWindow();
}

TEST_F(DialogTest, DialogKeysPressTheRightButton) {
    struct Case {
        const char *name;
        WORD focus;  // the control the key goes to
        UINT key;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Enter in an edit presses the default button", kName, VK_RETURN, IDOK},
        {"Enter on a push button presses that button", IDCANCEL, VK_RETURN, IDCANCEL},
        {"Escape anywhere is Cancel", kName, VK_ESCAPE, IDCANCEL},
        {"Escape on a check box is Cancel", kCheck, VK_ESCAPE, IDCANCEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialog dialog([&c](ScriptedDialog &self) {
            // The key goes straight to the chosen control; lParam 1 is a repeat count of one.
            SendMessage(GetDlgItem(self, c.focus), WM_KEYDOWN, c.key, 1);
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
    }
}

TEST_F(DialogTest, MissingTemplateFailsTheDialog) {
    CDialog modal(4242);
    // A template that is not registered fails DoModal with -1 and sets the last error.
    EXPECT_EQ(modal.DoModal(), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    CDialog modeless;
    EXPECT_FALSE(modeless.Create(4242));
    // A control of a class nobody registered fails it too.
    DialogTemplate broken = TestTemplate();
    // A single control whose class is not registered fails the whole dialog, and no window is left
    // behind.
    broken.items.push_back({1999, u"NoSuchClass", u"", kChild, 0, 0, 0, 10, 10});
    CDialog withBadControl;
    EXPECT_FALSE(withBadControl.CreateIndirect(broken));
    EXPECT_EQ(withBadControl.m_hWnd, nullptr);
}

TEST_F(DialogTest, DialogItemNumbersParseOnlyWholeNumbersInRange) {
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    struct Case {
        const char16_t *text;
        BOOL isSigned;
        BOOL translated;
        UINT value;
    };
    // Surrounding spaces and a leading sign are accepted, while trailing text, an empty string or
    // a bare sign fail; "-1" fails unsigned, 4294967296 is past the unsigned range and 2147483648
    // past the signed one.
    const Case cases[] = {
        {u"42", TRUE, TRUE, 42},
        {u"  -17 ", TRUE, TRUE, static_cast<UINT>(-17)},
        {u"+8", FALSE, TRUE, 8},
        {u"-1", FALSE, FALSE, 0},
        {u"4294967295", FALSE, TRUE, 4294967295u},
        {u"4294967296", FALSE, FALSE, 0},
        {u"2147483648", TRUE, FALSE, 0},
        {u"12abc", TRUE, FALSE, 0},
        {u"", TRUE, FALSE, 0},
        {u"-", TRUE, FALSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        dialog.SetDlgItemText(kNumber, c.text);
        // Starts as -1 so the check proves that GetDlgItemInt wrote the flag in every case.
        BOOL translated = -1;
        EXPECT_EQ(dialog.GetDlgItemInt(kNumber, &translated, c.isSigned), c.value);
        EXPECT_EQ(translated, c.translated);
    }
    dialog.SetDlgItemInt(kNumber, static_cast<UINT>(-3), TRUE);
    EXPECT_EQ(dialog.GetDlgItemText(kNumber), u"-3");
    // Unsigned, the same bits print as 2^32 - 3 = 4294967293.
    dialog.SetDlgItemInt(kNumber, static_cast<UINT>(-3), FALSE);
    EXPECT_EQ(dialog.GetDlgItemText(kNumber), u"4294967293");
    dialog.DestroyWindow();
}

class ExchangeDialog : public CDialog {
public:
    ExchangeDialog() : CDialog(kDialogId) {}
    std::u16string name = u"初期値";
    int check = BST_CHECKED;
    int radio = 1;
    int combo = 2;
    int number = 50;

protected:
    // The DDV check follows the DDX_Text for number, so it checks the value just read from the
    // control.
    void DoDataExchange(CDataExchange *dx) override {
        DDX_Text(dx, kName, name);
        DDX_Check(dx, kCheck, check);
        DDX_Radio(dx, kRadioA, radio);
        DDX_CBIndex(dx, kCombo, combo);
        DDX_Text(dx, kNumber, number);
        DDV_MinMaxInt(dx, number, 1, 100);
    }
    // The items are added before the base OnInitDialog loads the members, so index 2 exists when
    // DDX_CBIndex selects it.
    BOOL OnInitDialog() override {
        for (const char16_t *text : {u"zero", u"one", u"two"}) {
            SendDlgItemMessage(kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        return CDialog::OnInitDialog();
    }
};

TEST_F(DialogTest, DataExchangeLoadsAndSavesAndReportsAFailedRange) {
    ExchangeDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    // Loading (OnInitDialog): members into controls.
    EXPECT_EQ(dialog.GetDlgItemText(kName), u"初期値");
    EXPECT_EQ(dialog.IsDlgButtonChecked(kCheck), BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kRadioA), BST_UNCHECKED);
    // radio 1 means the second button of the group, B.
    EXPECT_EQ(dialog.IsDlgButtonChecked(kRadioB), BST_CHECKED);
    EXPECT_EQ(dialog.SendDlgItemMessage(kCombo, CB_GETCURSEL), 2);
    EXPECT_EQ(dialog.GetDlgItemText(kNumber), u"50");

    // Saving: controls into members.
    dialog.SetDlgItemText(kName, u"変更");
    dialog.CheckDlgButton(kCheck, BST_UNCHECKED);
    dialog.CheckRadioButton(kRadioA, kRadioB, kRadioA);
    dialog.SendDlgItemMessage(kCombo, CB_SETCURSEL, 0);
    dialog.SetDlgItemInt(kNumber, 7);
    // Records the boxes shown while it lives, so a failed validation can be checked by its text
    // and icon.
    vex::ui::MessageBoxRecorder boxes;
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.name, u"変更");
    EXPECT_EQ(dialog.check, BST_UNCHECKED);
    EXPECT_EQ(dialog.radio, 0);
    EXPECT_EQ(dialog.combo, 0);
    EXPECT_EQ(dialog.number, 7);
    EXPECT_TRUE(boxes.Boxes().empty());

    // Out of range, then not a number: the user is told, the exchange fails.
    const std::pair<const char16_t *, const char16_t *> failures[] = {
        {u"500", u"Please enter an integer between 1 and 100."},
        {u"12abc", u"Please enter an integer."},
    };
    for (const auto &[text, message] : failures) {
        dialog.SetDlgItemText(kNumber, text);
        // Each bad entry shows one box and makes UpdateData return FALSE.
        EXPECT_FALSE(dialog.UpdateData(TRUE));
    }
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].text, failures[i].second);
        EXPECT_EQ(shown[i].Icon(), MB_ICONEXCLAMATION);
    }
    dialog.DestroyWindow();
}

TEST_F(DialogTest, OkRefusedByValidationKeepsTheModalDialogOpen) {
    vex::ui::MessageBoxRecorder boxes;
    int attempts = 0;
    // OnInitDialog sets 0, below the range 1..100, and posts OK and then WM_APP + 1; the first OK
    // fails validation and leaves the dialog open, then WM_APP + 1 writes 9 and posts OK again,
    // which succeeds.
    struct Script : ExchangeDialog {
        int *attempts;
        BOOL OnInitDialog() override {
            ExchangeDialog::OnInitDialog();
            SetDlgItemText(kNumber, u"0");
            PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            PostMessage(WM_APP + 1);
            return TRUE;
        }
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_APP + 1) {
                ++*attempts;
                SetDlgItemText(kNumber, u"9");
                PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return 0;
            }
            return ExchangeDialog::WindowProc(message, wParam, lParam);
        }
    } script;
    script.attempts = &attempts;
    EXPECT_EQ(script.DoModal(), IDOK);
    // One retry and one message box: only the first OK was refused.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(script.number, 9);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

}  // namespace
