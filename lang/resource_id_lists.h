// What every language module must hold, as tables over resource_ids.h: the checks of the
// language modules and the application share them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "resource_ids.h"

namespace vex::lang {

// A string the application formats, with the conversions it passes ("" for plain text).
struct RequiredString {
    std::uint32_t id;
    const char *conversions;  // e.g. "d": one %d; "X": one 32-bit hex number (%08X)
};

inline constexpr RequiredString kRequiredStrings[] = {
    {IDP_OLE_INIT_FAILED, ""},     {IDS_SELECT_REC_FOLDER, ""},   {IDS_SELECT_SNAP_FOLDER, ""},
    {IDS_DEVICE_OPEN_HINT, ""},    {IDS_LINK_SUPPORT, ""},        {IDS_LINK_HOME, ""},
    {IDS_LINK_DOWNLOAD, ""},       {IDS_REC_FILE_FAILED, ""},     {IDR_MAINFRAME, ""},
    {IDS_DEVICE_TITLE, "d"},       {IDS_AVI_FILE_TYPE, ""},       {IDS_ERROR_CAPTION, ""},
    {IDS_GRAPH_ERROR, "X"},        {IDS_REC_ARMED, ""},           {IDS_DISARM_QUESTION, ""},
    {IDS_DISARM_CAPTION, ""},      {IDS_RECORDING, ""},           {IDS_AUDIO_ENCODER, ""},
    {IDS_VIDEO_ENCODER, ""},       {IDS_MULTIPLEXER, ""},         {IDS_PROPERTIES, ""},
    {IDS_FILE_TYPE, ""},           {IDS_NO_ENCODER, ""},          {IDS_REC_ERROR, "X"},
    {IDS_NOTICE_CAPTION, ""},      {IDS_PREVIEW_FAILED, ""},      {IDS_MJPEG_QUALITY, ""},
    {IDS_SIGNAL_LOST, ""},         {IDS_SIGNAL_UNSTABLE, ""},     {IDS_DEVICE_REMOVED, ""},
    {IDS_RECOMMENDED, ""},         {IDS_LANGUAGE_NEXT_START, ""}, {IDS_DRIVER_TOO_OLD, "u"},
    {IDS_PREVIEW_NO_RENDERER, ""}, {IDS_PREVIEW_NO_DECODER, ""},
};

// The dialog result ids OK and Cancel, as their buttons' control ids.
inline constexpr std::uint16_t kIdOk = 1;
inline constexpr std::uint16_t kIdCancel = 2;

// A dialog template and every control id in it (IDC_STATIC controls aside).
struct RequiredDialog {
    std::uint32_t id;
    std::initializer_list<std::uint16_t> controls;
};

inline const RequiredDialog kRequiredDialogs[] = {
    {IDD_ABOUTBOX, {kIdOk}},
    {IDD_PREFERENCES, {IDC_PREFS_CAPTION, IDC_PREFS_FRAME, IDC_PREFS_TREE, kIdOk, kIdCancel}},
    {IDD_CAPTURE_PAGE,
     {IDC_REC_PATH, IDC_AUTO_REC, IDC_REC_QUALITY, IDC_SNAP_PATH, IDC_SNAP_INTERVAL,
      IDC_SNAP_INTERVAL_SPIN, IDC_AUTO_SNAP, IDC_BROWSE_REC, IDC_BROWSE_SNAP, IDC_CAPTURE_DEFAULTS,
      IDC_REC_QUALITY_VALUE, IDC_LANGUAGE, IDC_RENDERER_2, IDC_RENDERER_3, IDC_RENDERER_4,
      IDC_ALWAYS_ON_TOP, IDC_AUDIO_WIDTH_0, IDC_AUDIO_WIDTH_1, IDC_AUDIO_WIDTH_2}},
    {IDD_ABOUT_PAGE, {IDC_LINK_SUPPORT, IDC_LINK_HOME, IDC_LINK_DOWNLOAD}},
    {IDD_ENCMUX_PAGE,
     {// 1045 to 1063: encoder lists, buttons and labels, MPEG-2 preset lists
      1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054, 1055, 1056, 1057, 1058, 1059,
      1060, 1061, 1062, 1063,
      // 1067 to 1084: MPEG-2 labels, frames 1079 and 1080, MPEG-2 number lists
      1067, 1068, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080, 1081,
      1082, 1083, 1084,
      // 1085 to 1110: MP4 labels, lists, number lists, frame 1109 and switch 1110
      1085, 1086, 1087, 1088, 1089, 1090, 1091, 1092, 1093, 1094, 1095, 1096, 1097, 1098, 1099,
      1100, 1101, 1102, 1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110,
      // count, AVI interleaving, MJPEG quality, defaults, combinations
      IDC_COUNT_SPIN, IDC_COUNT, IDC_COUNT_LABEL, IDC_COUNT_UNIT, IDC_INTERLEAVE_NONE,
      IDC_INTERLEAVE_CAPTURE, IDC_INTERLEAVE_FULL, IDC_INTERLEAVE_BUFFERED, IDC_INTERLEAVE_DURATION,
      IDC_INTERLEAVE_PREROLL, IDC_INTERLEAVE_DEFAULTS, IDC_MJPEG_QUALITY, IDC_MJPEG_QUALITY_VALUE,
      IDC_ENCMUX_DEFAULTS, IDC_COMBINATION_MPEG2, IDC_COMBINATION_USER, IDC_COMBINATION_MP4,
      IDC_COMBINATION_MJPEG}},
};

// Commands the toolbars and the accelerator table may give.
inline constexpr std::uint16_t kCommands[] = {ID_VIEW_PICTURE_ONLY,
                                              ID_VIEW_HALF_SIZE,
                                              ID_VIEW_FULL_SIZE,
                                              ID_VIEW_KEEP_ASPECT,
                                              ID_PREFERENCES,
                                              ID_PLAY_OPEN,
                                              ID_PLAY_STEP,
                                              ID_PLAY_PAUSE,
                                              ID_STOP,
                                              ID_RECORD,
                                              ID_SNAPSHOT,
                                              ID_RECORD_KEY,
                                              ID_NO_ACTION,
                                              ID_PLAYBACK_SLIDER,
                                              ID_PB_OPEN,
                                              ID_PB_STEP,
                                              ID_PB_PAUSE,
                                              ID_PB_STOP,
                                              ID_PB_RECORD,
                                              ID_PB_SNAPSHOT,
                                              ID_PB_BACK30,
                                              ID_PB_FORWARD30,
                                              ID_PB_PICTURE_MAXIMISED,
                                              ID_PB_PREFERENCES,
                                              ID_APP_ABOUT,
                                              ID_APP_EXIT};

// The main toolbar's images (bitmap 147): twelve buttons of 16 x 15.
inline constexpr int kMainToolbarImages = 12;

}  // namespace vex::lang
