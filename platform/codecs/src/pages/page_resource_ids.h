// Resource numbers of the codec module's property pages, shared by its resource script and its
// code. Plain #defines only: the resource compiler reads them too.
#pragma once

#define IDD_CODEC_PAGE 101  // the page's dialog (every encoder's)
#define IDI_CODEC 101       // the module's icon, shown by IDC_MODULE_ICON

// ---- Strings (formats noted)
#define IDS_PAGE_TITLE 1
#define IDS_NOTICE_LINE1 2
#define IDS_NOTICE_LINE2 3
#define IDS_VERSION_LINE 4  // format: four %d, the parts of the module's file version
#define IDS_NAME_MPEG2 10   // the module name line of each encoder's page
#define IDS_NAME_H264 11
#define IDS_NAME_LAYER2 12
#define IDS_NAME_AAC 13
#define IDS_FILTER_BUSY 20    // shown on the page while the filter streams or is connected
#define IDS_NOT_STOPPED 21    // Apply refused because the filter streams or is connected
#define IDS_REFUSED 22        // Apply refused otherwise; format: one %d, the error (hex)
#define IDS_NOT_A_NUMBER 23   // format: two %d, the parameter's range
#define IDS_VALUE_REFUSED 24  // a value the parameter does not take
#define IDS_NO_CHOICE 25      // a list without a selection

// ---- Controls of IDD_CODEC_PAGE
#define IDC_VERSION_TEXT 1000
#define IDC_BUSY_TEXT 1010
#define IDC_NOTICE_LINE1 1050
#define IDC_NOTICE_LINE2 1051
#define IDC_MODULE_ICON 1052
#define IDC_MODULE_NAME 1060
// One row per parameter (up to kMaxCodecParams): its name, and a list for a parameter with
// named values or an edit with arrows for a number; the row's index is added to each base.
#define IDC_PARAM_LABEL 1100
#define IDC_PARAM_LIST 1200
#define IDC_PARAM_EDIT 1300
#define IDC_PARAM_SPIN 1400
#define PAGE_PARAM_ROWS 12
