// The standard controls: window classes (the WC_* names of resource_data.h) with their styles,
// messages and notifications, and the framework's wrapper classes.
//
// A control is a child window whose procedure keeps the control's state (items, check state,
// range and position ...) and, when the window has a widget, shows it through a Qt widget
// that fills the window. What the user does there becomes the notifications a parent
// expects: WM_COMMAND with a notification code, WM_NOTIFY with an NMHDR, WM_HSCROLL/WM_VSCROLL.
// Changes made by messages (CB_SETCURSEL, TBM_SETPOS ...) notify nobody, as on the platform.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/font.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/messages.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/ui_types.h>
#include <platform/ui/window.h>
#include <platform/ui/wnd.h>

#include <string>

// ---- Common ------------------------------------------------------------------------------

inline constexpr DWORD WS_TABSTOP = 0x00010000;
// These window styles all sit in the high 16 bits. That leaves the low word to the per-class
// styles (BS_, ES_, SS_, CBS_ ...), whose values overlap between classes and are read only by the
// control they belong to.
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_BORDER = 0x00800000;
// An extended style: it belongs in CreateWindowEx's extended-style argument, not in the style
// word.
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_STYLECHANGED = 0x007D;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// The WM_CTLCOLOR* messages are consecutive, in the same order as CTLCOLOR_*. Message minus
// WM_CTLCOLORMSGBOX gives the kind, e.g. WM_CTLCOLORBTN 0x135 - 0x132 = 3 = CTLCOLOR_BTN.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// The kind of control a reflected CtlColor is for (the framework's nCtlColor).
inline constexpr UINT CTLCOLOR_MSGBOX = 0;
inline constexpr UINT CTLCOLOR_EDIT = 1;
inline constexpr UINT CTLCOLOR_LISTBOX = 2;
inline constexpr UINT CTLCOLOR_BTN = 3;
inline constexpr UINT CTLCOLOR_DLG = 4;
inline constexpr UINT CTLCOLOR_SCROLLBAR = 5;
inline constexpr UINT CTLCOLOR_STATIC = 6;

// WM_STYLECHANGED wParam and the structure in its lParam.
struct STYLESTRUCT {
    // Both old and new styles are given, so a handler can XOR them to find the bits that changed.
    DWORD styleOld;
    DWORD styleNew;
};

// Text colours a WM_CTLCOLOR* handler sets on the device context it is given; the control
// draws its text with them.
inline constexpr int TRANSPARENT = 1;
// Background modes for SetBkMode: TRANSPARENT leaves the background behind the text unpainted,
// OPAQUE fills it with the SetBkColor colour.
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);

// Every WM_NOTIFY lParam begins with this header. NMUPDOWN, NMTREEVIEWW and NMTVDISPINFOW embed it
// as their first member, so a handler reads the pointer as LPNMHDR, checks `code`, then casts to
// the larger structure.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR *;

BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// ---- Buttons -----------------------------------------------------------------------------

inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// Button kinds are values, not bits: compare style & BS_TYPEMASK with a kind. Testing style &
// BS_CHECKBOX (0x2) would also match BS_AUTOCHECKBOX 0x3, BS_AUTO3STATE 0x6 and BS_GROUPBOX 0x7.
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
// The values CButton::GetCheck returns and SetCheck takes, through BM_GETCHECK and BM_SETCHECK.
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;
// Notification codes go in the high word of WM_COMMAND's wParam, the control id in the low word.
// They are read per the sending control's class, since BN_CLICKED and STN_CLICKED share 0.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_DOUBLECLICKED = 5;

// ---- Edit --------------------------------------------------------------------------------

inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// The same message under two names; CEdit::LimitText sends it with the character count in wParam.
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_UPDATE = 0x0400;
inline constexpr WORD EN_MAXTEXT = 0x0501;

// ---- Static ------------------------------------------------------------------------------

