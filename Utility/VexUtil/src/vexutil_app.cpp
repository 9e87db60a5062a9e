#include "vexutil_app.h"

#include <platform/card/card_devices.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>

#include "vexutil_dlg.h"

CVexUtilApp::CVexUtilApp() : CWinApp(u"VexUtil") {}

BOOL CVexUtilApp::InitInstance() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    vex::media::RegisterMediaClasses();
    vex::card::RegisterCardDevices();
    {
        CVexUtilDlg dialog;
        dialog.DoModal();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    // The dialog was the program: end without entering the message loop.
    return FALSE;
}
