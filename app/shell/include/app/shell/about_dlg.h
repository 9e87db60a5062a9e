// CAboutDlg: the about box, dialog template 100 of the language module; it does nothing but
// show itself.
#pragma once

#include <platform/ui/dialog.h>

class CAboutDlg : public CDialog {
public:
    static constexpr UINT IDD = 100;
    explicit CAboutDlg(CWnd *parent = nullptr) : CDialog(IDD, parent) {}
};