inline constexpr DWORD SS_LEFT = 0x00;
inline constexpr DWORD SS_CENTER = 0x01;
inline constexpr DWORD SS_RIGHT = 0x02;
inline constexpr DWORD SS_ICON = 0x03;
inline constexpr DWORD SS_BLACKRECT = 0x04;
inline constexpr DWORD SS_GRAYRECT = 0x05;
inline constexpr DWORD SS_WHITERECT = 0x06;
inline constexpr DWORD SS_BLACKFRAME = 0x07;
inline constexpr DWORD SS_GRAYFRAME = 0x08;
inline constexpr DWORD SS_WHITEFRAME = 0x09;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x0C;
inline constexpr DWORD SS_BITMAP = 0x0E;
inline constexpr DWORD SS_ETCHEDHORZ = 0x10;
inline constexpr DWORD SS_ETCHEDVERT = 0x11;
inline constexpr DWORD SS_ETCHEDFRAME = 0x12;
// The static kind is a value in the low five bits, so compare style & SS_TYPEMASK with SS_ICON,
// SS_BITMAP and the others. SS_NOPREFIX and the styles above it are separate flags outside the
// mask.
inline constexpr DWORD SS_TYPEMASK = 0x1F;
inline constexpr DWORD SS_NOPREFIX = 0x80;
inline constexpr DWORD SS_NOTIFY = 0x100;
inline constexpr DWORD SS_CENTERIMAGE = 0x200;
inline constexpr DWORD SS_SUNKEN = 0x1000;
inline constexpr WORD STN_CLICKED = 0;
inline constexpr WORD STN_DBLCLK = 1;

// ---- Combo box and list box ---------------------------------------------------------------

inline constexpr DWORD CBS_SIMPLE = 0x0001;
// The combo kind is a value in the low two bits: CBS_DROPDOWNLIST is 0x3 = CBS_SIMPLE |
// CBS_DROPDOWN. Test (style & 0x3) == CBS_DROPDOWN, since style & CBS_DROPDOWN also matches a
// drop-down list.
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
// The index messages answer -1 on failure; the CComboBox wrappers pass it through Int unchanged,
// so callers compare their int results with CB_ERR.
inline constexpr LRESULT CB_ERR = -1;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_DBLCLK = 2;
inline constexpr WORD CBN_SETFOCUS = 3;
inline constexpr WORD CBN_KILLFOCUS = 4;
inline constexpr WORD CBN_EDITCHANGE = 5;
inline constexpr WORD CBN_DROPDOWN = 7;
inline constexpr WORD CBN_CLOSEUP = 8;
inline constexpr WORD CBN_SELENDOK = 9;
inline constexpr WORD CBN_SELENDCANCEL = 10;

inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
// The list-box counterpart of CB_ERR, returned as -1 from the CListBox wrappers.
inline constexpr LRESULT LB_ERR = -1;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD LBN_SELCANCEL = 3;
inline constexpr WORD LBN_SETFOCUS = 4;
inline constexpr WORD LBN_KILLFOCUS = 5;

// ---- Scroll bar --------------------------------------------------------------------------

inline constexpr DWORD SBS_HORZ = 0x0;
inline constexpr DWORD SBS_VERT = 0x1;
// SBS_HORZ and SBS_VERT are styles of a scroll bar control. SB_HORZ, SB_VERT and SB_CTL choose
// which bar the Get/SetScroll* functions address, and CScrollBar always passes SB_CTL.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
// WM_HSCROLL / WM_VSCROLL codes (low word of wParam; the high word carries the position for
// SB_THUMBPOSITION and SB_THUMBTRACK).
inline constexpr WORD SB_LINEUP = 0;
// Horizontal names alias the vertical ones. The same code means up or left depending on whether it
// arrives in WM_VSCROLL or WM_HSCROLL.
inline constexpr WORD SB_LINELEFT = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_LINERIGHT = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGELEFT = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
inline constexpr WORD SB_PAGERIGHT = 3;
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_LEFT = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_RIGHT = 7;
inline constexpr WORD SB_ENDSCROLL = 8;
inline constexpr UINT SBM_SETPOS = 0x00E0;
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
inline constexpr UINT SBM_GETRANGE = 0x00E3;
inline constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
inline constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
inline constexpr UINT SBM_GETSCROLLINFO = 0x00EA;
// fMask bits naming the SCROLLINFO fields to set or fill. SIF_ALL leaves out SIF_DISABLENOSCROLL,
// which names no field.
inline constexpr UINT SIF_RANGE = 0x1;
inline constexpr UINT SIF_PAGE = 0x2;
inline constexpr UINT SIF_POS = 0x4;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x8;
inline constexpr UINT SIF_TRACKPOS = 0x10;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO *;

