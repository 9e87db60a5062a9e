// Shows VexUtil's dialog on the display with two cards (the second at 24 bits, selected) and
// saves a picture of the screen.
//   vexutil_showcase OUTPUT.png
#include <platform/card/card_devices.h>
#include <platform/card/card_state.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/controls.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "vexutil_dlg.h"
#include "vexutil_resource.h"

int main(int argc, char **argv) {
    // Exactly one argument, the output path, is required; anything else prints the usage and
    // returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexutil_showcase OUTPUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    vex::testing::TempFolder folder;
    // The card state lives in the temporary folder that VEX_CARD_DIR names; both are kept until
    // main returns.
    vex::testing::ScopedEnv cardDir("VEX_CARD_DIR", folder.path().string());
    // Card 1 is given word 0, 24 bits, so selecting it checks the 24-bit radio.
    vex::card::StateStore(folder.path().string()).Update([](vex::card::CardTable &table) {
        table.cards[1] = vex::card::CardState{};
        table.cards[1].widthWord = 0;
        return true;
    });
    // COM and the class registrations follow the same order as InitInstance.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    vex::media::RegisterMediaClasses();
    vex::card::RegisterCardDevices();

    int status = 1;
    {
        // The block scope makes the dialog, and the device references it holds, go away before
        // CoUninitialize.
        CVexUtilDlg dialog;
        if (!dialog.Create(IDD_VEXUTIL_DIALOG)) return 1;
        dialog.SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // CB_SETCURSEL sends no notification, so CBN_SELCHANGE follows to read item 1's width.
        // OnCommand reads only wParam, so lParam may be 0.
        dialog.SendDlgItemMessage(IDC_COMBO_DEVICE, CB_SETCURSEL, 1);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_COMBO_DEVICE, CBN_SELCHANGE), 0);
        // Events run for about 800 ms so the window is painted before the grab.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 800) QApplication::processEvents(QEventLoop::AllEvents, 50);
        // grabWindow(0) captures the whole primary screen, not only the dialog.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        // Status 0 only when the picture was saved.
        status = shot.save(argv[1]) ? 0 : 1;
        dialog.DestroyWindow();
    }
    CoUninitialize();
    return status;
}
