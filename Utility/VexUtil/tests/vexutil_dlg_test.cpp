// The main dialog against real windows (Qt offscreen) and the card stand-in, whose state lives
// in a folder of the test's own.
#include "vexutil_dlg.h"

#include <gtest/gtest.h>
#include <platform/card/card_devices.h>
#include <platform/card/card_state.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/controls.h>
#include <platform/ui/window.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexutil_resource.h"

namespace {

// Each test gets its own temporary folder, named by VEX_CARD_DIR and VEX_REGISTRY_DIR, and a
// dialog object whose window is created by Open.
class VexUtilDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // COM and the class registrations are set up for each test, in the same order as
        // InitInstance.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        vex::media::RegisterMediaClasses();
        vex::card::RegisterCardDevices();
    }
    void TearDown() override {
        // A test may already have destroyed the window, so DestroyWindow is called only while one
        // exists, and before COM shuts down.
        if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
        CoUninitialize();
    }

    // Installs exactly these cards (index -> property 19 word), as `vexcard add/width` would.
    void InstallCards(const std::map<int, DWORD> &widths) {
        // clear() removes the cards of an earlier case, so only the given indices exist
        // afterwards.
        Store().Update([&](vex::card::CardTable &table) {
            table.cards.clear();
            for (const auto &[index, word] : widths) {
                vex::card::CardState card;
                card.widthWord = word;
                table.cards[index] = card;
            }
            return true;
        });
    }
    void ChangeCard(int index, const std::function<void(vex::card::CardState &)> &change) {
        Store().Update([&](vex::card::CardTable &table) {
            // Find is dereferenced without a check, so the index must have been installed.
            change(*table.Find(index));
            return true;
        });
    }
    DWORD WidthWordOf(int index) { return Store().Load().Find(index)->widthWord; }
    // A new store on the test's folder each time, so every call sees the current state.
    vex::card::StateStore Store() { return vex::card::StateStore(folder.path().string()); }

    void Open() {
        ASSERT_TRUE(dialog.Create(IDD_VEXUTIL_DIALOG));
        // Processing events lets the show handling run, so the radios hold the first device's
        // width before the test checks them.
        QApplication::processEvents();
    }
    std::vector<std::u16string> ComboItems() {
        CComboBox *combo = static_cast<CComboBox *>(dialog.GetDlgItem(IDC_COMBO_DEVICE));
        std::vector<std::u16string> items;
        // Reads every item text, so the whole list is compared at once.
        for (int i = 0; i < combo->GetCount(); ++i) items.push_back(combo->GetLBText(i));
        return items;
    }
    int Selection() {
        // -1 when nothing is selected.
        return static_cast<int>(dialog.SendDlgItemMessage(IDC_COMBO_DEVICE, CB_GETCURSEL));
    }
    // The user picks item `index` of the device list.
    void Select(int index) {
        // CB_SETCURSEL sends no notification, so CBN_SELCHANGE is sent by hand to make the dialog
        // read the device again.
        dialog.SendDlgItemMessage(IDC_COMBO_DEVICE, CB_SETCURSEL, static_cast<WPARAM>(index));
        dialog.SendMessage(
            WM_COMMAND, MAKEWPARAM(IDC_COMBO_DEVICE, CBN_SELCHANGE),
            reinterpret_cast<LPARAM>(dialog.GetDlgItem(IDC_COMBO_DEVICE)->GetSafeHwnd()));
    }
    // The user clicks a radio button on the screen.
    void Click(int id) {
        // Clicking the Qt button takes the same path as a user's click, through BN_CLICKED to
        // OnCommand.
        auto *button = qobject_cast<QAbstractButton *>(
            vex::ui::ControlWidgetOf(dialog.GetDlgItem(id)->GetSafeHwnd()));
        ASSERT_NE(button, nullptr);
        button->click();
        QApplication::processEvents();
    }
    // 0 when neither radio is checked.
    int CheckedRadio() { return dialog.GetCheckedRadioButton(IDC_RADIO_16BIT, IDC_RADIO_24BIT); }

    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv cardDir{"VEX_CARD_DIR", folder.path().string()};
    vex::testing::ScopedEnv registryDir{"VEX_REGISTRY_DIR", folder.path().string()};
    CVexUtilDlg dialog;
};

