// Resource ids of VexUtil (shared by its resource script and its code).
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VEXUTIL_DIALOG 102
#define IDS_DEVICE_ITEM 102
#define IDR_MAINFRAME 128
#define IDB_BANNER 129
#define IDC_COMBO_DEVICE 1000
#define IDC_RADIO_16BIT 1001
#define IDC_RADIO_24BIT 1002
#define IDM_ABOUTBOX 16
