// Resource numbers of the encoder module's property page, shared by its resource script and its
// code. Plain #defines only: the resource compiler reads them too.
#pragma once

#define IDD_ENCODER_PAGE 101  // the page's dialog
#define IDI_ENCODER 101       // the module's icon, shown by IDC_MODULE_ICON

// ---- Strings (formats noted)
#define IDS_PAGE_TITLE 1
#define IDS_NOTICE_LINE1 2
#define IDS_NOTICE_LINE2 3
#define IDS_VERSION_LINE 4  // format: four %d, the parts of the module's file version
#define IDS_MODULE_NAME 8   // formatted like IDS_VERSION_LINE

// ---- Controls of IDD_ENCODER_PAGE
#define IDC_VERSION_TEXT 1000
#define IDC_USE_INTERLACE 1001
#define IDC_ONE_FIELD_ONLY 1002
#define IDC_INVERT_FIELD_ORDER 1003
#define IDC_INVERT_AVI1_ORDER 1005
#define IDC_BITRATE_CONTROL 1006
#define IDC_STRONG_BITRATE_CONTROL 1007
#define IDC_QUALITY_TEXT 1020
#define IDC_QUALITY 1021
#define IDC_NOTICE_LINE1 1050
#define IDC_NOTICE_LINE2 1051
#define IDC_MODULE_ICON 1052
#define IDC_MODULE_NAME 1060
