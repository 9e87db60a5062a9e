// Resources as the platform holds them once a module's resource data is decoded: string
// tables, dialog templates, toolbars, accelerator tables, images, menus and version text,
// each looked up by number.
//
// A resource module (a language module, or a program with resources of its own) is compiled
// from a resource script into data the platform decodes into one ResourceSet per module handle
// (docs/resources.md). Tests and tools may also register a set built in memory.
#pragma once

#include <platform/base/win_types.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QImage;

// Window class names of the standard controls, as dialog templates name them.
inline constexpr const char16_t *WC_BUTTON = u"Button";
inline constexpr const char16_t *WC_EDIT = u"Edit";
inline constexpr const char16_t *WC_STATIC = u"Static";
inline constexpr const char16_t *WC_COMBOBOX = u"ComboBox";
inline constexpr const char16_t *WC_LISTBOX = u"ListBox";
inline constexpr const char16_t *WC_SCROLLBAR = u"ScrollBar";
inline constexpr const char16_t *TRACKBAR_CLASS = u"msctls_trackbar32";
inline constexpr const char16_t *UPDOWN_CLASS = u"msctls_updown32";
inline constexpr const char16_t *PROGRESS_CLASS = u"msctls_progress32";
inline constexpr const char16_t *WC_TREEVIEW = u"SysTreeView32";
inline constexpr const char16_t *WC_TABCONTROL = u"SysTabControl32";

namespace vex::ui {

// One control of a dialog template; position and size in dialog units.
struct DialogItemTemplate {
    WORD id = 0;
    std::u16string className;  // one of the WC_* names above, or a registered class
    std::u16string text;
    DWORD style = 0;  // WS_CHILD | WS_VISIBLE are part of it as written in the script
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    std::u16string caption;
    std::u16string
        fontFace;  // as written ("MS UI Gothic"); the dialog maps it to an installed font
    WORD pointSize = 9;
    WORD fontWeight = 400;
    BOOL italic = FALSE;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::vector<DialogItemTemplate> items;
};

// A toolbar resource: button size in pixels and the command ids, 0 for a separator. The
// bitmap of the same number holds the button images side by side, one per non-separator.
struct ToolBarTemplate {
    WORD buttonWidth = 16;
    WORD buttonHeight = 15;
    std::vector<WORD> commands;
};

// One accelerator: fVirt flags (FVIRTKEY, FSHIFT, FCONTROL, FALT), the key and the command.
struct AccelEntry {
    BYTE fVirt = 0;
    WORD key = 0;
    WORD cmd = 0;
};

// An image resource as stored: PNG or BMP bytes; cursors add their hot spot.
struct ImageData {
    std::vector<unsigned char> encoded;
    POINT hotSpot{0, 0};
};

// A menu item: command 0 with empty text is a separator; items with children are pop-ups.
struct MenuItemTemplate {
    WORD id = 0;
    std::u16string text;
    DWORD flags = 0;
    std::vector<MenuItemTemplate> children;
};

// The fixed part of version information: file and product version as four 16-bit parts each
// (major high, major low, minor high, minor low), and the language and code page the string
// values are given for. `present` is false for a module without version information.
struct VersionFixedInfo {
    bool present = false;
    std::array<WORD, 4> fileVersion{};
    std::array<WORD, 4> productVersion{};
    DWORD fileFlags = 0;
    DWORD fileType = 0;  // 1 a program, 2 a library
    WORD language = 0x0409;
    WORD codePage = 1200;
};

struct ResourceSet {
    std::map<UINT, std::u16string> strings;
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, ToolBarTemplate> toolbars;
    std::map<UINT, std::vector<AccelEntry>> accelerators;
    std::map<UINT, ImageData> bitmaps;
    std::map<UINT, ImageData> icons;
    std::map<UINT, ImageData> cursors;
    std::map<UINT, std::vector<MenuItemTemplate>> menus;
    // Version information: "FileVersion", "ProductName", "CompanyName" ... by key.
    std::map<std::u16string, std::u16string> version;
    VersionFixedInfo fixedVersion;
};

// Makes `resources` the resources of `module` (any non-null handle: a loaded module's, or one
// made up by a test) until UnregisterResourceSet or process end. Registering again replaces.
void RegisterResourceSet(HINSTANCE module, std::shared_ptr<const ResourceSet> resources);
void UnregisterResourceSet(HINSTANCE module);

// The module's decoded resources, or null when it has none (the loader decodes a loaded
// module's compiled resources on first use).
std::shared_ptr<const ResourceSet> FindResourceSet(HINSTANCE module);

// Lookups by number in one module; null when the module or the resource is missing.
const DialogTemplate *FindDialogTemplate(HINSTANCE module, UINT id);
const ToolBarTemplate *FindToolBarTemplate(HINSTANCE module, UINT id);
const std::vector<AccelEntry> *FindAcceleratorTable(HINSTANCE module, UINT id);
const ImageData *FindImage(HINSTANCE module, UINT id,
                           int kind);  // kind: RT_BITMAP, RT_ICON, RT_CURSOR
const std::u16string *FindString(HINSTANCE module, UINT id);

// Decodes an image resource (PNG or BMP bytes); a null image when the bytes are not one.
QImage DecodeImage(const ImageData &image);

}  // namespace vex::ui

// Resource kinds (for FindResource and FindImage).
inline constexpr int RT_CURSOR = 1;
inline constexpr int RT_BITMAP = 2;
inline constexpr int RT_ICON = 3;
inline constexpr int RT_MENU = 4;
inline constexpr int RT_DIALOG = 5;
inline constexpr int RT_STRING = 6;
inline constexpr int RT_ACCELERATOR = 9;
inline constexpr int RT_VERSION = 16;
inline constexpr int RT_TOOLBAR = 241;

// The module resource lookups go to by default: the program's own until a program makes a
// language module current (the framework's resource handle).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

// A string resource copied into the buffer (cut to bufferChars - 1 and terminated); the
// length copied, 0 when the string is missing (ERROR_RESOURCE_NAME_NOT_FOUND). A buffer size
// of 0 stores a pointer to the read-only string in *buffer and returns its length.
int LoadString(HINSTANCE module, UINT id, LPWSTR buffer, int bufferChars);