// For a scroll bar control (bar SB_CTL); windows' own scroll bars are not made here.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO *info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int *minPos, int *maxPos);

// ---- Trackbar (slider) -------------------------------------------------------------------

inline constexpr DWORD TBS_HORZ = 0x0000;
inline constexpr DWORD TBS_AUTOTICKS = 0x0001;
inline constexpr DWORD TBS_VERT = 0x0002;
inline constexpr DWORD TBS_BOTH = 0x0008;
inline constexpr DWORD TBS_NOTICKS = 0x0010;
// Trackbar, progress and up-down messages are all WM_USER based, so one number means different
// things per class. TBM_GETRANGEMIN and PBM_SETRANGE are both WM_USER + 1, so send each only to a
// control of the matching class.
inline constexpr UINT TBM_GETPOS = WM_USER;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;
inline constexpr UINT TBM_SETRANGE = WM_USER + 6;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
inline constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
inline constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
inline constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
inline constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
// A trackbar's codes in the low word of WM_HSCROLL/WM_VSCROLL. They reuse the SB_ values 0 to 8,
// with TB_ENDTRACK where SB_ENDSCROLL is.
inline constexpr WORD TB_LINEUP = 0;
inline constexpr WORD TB_LINEDOWN = 1;
inline constexpr WORD TB_PAGEUP = 2;
inline constexpr WORD TB_PAGEDOWN = 3;
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_THUMBTRACK = 5;
inline constexpr WORD TB_TOP = 6;
inline constexpr WORD TB_BOTTOM = 7;
inline constexpr WORD TB_ENDTRACK = 8;

// ---- Up-down (spin) ----------------------------------------------------------------------

inline constexpr DWORD UDS_WRAP = 0x0001;
inline constexpr DWORD UDS_SETBUDDYINT = 0x0002;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
inline constexpr DWORD UDS_AUTOBUDDY = 0x0010;
inline constexpr DWORD UDS_ARROWKEYS = 0x0020;
inline constexpr DWORD UDS_HORZ = 0x0040;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
// Both 16-bit and 32-bit range and position forms exist; CSpinButtonCtrl sends only the *32 forms.
inline constexpr UINT UDM_SETRANGE = WM_USER + 101;
inline constexpr UINT UDM_GETRANGE = WM_USER + 102;
inline constexpr UINT UDM_SETPOS = WM_USER + 103;
inline constexpr UINT UDM_GETPOS = WM_USER + 104;
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;
// Notification codes are negative numbers stored as UINT by the cast, so they compare directly
// with NMHDR::code, which is a UINT.
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// hdr comes first, so the lParam of the up-down's WM_NOTIFY can be read as LPNMHDR before it is
// cast to NMUPDOWN.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};

// ---- Progress bar ------------------------------------------------------------------------

inline constexpr DWORD PBS_SMOOTH = 0x01;
inline constexpr DWORD PBS_VERTICAL = 0x04;
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// ---- Tree view ---------------------------------------------------------------------------

struct TREEITEM__;
using HTREEITEM = TREEITEM__ *;
// Sentinel handles built from small negative numbers, for TVINSERTSTRUCTW's hParent and
// hInsertAfter and for CTreeCtrl::DeleteAllItems. They are compared by identity and never point at
// an item.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x0FFFD));
// The item's text is asked of the parent (TVN_GETDISPINFO) whenever it is needed.
inline LPWSTR const LPSTR_TEXTCALLBACK = reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(-1));

inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr DWORD TVS_TRACKSELECT = 0x0200;  // hot tracking
// mask bits saying which TVITEMW fields a message reads or fills; fields outside the mask are
// ignored.
inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;
inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
inline constexpr UINT TVM_DELETEITEM = 0x1101;
inline constexpr UINT TVM_EXPAND = 0x1102;
inline constexpr UINT TVM_GETCOUNT = 0x1105;
inline constexpr UINT TVM_GETNEXTITEM = 0x110A;
inline constexpr UINT TVM_SELECTITEM = 0x110B;
inline constexpr UINT TVM_INSERTITEM = 0x1132;
inline constexpr UINT TVM_GETITEM = 0x113E;
inline constexpr UINT TVM_SETITEM = 0x113F;
inline constexpr UINT TVE_COLLAPSE = 0x1;
inline constexpr UINT TVE_EXPAND = 0x2;
inline constexpr UINT TVGN_ROOT = 0x0;
inline constexpr UINT TVGN_NEXT = 0x1;
inline constexpr UINT TVGN_PREVIOUS = 0x2;
inline constexpr UINT TVGN_PARENT = 0x3;
inline constexpr UINT TVGN_CHILD = 0x4;
inline constexpr UINT TVGN_CARET = 0x9;
inline constexpr UINT TVC_UNKNOWN = 0;
inline constexpr UINT TVC_BYMOUSE = 1;
inline constexpr UINT TVC_BYKEYBOARD = 2;
// Tree notifications are negative codes cast to UINT, like UDN_DELTAPOS, so they compare directly
// with NMHDR::code.
inline constexpr UINT TVN_SELCHANGING = static_cast<UINT>(-450);
inline constexpr UINT TVN_SELCHANGED = static_cast<UINT>(-451);
inline constexpr UINT TVN_GETDISPINFO = static_cast<UINT>(-452);
inline constexpr UINT TVN_ITEMEXPANDED = static_cast<UINT>(-455);

// hItem names the item for TVM_GETITEM and TVM_SETITEM. With TVIF_TEXT on a get, pszText and
// cchTextMax describe the caller's buffer, as in NMTVDISPINFOW.
struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
using TVITEM = TVITEMW;
// hParent is TVI_ROOT for a top-level item. hInsertAfter is TVI_FIRST, TVI_LAST, TVI_SORT or a
// sibling, and CTreeCtrl::InsertItem's defaults are TVI_ROOT and TVI_LAST.
struct TVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
};
using TVINSERTSTRUCT = TVINSERTSTRUCTW;
using LPTVINSERTSTRUCT = TVINSERTSTRUCT *;
// TVN_SELCHANGING (return TRUE to refuse the change) and TVN_SELCHANGED.
struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action;  // TVC_*
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
using NMTREEVIEW = NMTREEVIEWW;
using LPNMTREEVIEW = NMTREEVIEW *;
// TVN_GETDISPINFO: the parent copies the text into item.pszText (cchTextMax characters).
struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
using NMTVDISPINFO = NMTVDISPINFOW;

// ---- Tab control -------------------------------------------------------------------------

inline constexpr UINT TCM_GETITEMCOUNT = 0x1304;
inline constexpr UINT TCM_DELETEITEM = 0x1308;
inline constexpr UINT TCM_DELETEALLITEMS = 0x1309;
inline constexpr UINT TCM_GETCURSEL = 0x130B;
inline constexpr UINT TCM_SETCURSEL = 0x130C;
inline constexpr UINT TCM_ADJUSTRECT = 0x1328;
inline constexpr UINT TCM_INSERTITEM = 0x133E;
inline constexpr UINT TCIF_TEXT = 0x0001;
inline constexpr UINT TCIF_PARAM = 0x0008;
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr UINT TCN_SELCHANGING = static_cast<UINT>(-552);
// mask (TCIF_TEXT, TCIF_PARAM) says whether pszText and lParam are used. CTabCtrl::InsertItem
// takes its text and lParam as parameters instead.
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
using TCITEM = TCITEMW;

// ---- Tooltips ----------------------------------------------------------------------------

inline constexpr const char16_t *TOOLTIPS_CLASS = u"tooltips_class32";

// Only forward declarations, so this header needs no Qt headers; code that calls ControlWidgetOf
// or SetStaticImage includes Qt itself.
class QWidget;
class QImage;

