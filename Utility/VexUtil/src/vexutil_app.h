// The application object of VexUtil: COM for the thread, the card's devices, then the main
// dialog run modally; the program ends when the dialog closes (no message loop of its own).
#pragma once

#include <platform/ui/win_app.h>

class CVexUtilApp : public CWinApp {
public:
    CVexUtilApp();
    BOOL InitInstance() override;
};
