// Resource numbers of the language modules (VEXLang_JPN.dll, VEXLang_ENG.dll), shared by their
// scripts and by the application. Plain #defines only: the resource compiler reads them too.
#pragma once

// ---- Frame, menus, toolbars, accelerators, icons
#define IDR_MAINFRAME 128         // menu, icon and string (window title)
#define IDR_PLAYBACK_TOOLBAR 132  // toolbar and its bitmap
#define IDR_ACCELERATORS 144
#define IDB_MAIN_TOOLBAR 147  // twelve button images of the main toolbar

// ---- Dialogs
#define IDD_ABOUTBOX 100
#define IDD_PREFERENCES 129
#define IDD_CAPTURE_PAGE 135
#define IDD_ABOUT_PAGE 138
#define IDD_ENCMUX_PAGE 141

// ---- Strings (formats and their arguments noted)
#define IDP_OLE_INIT_FAILED 100
#define IDS_SELECT_REC_FOLDER 101   // folder picker title, recording folder
#define IDS_SELECT_SNAP_FOLDER 102  // folder picker title, snapshot folder
#define IDS_DEVICE_OPEN_HINT 104    // appended after "\n\n" to device-open failures
#define IDS_LINK_SUPPORT 105        // about page link 1081: text and target
#define IDS_LINK_HOME 106           // about page link 1082
#define IDS_LINK_DOWNLOAD 107       // about page link 1083
#define IDS_REC_FILE_FAILED 108
#define IDS_DEVICE_TITLE 129  // format: %d, the device number 1 to 4
#define IDS_PANE_PROGRESS 501
#define IDS_PANE_TIME 502
#define IDS_PANE_RECORDING 503
#define IDS_PANE_FORMAT 504
#define IDS_AVI_FILE_TYPE 1008  // file-type name of the playback open dialog
#define IDS_ERROR_CAPTION 1009
#define IDS_GRAPH_ERROR 1010      // format: 0x%08X, the 32-bit graph error code
#define IDS_REC_ARMED 1011        // status text: recording armed
#define IDS_DISARM_QUESTION 1012  // Yes keeps automatic recording armed
#define IDS_DISARM_CAPTION 1013
#define IDS_RECORDING 1014  // status text: recording
#define IDS_AUDIO_ENCODER 1016
#define IDS_VIDEO_ENCODER 1017
#define IDS_MULTIPLEXER 1018
#define IDS_PROPERTIES 1019
#define IDS_FILE_TYPE 1020
#define IDS_NO_ENCODER 1021  // first entry of the encoder lists, also the stored name
#define IDS_REC_ERROR 1022   // format: 0x%08X, the 32-bit graph error code
#define IDS_NOTICE_CAPTION 1025
#define IDS_PREVIEW_FAILED 1026
#define IDS_MJPEG_QUALITY 1028
#define IDS_SIGNAL_LOST 1200
#define IDS_SIGNAL_UNSTABLE 1201
#define IDS_DEVICE_REMOVED 1203
#define IDS_RECOMMENDED 1204  // marks the recommended entry of a number list
#define IDS_LANGUAGE_NEXT_START 1206
#define IDS_DRIVER_TOO_OLD 1207       // format: %u, the driver version
#define IDS_PREVIEW_NO_RENDERER 1208  // preview failure 0x30004600
#define IDS_PREVIEW_NO_DECODER 1209   // preview failure 0x30000810
#define AFX_IDS_IDLEMESSAGE 0xE001    // status bar text when idle

// ---- Commands (toolbars, accelerators)
#define ID_VIEW_PICTURE_ONLY 32774
#define ID_VIEW_HALF_SIZE 32775
#define ID_VIEW_FULL_SIZE 32776
#define ID_VIEW_KEEP_ASPECT 32777
#define ID_PREFERENCES 32778
#define ID_PLAY_OPEN 32781
#define ID_PLAY_STEP 32782
#define ID_PLAY_PAUSE 32783
#define ID_STOP 32784
#define ID_RECORD 32785
#define ID_SNAPSHOT 32786
#define ID_RECORD_KEY 32881
#define ID_NO_ACTION 33001
#define ID_PLAYBACK_SLIDER 33780
#define ID_PB_OPEN 34001
#define ID_PB_STEP 34002
#define ID_PB_PAUSE 34003
#define ID_PB_STOP 34004
#define ID_PB_RECORD 34005
#define ID_PB_SNAPSHOT 34006
#define ID_PB_BACK30 34010
#define ID_PB_FORWARD30 34012
#define ID_PB_PICTURE_MAXIMISED 34013
#define ID_PB_PREFERENCES 34014
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141

// ---- Preferences dialog (129)
#define IDC_PREFS_CAPTION 1004
#define IDC_PREFS_FRAME 1009
#define IDC_PREFS_TREE 1010