namespace vex::ui {

// Registers the control classes (done once, also when the library loads).
void RegisterControlClasses();
// The Qt widget that shows a control (a QPushButton, QComboBox, QSlider, QTreeWidget ...), on
// Qt's GUI thread; null for other windows or without widgets. For tests and for code that must
// reach Qt directly.
QWidget *ControlWidgetOf(HWND control);
// Shows an image in a static control (SS_ICON / SS_BITMAP).
void SetStaticImage(HWND control, const QImage &image);

}  // namespace vex::ui

// ---- Framework wrappers --------------------------------------------------------------------
// Thin: each call is the message the platform documents for it.

namespace vex::ui {
// What every wrapper shares: its messages go to its own window.
class ControlWnd : public CWnd {
protected:
    // Every wrapper goes through here, so each call returns only once the control's procedure has
    // answered. A control on another thread makes it a cross-thread send.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    // Narrows LRESULT to int: -1 (CB_ERR, LB_ERR) stays -1, and a result beyond int range would be
    // cut.
    static int Int(LRESULT value) { return static_cast<int>(value); }
    // Strings and structures travel as their address in lParam. Send is synchronous, so a pointer
    // to a local is still valid while the control reads it.
    static LPARAM Ptr(const void *p) { return reinterpret_cast<LPARAM>(p); }
    BOOL CreateControl(const char16_t *className, LPCWSTR text, DWORD style, const RECT &rect,
                       CWnd *parent, UINT id);
};
}  // namespace vex::ui

class CButton : public vex::ui::ControlWnd {
public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id);
    // One of the BST_* values, read through BM_GETCHECK.
    int GetCheck() const { return static_cast<int>(Send(BM_GETCHECK)); }
    void SetCheck(int check) { Send(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(Send(BM_GETSTATE)); }
    // The redraw flag travels in lParam, the style in wParam.
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { Send(BM_SETSTYLE, style, redraw); }
    void Click() { Send(BM_CLICK); }
};

class CEdit : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        Send(EM_SETSEL, static_cast<WPARAM>(start), end);
        (void)noScroll;
    }
    void GetSel(int &start, int &end) const;
    void LimitText(int chars = 0) { Send(EM_LIMITTEXT, static_cast<WPARAM>(chars)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(Send(EM_SETREADONLY, static_cast<WPARAM>(readOnly)));
    }
};

class CStatic : public vex::ui::ControlWnd {
public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id = 0xFFFF);
};

class CComboBox : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    // The control's index for the new string, or CB_ERR, narrowed by Int.
    int AddString(LPCWSTR text) { return Int(Send(CB_ADDSTRING, 0, Ptr(text))); }
    int InsertString(int index, LPCWSTR text) {
        return Int(Send(CB_INSERTSTRING, static_cast<WPARAM>(index), Ptr(text)));
    }
    // Takes a UINT index while the other index wrappers take int; the value goes in wParam as is.
    int DeleteString(UINT index) { return Int(Send(CB_DELETESTRING, index)); }
    void ResetContent() { Send(CB_RESETCONTENT); }
    int GetCount() const { return Int(Send(CB_GETCOUNT)); }
    int GetCurSel() const { return Int(Send(CB_GETCURSEL)); }
    int SetCurSel(int index) { return Int(Send(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    int GetLBTextLen(int index) const {
        return Int(Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    }
    // The caller's buffer must hold GetLBTextLen(index) characters and a terminator. The
    // std::u16string overload returns the text without a caller buffer.
    int GetLBText(int index, LPWSTR buffer) const {
        return Int(Send(CB_GETLBTEXT, static_cast<WPARAM>(index), Ptr(buffer)));
    }
    std::u16string GetLBText(int index) const;
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(Send(CB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return Int(Send(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    // start goes in wParam and the text in lParam. The result is the found index or CB_ERR, like
    // FindStringExact and SelectString.
    int FindString(int start, LPCWSTR text) const {
        return Int(Send(CB_FINDSTRING, static_cast<WPARAM>(start), Ptr(text)));
    }
    int FindStringExact(int start, LPCWSTR text) const {
        return Int(Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), Ptr(text)));
    }
    int SelectString(int start, LPCWSTR text) {
        return Int(Send(CB_SELECTSTRING, static_cast<WPARAM>(start), Ptr(text)));
    }
};

class CListBox : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    int AddString(LPCWSTR text) { return Int(Send(LB_ADDSTRING, 0, Ptr(text))); }
    int InsertString(int index, LPCWSTR text) {
        return Int(Send(LB_INSERTSTRING, static_cast<WPARAM>(index), Ptr(text)));
    }
    int DeleteString(UINT index) { return Int(Send(LB_DELETESTRING, index)); }
    void ResetContent() { Send(LB_RESETCONTENT); }
    int GetCount() const { return Int(Send(LB_GETCOUNT)); }
    int GetCurSel() const { return Int(Send(LB_GETCURSEL)); }
    int SetCurSel(int index) { return Int(Send(LB_SETCURSEL, static_cast<WPARAM>(index))); }
    std::u16string GetText(int index) const;
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(Send(LB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return Int(Send(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    int FindStringExact(int start, LPCWSTR text) const {
        return Int(Send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), Ptr(text)));
    }
};

class CScrollBar : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    // The scroll bar is driven through the SB_CTL scroll functions rather than SBM_* messages, so
    // it works on this control's own window.
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) {
        return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw);
    }
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) {
        ::SetScrollRange(m_hWnd, SB_CTL, minPos, maxPos, redraw);
    }
    void GetScrollRange(int *minPos, int *maxPos) const {
        ::GetScrollRange(m_hWnd, SB_CTL, minPos, maxPos);
    }
    // A null info returns FALSE before anything is sent. Otherwise TRUE, whatever position
    // ::SetScrollInfo returns.
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) {
        if (!info) return FALSE;
        ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
        return TRUE;
    }
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) const;
};

