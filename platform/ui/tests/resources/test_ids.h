// Symbols of the loader tests' resource module.
#pragma once

#define IDS_HELLO 1
#define IDS_SECOND 2
#define IDI_MAIN 128
#define IDC_POINTER 200
#define IDB_STRIP 147
#define IDR_ACCEL 144
#define IDD_ABOUT 100
#define IDC_LINK 1081