// Each case reopens the dialog on a fresh card table. It checks the items, the count and the
// selection, then checks that destroying the window empties the table.
TEST_F(VexUtilDialog, ListsDevicesUpToTheFirstMissingIndex) {
    struct Case {
        std::map<int, DWORD> cards;
        std::vector<std::u16string> items;
    };
    // Cards 0 and 2 give one item because enumeration stops at the missing 1. A lone card 1 gives
    // none. Ten cards fill the table.
    const Case cases[] = {
        {{{0, 1}}, {u"デバイス 1"}},
        {{{0, 1}, {1, 1}}, {u"デバイス 1", u"デバイス 2"}},
        {{{0, 1}, {2, 1}}, {u"デバイス 1"}},
        {{{1, 1}}, {}},
        {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}},
         {u"デバイス 1", u"デバイス 2", u"デバイス 3", u"デバイス 4", u"デバイス 5", u"デバイス 6",
          u"デバイス 7", u"デバイス 8", u"デバイス 9", u"デバイス 10"}},
    };
    for (const Case &c : cases) {
        InstallCards(c.cards);
        Open();
        EXPECT_EQ(ComboItems(), c.items) << c.cards.size() << " cards";
        EXPECT_EQ(dialog.DeviceCount(), static_cast<int>(c.items.size()));
        EXPECT_EQ(Selection(), c.items.empty() ? -1 : 0);
        dialog.DestroyWindow();
        EXPECT_EQ(dialog.DeviceCount(), 0);
    }
}

TEST_F(VexUtilDialog, ShowsTheWidthOfTheSelectedDevice) {
    // Property 19: 1 is 16 bits, every other word 24 bits.
    InstallCards({{0, 1}, {1, 0}, {2, 2}, {3, 0xFFFFFFFF}});
    Open();
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_16BIT) << "shown with the first device selected";
    // Indexed by device: only device 0, with word 1, shows 16 bits.
    const int expected[] = {IDC_RADIO_16BIT, IDC_RADIO_24BIT, IDC_RADIO_24BIT, IDC_RADIO_24BIT};
    // Devices 0 and 2 are visited again to show that each selection reads afresh instead of
    // keeping earlier state.
    for (int index : {1, 2, 3, 0, 2}) {
        Select(index);
        EXPECT_EQ(CheckedRadio(), expected[index]) << "device " << index;
        // Exactly one radio is checked after each read.
        EXPECT_NE(dialog.IsDlgButtonChecked(IDC_RADIO_16BIT),
                  dialog.IsDlgButtonChecked(IDC_RADIO_24BIT));
    }
}

// After writing, switching to the other device and back shows the radio comes from the stored
// word, not from the last click.
TEST_F(VexUtilDialog, ClickWritesTheSelectedDeviceOnlyAndReselectingReadsItBack) {
    InstallCards({{0, 1}, {1, 1}});
    Open();
    Select(1);
    Click(IDC_RADIO_24BIT);
    EXPECT_EQ(WidthWordOf(1), 0u);
    EXPECT_EQ(WidthWordOf(0), 1u) << "the other device is untouched";

    Select(0);
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_16BIT);
    Select(1);
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_24BIT);

    Click(IDC_RADIO_16BIT);
    EXPECT_EQ(WidthWordOf(1), 1u);
    Select(1);
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_16BIT);
}

TEST_F(VexUtilDialog, ChangesMadeElsewhereAreReadAtTheNextSelection) {
    InstallCards({{0, 1}});
    Open();
    ChangeCard(0, [](vex::card::CardState &card) { card.widthWord = 0; });  // vexcard width 0 24
    // The dialog caches nothing, so the next selection reads the changed word.
    Select(0);
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_24BIT);
}

// Card 1 without card 0 lists no device, so there is no selection to read from or write to.
TEST_F(VexUtilDialog, WithoutDevicesNothingIsCheckedAndClicksWriteNothing) {
    InstallCards({{1, 0}});
    Open();
    EXPECT_EQ(CheckedRadio(), 0);
    // The click finds no selected device, so card 1 keeps word 0.
    Click(IDC_RADIO_16BIT);
    Select(0);
    EXPECT_EQ(WidthWordOf(1), 0u);
}

