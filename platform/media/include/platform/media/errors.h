// HRESULTs and event codes of the media runtime, with the platform's values. Their names are
// known to vex::HresultName once the runtime is used (RegisterMediaHresultNames).
#pragma once

#include <platform/base/hresult.h>

// Every VFW_E_ value has the top bit set, so FAILED() holds for it. For example, 0x80040200 splits
// into severity 1, facility 4 and low word 0x0200. All of these share facility 4, so two of them
// differ only in the low word.
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = vex::detail::Hr(0x80040200);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE = vex::detail::Hr(0x80040201);
inline constexpr HRESULT VFW_E_NEED_OWNER = vex::detail::Hr(0x80040202);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = vex::detail::Hr(0x80040203);
// These are inline constexpr variables, so every translation unit that includes the header shares
// one definition without breaking the one-definition rule, and the values can be used in switch
// labels.
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = vex::detail::Hr(0x80040204);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE = vex::detail::Hr(0x80040205);
inline constexpr HRESULT VFW_E_NO_TYPES = vex::detail::Hr(0x80040206);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = vex::detail::Hr(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = vex::detail::Hr(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = vex::detail::Hr(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = vex::detail::Hr(0x8004020A);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = vex::detail::Hr(0x8004020B);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = vex::detail::Hr(0x8004020C);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = vex::detail::Hr(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN = vex::detail::Hr(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = vex::detail::Hr(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = vex::detail::Hr(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = vex::detail::Hr(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = vex::detail::Hr(0x80040212);
inline constexpr HRESULT VFW_E_NO_CLOCK = vex::detail::Hr(0x80040213);
inline constexpr HRESULT VFW_E_NO_SINK = vex::detail::Hr(0x80040214);
inline constexpr HRESULT VFW_E_NO_INTERFACE = vex::detail::Hr(0x80040215);
inline constexpr HRESULT VFW_E_NOT_FOUND = vex::detail::Hr(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = vex::detail::Hr(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = vex::detail::Hr(0x80040218);
inline constexpr HRESULT VFW_E_CHANGING_FORMAT = vex::detail::Hr(0x80040219);
// VFW_E_STATE_CHANGED through VFW_E_WRONG_STATE run consecutively from 0x0223 to 0x0227, so a
// range test on the low word catches all five.
inline constexpr HRESULT VFW_E_STATE_CHANGED = vex::detail::Hr(0x80040223);
inline constexpr HRESULT VFW_E_NOT_STOPPED = vex::detail::Hr(0x80040224);
inline constexpr HRESULT VFW_E_NOT_PAUSED = vex::detail::Hr(0x80040225);
inline constexpr HRESULT VFW_E_NOT_RUNNING = vex::detail::Hr(0x80040226);
inline constexpr HRESULT VFW_E_WRONG_STATE = vex::detail::Hr(0x80040227);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = vex::detail::Hr(0x80040228);
inline constexpr HRESULT VFW_E_INVALID_RECT = vex::detail::Hr(0x80040229);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = vex::detail::Hr(0x8004022A);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = vex::detail::Hr(0x8004022B);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = vex::detail::Hr(0x8004022C);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = vex::detail::Hr(0x8004022D);
// This shares the low word 0x022D with VFW_E_DUPLICATE_NAME and differs only in the severity bit.
// 0x0004022D is a success code, so SUCCEEDED() is true for it, and a caller who must tell it from
// S_OK compares the value itself.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = vex::detail::Hr(0x0004022D);
inline constexpr HRESULT VFW_E_TIMEOUT = vex::detail::Hr(0x8004022E);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = vex::detail::Hr(0x8004022F);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = vex::detail::Hr(0x80040230);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH = vex::detail::Hr(0x80040231);
inline constexpr HRESULT VFW_E_NOT_ALLOWED_TO_SAVE = vex::detail::Hr(0x80040232);
inline constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = vex::detail::Hr(0x80040233);
inline constexpr HRESULT VFW_E_ALREADY_CANCELLED = vex::detail::Hr(0x80040234);
inline constexpr HRESULT VFW_E_CORRUPT_GRAPH_FILE = vex::detail::Hr(0x80040235);
inline constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = vex::detail::Hr(0x80040236);
// As with every VFW_S_ value, the top bit is clear. Code that only tests FAILED() treats this
// exactly like S_OK and never notices it.
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = vex::detail::Hr(0x00040237);
inline constexpr HRESULT VFW_E_NO_ADVISE_SET = vex::detail::Hr(0x80040239);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = vex::detail::Hr(0x80040240);
inline constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = vex::detail::Hr(0x80040241);
// A caller that needs to know whether a render was partial must compare against this constant.
// Testing the sign alone makes it indistinguishable from full success.
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = vex::detail::Hr(0x00040242);
inline constexpr HRESULT VFW_E_FILE_TOO_SHORT = vex::detail::Hr(0x80040243);
inline constexpr HRESULT VFW_E_INVALID_FILE_VERSION = vex::detail::Hr(0x80040244);
inline constexpr HRESULT VFW_S_SOME_DATA_IGNORED = vex::detail::Hr(0x00040245);
inline constexpr HRESULT VFW_S_CONNECTIONS_DEFERRED = vex::detail::Hr(0x00040246);
inline constexpr HRESULT VFW_E_INVALID_CLSID = vex::detail::Hr(0x80040247);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = vex::detail::Hr(0x80040248);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = vex::detail::Hr(0x80040249);
inline constexpr HRESULT VFW_S_RESOURCE_NOT_NEEDED = vex::detail::Hr(0x00040250);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = vex::detail::Hr(0x80040251);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = vex::detail::Hr(0x80040252);
inline constexpr HRESULT VFW_S_MEDIA_TYPE_IGNORED = vex::detail::Hr(0x00040254);
inline constexpr HRESULT VFW_E_NO_DECOMPRESSOR = vex::detail::Hr(0x80040255);
inline constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = vex::detail::Hr(0x80040256);
// VFW_S_VIDEO_NOT_RENDERED and VFW_S_AUDIO_NOT_RENDERED are consecutive successes (0x0257 and
// 0x0258). Each has to be compared for explicitly.
inline constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = vex::detail::Hr(0x00040257);
inline constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = vex::detail::Hr(0x00040258);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = vex::detail::Hr(0x8004025F);
// This is a success code, so a value returned alongside it passes SUCCEEDED(). Only an equality
// test against VFW_S_ESTIMATED tells it from S_OK.
inline constexpr HRESULT VFW_S_ESTIMATED = vex::detail::Hr(0x00040260);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = vex::detail::Hr(0x80040261);
inline constexpr HRESULT VFW_E_READ_ONLY = vex::detail::Hr(0x80040262);
inline constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = vex::detail::Hr(0x80040264);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = vex::detail::Hr(0x80040265);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = vex::detail::Hr(0x80040266);
inline constexpr HRESULT VFW_S_STREAM_OFF = vex::detail::Hr(0x00040267);
// VFW_S_STREAM_OFF and VFW_S_CANT_CUE are success codes as well. A state change that returns one
// of them has not failed for FAILED().
inline constexpr HRESULT VFW_S_CANT_CUE = vex::detail::Hr(0x00040268);
inline constexpr HRESULT VFW_S_NO_STOP_TIME = vex::detail::Hr(0x00040270);
inline constexpr HRESULT VFW_E_NO_CAPTURE_HARDWARE = vex::detail::Hr(0x80040275);
inline constexpr HRESULT VFW_S_NOPREVIEWPIN = vex::detail::Hr(0x0004027E);
inline constexpr HRESULT VFW_E_FRAME_STEP_UNSUPPORTED = vex::detail::Hr(0x8004028E);
// Its low word 0x0103 sits well below the 0x0200 run, but it keeps facility 4 and the success
// severity, so SUCCEEDED() is still true for it.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = vex::detail::Hr(0x00040103);
// 0x03F2 is the highest low word listed here. Like every constant above, its name reaches
// vex::HresultName only through RegisterMediaHresultNames, while the value itself is fixed at
// compile time.
inline constexpr HRESULT VFW_E_BAD_KEY = vex::detail::Hr(0x800403F2);

namespace vex::media {
// Adds the names above to vex::HresultName (idempotent; the runtime calls it itself).
void RegisterMediaHresultNames();
}  // namespace vex::media

// Graph events (IMediaEvent, IMediaEventSink).
inline constexpr LONG EC_SYSTEMBASE = 0x00;
// Event codes are plain LONG values read through IMediaEvent and IMediaEventSink, not HRESULTs.
// They start at 0x01 and are never tested with FAILED().
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;
inline constexpr LONG EC_TIME = 0x04;
inline constexpr LONG EC_REPAINT = 0x05;
inline constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
inline constexpr LONG EC_PALETTE_CHANGED = 0x09;
inline constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x0A;
inline constexpr LONG EC_QUALITY_CHANGE = 0x0B;
inline constexpr LONG EC_SHUTTING_DOWN = 0x0C;
inline constexpr LONG EC_CLOCK_CHANGED = 0x0D;
inline constexpr LONG EC_PAUSED = 0x0E;
inline constexpr LONG EC_OPENING_FILE = 0x10;
inline constexpr LONG EC_BUFFERING_DATA = 0x11;
inline constexpr LONG EC_FULLSCREEN_LOST = 0x12;
inline constexpr LONG EC_ACTIVATE = 0x13;
inline constexpr LONG EC_NEED_RESTART = 0x14;
inline constexpr LONG EC_WINDOW_DESTROYED = 0x15;
inline constexpr LONG EC_DISPLAY_CHANGED = 0x16;
inline constexpr LONG EC_STARVATION = 0x17;
inline constexpr LONG EC_OLE_EVENT = 0x18;
inline constexpr LONG EC_NOTIFY_WINDOW = 0x19;
inline constexpr LONG EC_STREAM_CONTROL_STOPPED = 0x1A;
inline constexpr LONG EC_STREAM_CONTROL_STARTED = 0x1B;
inline constexpr LONG EC_END_OF_SEGMENT = 0x1C;
inline constexpr LONG EC_SEGMENT_STARTED = 0x1D;
inline constexpr LONG EC_LENGTH_CHANGED = 0x1E;
inline constexpr LONG EC_DEVICE_LOST = 0x1F;
// Values listed here are not contiguous, so a table indexed by event code must allow for unlisted
// codes between them.
inline constexpr LONG EC_STEP_COMPLETE = 0x24;
inline constexpr LONG EC_TIMECODE_AVAILABLE = 0x30;
inline constexpr LONG EC_EXTDEVICE_MODE_CHANGE = 0x31;
inline constexpr LONG EC_STATE_CHANGE = 0x32;
// EC_GRAPH_CHANGED and EC_CLOCK_UNSET (0x50 and 0x51) are the highest system codes listed.
inline constexpr LONG EC_GRAPH_CHANGED = 0x50;
inline constexpr LONG EC_CLOCK_UNSET = 0x51;
// 0x8000 lies above every system code here, the largest being 0x51. Application codes built as
// EC_USER + n, for example EC_USER + 1 = 0x8001, cannot collide with them while n stays
// non-negative.
inline constexpr LONG EC_USER = 0x8000;

// IMediaEventEx::SetNotifyFlags.
inline constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;