class CSliderCtrl : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    int GetPos() const { return Int(Send(TBM_GETPOS)); }
    // wParam TRUE: every SetPos asks the control to redraw.
    void SetPos(int pos) { Send(TBM_SETPOS, TRUE, pos); }
    void SetRange(int minPos, int maxPos, BOOL redraw = FALSE) {
        // MAKELPARAM packs both limits into 16-bit words, min low and max high, so a limit above
        // 65535 (e.g. 70000) is cut. SetRangeMin and SetRangeMax pass a full int in lParam.
        Send(TBM_SETRANGE, static_cast<WPARAM>(redraw), MAKELPARAM(minPos, maxPos));
    }
    void SetRangeMin(int minPos, BOOL redraw = FALSE) {
        Send(TBM_SETRANGEMIN, static_cast<WPARAM>(redraw), minPos);
    }
    void SetRangeMax(int maxPos, BOOL redraw = FALSE) {
        Send(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maxPos);
    }
    int GetRangeMin() const { return Int(Send(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return Int(Send(TBM_GETRANGEMAX)); }
    // Two sends, one per limit.
    void GetRange(int &minPos, int &maxPos) const {
        minPos = GetRangeMin();
        maxPos = GetRangeMax();
    }
    int SetPageSize(int size) { return Int(Send(TBM_SETPAGESIZE, 0, size)); }
    int GetPageSize() const { return Int(Send(TBM_GETPAGESIZE)); }
    int SetLineSize(int size) { return Int(Send(TBM_SETLINESIZE, 0, size)); }
    int GetLineSize() const { return Int(Send(TBM_GETLINESIZE)); }
    void SetTicFreq(int frequency) { Send(TBM_SETTICFREQ, static_cast<WPARAM>(frequency)); }
};

class CSpinButtonCtrl : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    int GetPos() const { return Int(Send(UDM_GETPOS32)); }
    int SetPos(int pos) { return Int(Send(UDM_SETPOS32, 0, pos)); }
    // lower in wParam, upper in lParam, as UDM_SETRANGE32 takes them; SetRange32 is the same call.
    void SetRange(int lower, int upper) { Send(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void SetRange32(int lower, int upper) { SetRange(lower, upper); }
    void GetRange(int &lower, int &upper) const;
    CWnd *SetBuddy(CWnd *buddy);
    // The buddy's handle comes back in the LRESULT and is cast to HWND.
    HWND GetBuddy() const { return reinterpret_cast<HWND>(Send(UDM_GETBUDDY)); }
};

class CProgressCtrl : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    // Like CSliderCtrl::SetRange, both limits are packed into one LPARAM, so shorts are taken.
    // SetRange32 passes each limit as a full int.
    void SetRange(short lower, short upper) { Send(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) {
        Send(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    }
    int SetPos(int pos) { return Int(Send(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() const { return Int(Send(PBM_GETPOS)); }
    // A negative delta is cast to WPARAM and travels as its two's-complement bits.
    int OffsetPos(int delta) { return Int(Send(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
    int SetStep(int step) { return Int(Send(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    int StepIt() { return Int(Send(PBM_STEPIT)); }
};

class CTreeCtrl : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    HTREEITEM InsertItem(LPTVINSERTSTRUCT insert) {
        // The control's reply, an item handle, is cast back from LRESULT.
        return reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEM, 0, Ptr(insert)));
    }
    HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM insertAfter = TVI_LAST);
    HTREEITEM InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state,
                         UINT stateMask, LPARAM lParam, HTREEITEM parent, HTREEITEM insertAfter);
    BOOL DeleteItem(HTREEITEM item) {
        return static_cast<BOOL>(Send(TVM_DELETEITEM, 0, Ptr(item)));
    }
    // TVI_ROOT stands for the whole tree, so deleting it removes every item.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL SelectItem(HTREEITEM item) {
        // TVGN_CARET makes the item the selection, which GetSelectedItem reads back with the same
        // code.
        return static_cast<BOOL>(Send(TVM_SELECTITEM, TVGN_CARET, Ptr(item)));
    }
    BOOL Expand(HTREEITEM item, UINT code) {
        return static_cast<BOOL>(Send(TVM_EXPAND, code, Ptr(item)));
    }
    // `code` is a TVGN_* relation. For TVGN_ROOT and TVGN_CARET no reference item is needed, so
    // the getters below pass null.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
        return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, code, Ptr(item)));
    }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    UINT GetCount() const { return static_cast<UINT>(Send(TVM_GETCOUNT)); }
    BOOL GetItem(TVITEM *item) const { return static_cast<BOOL>(Send(TVM_GETITEM, 0, Ptr(item))); }
    BOOL SetItem(TVITEM *item) { return static_cast<BOOL>(Send(TVM_SETITEM, 0, Ptr(item))); }
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    std::u16string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCWSTR text);
};

class CTabCtrl : public vex::ui::ControlWnd {
public:
    BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id);
    LONG InsertItem(int index, LPCWSTR text, LPARAM param = 0);
    int GetItemCount() const { return Int(Send(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return Int(Send(TCM_GETCURSEL)); }
    int SetCurSel(int index) { return Int(Send(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(Send(TCM_DELETEALLITEMS)); }
    // Display rectangle from window rectangle (larger FALSE) or back.
    void AdjustRect(BOOL larger, LPRECT rect) {
        Send(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), Ptr(rect));
    }
};

// Tooltips for windows: the text shows when the pointer rests on the tool's window.
class CToolTipCtrl : public vex::ui::ControlWnd {
public:
    ~CToolTipCtrl() override;
    BOOL Create(CWnd *parent, DWORD style = 0);
    BOOL AddTool(CWnd *tool, LPCWSTR text, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd *tool, UINT_PTR toolId = 0);
    void UpdateTipText(LPCWSTR text, CWnd *tool, UINT_PTR toolId = 0);
    // The tool's text; empty when the window is not a tool of this control.
    std::u16string GetText(CWnd *tool, UINT_PTR toolId = 0) const;
    void Activate(BOOL activate);
    // Reports active_, which Activate changes.
    BOOL IsActive() const { return active_; }
    // The pointer messages a tooltip would watch: Qt shows tips by itself, nothing to relay.
    void RelayEvent(LPMSG) {}
    // These accept and ignore their arguments; Qt decides tip timing and width.
    void SetDelayTime(UINT) {}
    void SetMaxTipWidth(int) {}

private:
    // Hands one tool's text to its window.
    void Apply(HWND tool, const std::u16string &text) const;
    // Each registered tool's window with its tip text, looked up by window handle.
    std::vector<std::pair<HWND, std::u16string>> tools_;
    // Starts true, so tips show before any Activate call.
    bool active_ = true;
};