// ---- Capture settings page (135)
#define IDC_REC_PATH 1001
#define IDC_AUTO_REC 1003
#define IDC_REC_QUALITY 1004
#define IDC_SNAP_PATH 1005
#define IDC_SNAP_INTERVAL 1006  // the spin button's buddy
#define IDC_SNAP_INTERVAL_SPIN 1007
#define IDC_AUTO_SNAP 1009
#define IDC_BROWSE_REC 1011
#define IDC_BROWSE_SNAP 1012
#define IDC_CAPTURE_DEFAULTS 1013
#define IDC_REC_QUALITY_VALUE 1027
#define IDC_LANGUAGE 1120
#define IDC_RENDERER_2 1127
#define IDC_RENDERER_3 1128
#define IDC_RENDERER_4 1129
#define IDC_ALWAYS_ON_TOP 1130
#define IDC_AUDIO_WIDTH_0 1132
#define IDC_AUDIO_WIDTH_1 1133
#define IDC_AUDIO_WIDTH_2 1134

// ---- About page (138)
#define IDC_LINK_SUPPORT 1081   // string 105
#define IDC_LINK_HOME 1082      // string 106
#define IDC_LINK_DOWNLOAD 1083  // string 107

// ---- Encoder and multiplexer page (141)
#define IDC_AUDIO_ENCODER 1045
#define IDC_AUDIO_ENCODER_PROPS 1046
#define IDC_VIDEO_ENCODER 1047
#define IDC_VIDEO_ENCODER_PROPS 1048
#define IDC_MUXER 1049
#define IDC_MUXER_PROPS 1050
#define IDC_FILE_TYPE 1051
#define IDC_AUDIO_ENCODER_LABEL 1052
#define IDC_VIDEO_ENCODER_LABEL 1053
#define IDC_MUXER_LABEL 1054
#define IDC_FILE_TYPE_LABEL 1055
// MPEG-2: four groups of video preset / audio lists with three labels each, number lists for
// the third and fourth group.
#define IDC_M2_VIDEO_1 1056
#define IDC_M2_AUDIO_1 1057
#define IDC_M2_VIDEO_2 1058
#define IDC_M2_AUDIO_2 1059
#define IDC_M2_VIDEO_3 1060
#define IDC_M2_AUDIO_3 1061
#define IDC_M2_VIDEO_4 1062
#define IDC_M2_AUDIO_4 1063
#define IDC_M2_LABEL_FIRST 1067  // 1067 to 1078: group name, "video", "audio" per group
#define IDC_M2_LABEL_LAST 1078
#define IDC_M2_FRAME 1079
#define IDC_ENCODER_FRAME 1080
#define IDC_M2_NUMBER_4 1081
#define IDC_M2_NUMBER_3_LABEL 1082
#define IDC_M2_NUMBER_3 1083
#define IDC_M2_NUMBER_4_LABEL 1084
// MP4: per group g (0 to 3) labels 1085 + 5g .. 1087 + 5g, video 1088 + 5g, audio 1089 + 5g.
#define IDC_MP4_FIRST 1085
#define IDC_MP4_VIDEO_1 1088
#define IDC_MP4_AUDIO_1 1089
#define IDC_MP4_VIDEO_2 1093
#define IDC_MP4_AUDIO_2 1094
#define IDC_MP4_VIDEO_3 1098
#define IDC_MP4_AUDIO_3 1099
#define IDC_MP4_VIDEO_4 1103
#define IDC_MP4_AUDIO_4 1104
#define IDC_MP4_NUMBER_3 1105
#define IDC_MP4_NUMBER_3_LABEL 1106
#define IDC_MP4_NUMBER_4 1107
#define IDC_MP4_NUMBER_4_LABEL 1108
#define IDC_MP4_FRAME 1109
#define IDC_MP4_SWITCH 1110
#define IDC_COUNT_SPIN 1114
#define IDC_COUNT 1115
#define IDC_COUNT_LABEL 1118
#define IDC_COUNT_UNIT 1119
#define IDC_INTERLEAVE_NONE 1121
#define IDC_INTERLEAVE_CAPTURE 1122
#define IDC_INTERLEAVE_FULL 1123
#define IDC_INTERLEAVE_BUFFERED 1124
#define IDC_INTERLEAVE_DURATION 1125
#define IDC_INTERLEAVE_PREROLL 1126
#define IDC_INTERLEAVE_DEFAULTS 1131
#define IDC_MJPEG_QUALITY 1137
#define IDC_MJPEG_QUALITY_VALUE 1138
#define IDC_ENCMUX_DEFAULTS 1139
#define IDC_COMBINATION_MPEG2 1300
#define IDC_COMBINATION_USER 1301
#define IDC_COMBINATION_MP4 1302
#define IDC_COMBINATION_MJPEG 1303