TEST_F(VexUtilDialog, UnpluggedDeviceLeavesRadiosAndStateAsTheyAre) {
    InstallCards({{0, 1}});
    Open();
    ChangeCard(0, [](vex::card::CardState &card) { card.plugged = false; });
    Click(IDC_RADIO_24BIT);  // the write fails; the radio shows the click
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_24BIT);
    Select(0);  // the read fails: the radios stay
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_24BIT);
    ChangeCard(0, [](vex::card::CardState &card) { card.plugged = true; });
    // The failed write left the stored word at 1.
    EXPECT_EQ(WidthWordOf(0), 1u);
    Select(0);
    EXPECT_EQ(CheckedRadio(), IDC_RADIO_16BIT);
}

// Watches (on a Qt timer, which runs inside modal loops too) for the about box, records what it
// shows, and presses its OK button.
class AboutBoxAnswerer {
public:
    // Polls every 20 ms until a box is found.
    AboutBoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start(20);
    }
    int boxes = 0;
    QString title;
    QStringList texts;

private:
    void Look() {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // The about box is recognised by "VexUtil" in the title of a visible top-level window.
            if (!window->isVisible() || !window->windowTitle().contains("VexUtil")) continue;
            ++boxes;
            title = window->windowTitle();
            for (QLabel *label : window->findChildren<QLabel *>()) texts << label->text();
            // The timer is stopped before OK is clicked, so a box is counted only once.
            timer_.stop();
            for (QPushButton *button : window->findChildren<QPushButton *>())
                if (button->text() == "OK") button->click();
            return;
        }
    }
    QTimer timer_;
};

TEST_F(VexUtilDialog, AboutCommandOpensTheAboutBoxModally) {
    InstallCards({{0, 1}});
    Open();
    AboutBoxAnswerer seen;
    // IDM_ABOUTBOX + 5 still counts as the about command once the dialog masks the low four bits.
    // SendMessage returns only after the answerer has closed the modal box.
    EXPECT_EQ(dialog.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX + 5, 0), 0);
    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.title, QString::fromUtf8("バージョン情報 VexUtil"));
    EXPECT_TRUE(seen.texts.contains("VexUtil, Version 1.0")) << seen.texts.join("|").toStdString();
    EXPECT_TRUE(dialog.IsWindowVisible()) << "the main dialog stays open";
}

// Without a system menu, the about command is on a pop-up menu of a right click.
TEST_F(VexUtilDialog, RightClickMenuOffersTheAboutCommand) {
    InstallCards({{0, 1}});
    Open();
    QString menuText;
    // Scheduled before the menu opens, because the menu's exec blocks inside SendMessage. The
    // timer records and triggers the first action, then closes the menu.
    QTimer::singleShot(20, [&] {
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || menu->actions().empty()) return;
        menuText = menu->actions().front()->text();
        menu->actions().front()->trigger();
        menu->close();
    });
    AboutBoxAnswerer seen;
    dialog.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    QElapsedTimer waited;
    waited.start();
    // The box opens only after the menu has closed, so events are processed for up to 5 seconds
    // until it is seen.
    while (seen.boxes == 0 && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(menuText, QString::fromUtf8("バージョン情報 VexUtil(&A)..."));
    EXPECT_EQ(seen.boxes, 1);
}

TEST_F(VexUtilDialog, StringsAndCaptionAreTheProgramsOwnJapaneseResources) {
    InstallCards({{0, 1}});
    Open();
    // The caption and the button texts come from the program's dialog resource; the about string
    // is read directly with LoadString.
    EXPECT_EQ(dialog.GetWindowText(), u"Vexmora ユーティリティー");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_RADIO_16BIT), u"16ビット");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_RADIO_24BIT), u"24ビット");
    EXPECT_EQ(dialog.GetDlgItemText(IDOK), u"終了");
    ASSERT_NE(vex::ui::WidgetOf(dialog.GetSafeHwnd()), nullptr);
    EXPECT_FALSE(vex::ui::WidgetOf(dialog.GetSafeHwnd())->windowIcon().isNull());
    char16_t text[64]{};
    ASSERT_GT(LoadString(AfxGetResourceHandle(), IDS_ABOUTBOX, text, 64), 0);
    EXPECT_EQ(std::u16string(text), u"バージョン情報 VexUtil(&A)...");
}

}  // namespace
