/*
 * Builds the about box from the IDD_ABOUTBOX dialog resource; nothing else is set up.
 */
#include "about_dlg.h"

#include "vexutil_resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
