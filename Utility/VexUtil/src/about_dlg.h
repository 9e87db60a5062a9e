// The about box of VexUtil (dialog 100): the icon, the program's name and version, OK.
#pragma once

#include <platform/ui/dialog.h>

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};
