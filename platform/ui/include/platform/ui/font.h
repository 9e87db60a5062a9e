// Fonts as window and dialog code names them: HFONT, LOGFONTW, CFont, the default GUI font, and
// the dialog font with its base units (what turns dialog units into pixels).
//
// A font handle holds a QFont. Face names the programs were written with ("MS UI Gothic",
// "MS Shell Dlg" ...) are mapped to installed families that cover Japanese (MapFontFace).
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/ui_types.h>

#include <string>
#include <string_view>

struct HFONT__;
using HFONT = HFONT__ *;
using HGDIOBJ = void *;

inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
// GetStockObject: the font controls get when nobody set one.
inline constexpr int DEFAULT_GUI_FONT = 17;

struct LOGFONTW {
    LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
using LPLOGFONTW = LOGFONTW *;

// A new font; delete it with DeleteObject. Null for a null description.
HFONT CreateFontIndirect(const LOGFONTW *font);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
// Deletes a font made by CreateFont...; stock fonts stay (TRUE, as the platform answers).
BOOL DeleteObject(HFONT font);
// DEFAULT_GUI_FONT gives the shared default font (an HFONT); other indexes give null.
HGDIOBJ GetStockObject(int index);
// Copies the font's description (size at most sizeof(LOGFONTW)); the bytes copied, 0 when the
// handle is not a font.
int GetObject(HFONT font, int size, LPVOID out);

// Owns a font handle; deletes it with the object.
class CFont {
public:
    CFont() = default;
    ~CFont();
    CFont(const CFont &) = delete;
    CFont &operator=(const CFont &) = delete;

    HFONT m_hObject = nullptr;
    operator HFONT() const { return m_hObject; }
    HFONT GetSafeHandle() const { return m_hObject; }

    BOOL CreateFontIndirect(const LOGFONTW *font);
    // pointSize in tenths of a point (90 = 9 pt), as the platform's call takes it.
    BOOL CreatePointFont(int pointSize, LPCWSTR face);
    BOOL DeleteObject();
    int GetLogFont(LOGFONTW *font) const;
    // A font object that does not own the handle (valid while the handle lives): for GetFont.
    static CFont *FromHandle(HFONT font);
};

class QFont;

namespace vex::ui {

// The installed family that stands in for a face name of the design ("MS UI Gothic" ->
// "Noto Sans CJK JP" ...); a face that is not in the table is kept as written.
std::u16string MapFontFace(std::u16string_view face);
// The font of a dialog template: mapped face, point size converted at 96 pixels per inch.
QFont DialogFont(std::u16string_view face, int pointSize, int weight, bool italic);
// The platform's dialog base units of a font: x the average width of the Latin alphabet's
// letters, y the font's height, in pixels.
SIZE DialogBaseUnits(const QFont &font);
// The QFont behind a handle (the default GUI font for null or an unknown handle).
QFont QFontOf(HFONT font);
// A font handle for a QFont, kept for the process's life per distinct font (dialog fonts).
HFONT FontHandleFor(const QFont &font);

}  // namespace vex::ui
