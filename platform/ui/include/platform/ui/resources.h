// Loading resources by number from a module: raw resource data, icons, cursors, bitmaps and
// version information, and the Qt objects behind the handles. (Accelerator tables:
// FindAcceleratorTable in resource_data.h, or LoadAccelerators of the accelerator calls.)
//
// A module is named by its handle: one from LoadLibrary (platform/base/module.h), the running
// program's own (GetModuleHandle(nullptr), AfxGetInstanceHandle()), a module's own
// (vex::ui::ModuleHandleOf(address in it)), or a handle a test registered a set for
// (resource_data.h). A null module means the program. A missing module or resource gives
// null / 0 and the error ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND. docs/resources.md tells more.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/resource_data.h>

#include <memory>
#include <string>
#include <vector>

class QCursor;
class QIcon;
class QImage;

struct HICON__;
using HICON = HICON__ *;
using HCURSOR = HICON;  // a cursor is an icon with a hot spot, as on the platform
struct HBITMAP__;
using HBITMAP = HBITMAP__ *;
struct HRSRC__;
using HRSRC = HRSRC__ *;
using HGLOBAL = void *;

// Resource names: a number (MAKEINTRESOURCE) or the text "#<number>".
inline LPWSTR MAKEINTRESOURCE(UINT id) {
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(LPCWSTR name) {
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

// The platform's own cursors and icons (module null).
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCWSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCWSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCWSTR IDC_CROSS = MAKEINTRESOURCE(32515);
inline const LPCWSTR IDC_UPARROW = MAKEINTRESOURCE(32516);
inline const LPCWSTR IDC_SIZENWSE = MAKEINTRESOURCE(32642);
inline const LPCWSTR IDC_SIZENESW = MAKEINTRESOURCE(32643);
inline const LPCWSTR IDC_SIZEWE = MAKEINTRESOURCE(32644);
inline const LPCWSTR IDC_SIZENS = MAKEINTRESOURCE(32645);
inline const LPCWSTR IDC_SIZEALL = MAKEINTRESOURCE(32646);
inline const LPCWSTR IDC_NO = MAKEINTRESOURCE(32648);
inline const LPCWSTR IDC_HAND = MAKEINTRESOURCE(32649);
inline const LPCWSTR IDC_APPSTARTING = MAKEINTRESOURCE(32650);
inline const LPCWSTR IDC_HELP = MAKEINTRESOURCE(32651);
inline const LPCWSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const LPCWSTR IDI_ERROR = MAKEINTRESOURCE(32513);
inline const LPCWSTR IDI_HAND = IDI_ERROR;
inline const LPCWSTR IDI_QUESTION = MAKEINTRESOURCE(32514);
inline const LPCWSTR IDI_WARNING = MAKEINTRESOURCE(32515);
inline const LPCWSTR IDI_EXCLAMATION = IDI_WARNING;
inline const LPCWSTR IDI_INFORMATION = MAKEINTRESOURCE(32516);
inline const LPCWSTR IDI_ASTERISK = IDI_INFORMATION;

// LoadImage.
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
inline constexpr UINT LR_SHARED = 0x8000;

// Modules. GetModuleHandle(nullptr) is the running program; a name finds a loaded module by
// its path or file name, without counting a reference. AfxGetInstanceHandle() is the program.
HMODULE GetModuleHandle(LPCWSTR moduleName);
HINSTANCE AfxGetInstanceHandle();

// Raw resources. `type` is MAKEINTRESOURCE(RT_...). LockResource gives: an image's PNG/BMP
// bytes (RT_BITMAP, RT_ICON, RT_CURSOR), a string's UTF-16 units without terminator
// (RT_STRING, by the string's own id), the version block GetFileVersionInfo gives
// (RT_VERSION, id 1), and for RT_DIALOG, RT_MENU, RT_TOOLBAR and RT_ACCELERATOR the decoded
// vex::ui structure (const DialogTemplate *, const std::vector<MenuItemTemplate> *,
// const ToolBarTemplate *, const std::vector<AccelEntry> *). The data lives as long as the
// module's resources.
HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// Icons and cursors are shared: loading the same one again gives the same handle, and
// DestroyIcon / DestroyCursor leave shared ones alone. The standard ones need module null.
HICON LoadIcon(HINSTANCE module, LPCWSTR name);
HCURSOR LoadCursor(HINSTANCE module, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);

// A new bitmap each call; free it with DeleteObject.
HBITMAP LoadBitmap(HINSTANCE module, LPCWSTR name);
BOOL DeleteObject(HBITMAP bitmap);

// IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR by name from the module, or with LR_LOADFROMFILE
// from a PNG/BMP file (name is the path). cx/cy scale the image (0 keeps its size; with
// LR_DEFAULTSIZE 0 means the system size of icons, 32). LR_SHARED gives the shared handle of
// LoadIcon / LoadCursor (never for bitmaps or files).
HANDLE LoadImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);

// Version information of a module file, read from the file without loading it.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // major high << 16 | major low
    DWORD dwFileVersionLS;  // minor high << 16 | minor low
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// The size of the file's version block, 0 when the file is missing (ERROR_FILE_NOT_FOUND),
// not a module (ERROR_BAD_FORMAT) or without version information
// (ERROR_RESOURCE_TYPE_NOT_FOUND). *handle is set to 0.
DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle);
// Copies the block; a smaller buffer takes the block cut to its size.
BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// "\\" gives the VS_FIXEDFILEINFO (length in bytes); "\\VarFileInfo\\Translation" the
// language and code page (two WORDs, length 4); "\\StringFileInfo\\041104b0\\ProductName" a
// value (UTF-16, terminated; length in characters with the terminator).
BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID *buffer, UINT *length);

namespace vex::ui {

// Decodes compiled resource data (the resource compiler's output); null when the bytes are
// not such data or are damaged.
std::shared_ptr<const ResourceSet> DecodeResourceData(const void *data, std::size_t size);

// The handle of the loaded module (program or library) that holds the address.
HINSTANCE ModuleHandleOf(const void *address);

// The four 16-bit parts of the file version of the module that holds `address` (major, minor,
// build, revision); empty when its file has no version information.
std::vector<int> ModuleFileVersion(const void *address);

// A string resource of the module, whole; empty when it has none.
std::u16string LoadStringText(HINSTANCE module, UINT id);

// The Qt side of the handles, for the window code. Null / empty for a bad handle.
QImage ImageOf(HBITMAP bitmap);
QImage ImageOf(HICON icon);
QIcon IconOf(HICON icon);
QCursor CursorOf(HCURSOR cursor);

}  // namespace vex::ui
