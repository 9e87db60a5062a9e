// The file-open and file-save dialogs (GetOpenFileName, GetSaveFileName, CFileDialog) and the
// folder picker (SHBrowseForFolder, SHGetPathFromIDList), through one hook that tests answer.
//
// Every picker builds a vex::ui::PickerRequest. With a hook installed (SetPickerHook, or a
// vex::ui::PickerRecorder) the hook answers on the calling thread and nothing is shown;
// otherwise a Qt file dialog is shown on Qt's GUI thread (a call from another thread without a
// hook is cancelled, with a trace).
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/message_box.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/ui_types.h>
#include <platform/ui/wnd.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int MAX_PATH_CHARS = 260;

// ---- File dialogs --------------------------------------------------------------------------

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;
// CommDlgExtendedError: the chosen path did not fit in lpstrFile.
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of name and pattern, each ended by '\0', then a final '\0'
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; the chosen one on return
    LPWSTR lpstrFile;    // in: initial name; out: the chosen path
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void *lpfnHook;
    LPCWSTR lpTemplateName;
    void *pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
using OPENFILENAME = OPENFILENAMEW;
using LPOPENFILENAME = OPENFILENAME *;

// TRUE with the path in lpstrFile when the user chose one; FALSE when cancelled
// (CommDlgExtendedError 0) or when the path does not fit (FNERR_BUFFERTOOSMALL, nothing
// written past the buffer).
BOOL GetOpenFileName(LPOPENFILENAME ofn);
BOOL GetSaveFileName(LPOPENFILENAME ofn);
DWORD CommDlgExtendedError();

// The framework's file dialog: the filter is "Name|pattern|Name|pattern||".
class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt = nullptr, LPCWSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                CWnd *parent = nullptr);
    virtual ~CFileDialog() = default;
    CFileDialog(const CFileDialog &) = delete;
    CFileDialog &operator=(const CFileDialog &) = delete;

    OPENFILENAME m_ofn;
    virtual INT_PTR DoModal();  // IDOK or IDCANCEL
    std::u16string GetPathName() const;
    std::u16string GetFileName() const;   // the name with its extension
    std::u16string GetFileExt() const;    // without the dot
    std::u16string GetFileTitle() const;  // the name without the extension
    std::u16string GetFolderPath() const;

private:
    BOOL open_;
    std::u16string filter_;  // the '\0'-separated form m_ofn points at
    std::u16string defaultExt_;
    std::vector<char16_t> file_;
};

// ---- Folder picker -------------------------------------------------------------------------

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_VALIDATE = 0x0020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
// Callback messages, and the message the callback sends to choose the starting folder.
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_SETSELECTION = 0x0400 + 103;  // wParam TRUE: lParam is a path

// A folder as the shell names it: free it with CoTaskMemFree.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST *;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using LPCITEMIDLIST = const ITEMIDLIST *;
using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOW {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPWSTR pszDisplayName;  // receives the folder's name (MAX_PATH characters)
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using BROWSEINFO = BROWSEINFOW;
using LPBROWSEINFO = BROWSEINFO *;

// The chosen folder, or null when cancelled. The callback gets BFFM_INITIALIZED first and may
// send BFFM_SETSELECTION to the window it is given to choose where the picker starts.
LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info);
// The folder's path (path holds MAX_PATH characters); FALSE for null or a path too long.
BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path);

namespace vex::ui {

struct PickerRequest {
    enum Kind { OpenFile, SaveFile, Folder };
    Kind kind = OpenFile;
    HWND owner = nullptr;
    std::u16string title;
    DWORD flags = 0;  // OFN_* or BIF_*
    // File dialogs: (name, pattern) pairs and the 1-based index of the one shown first.
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    int filterIndex = 1;
    std::u16string initialDir;  // the starting folder (the folder picker's too)
    std::u16string fileName;    // the initial name
    std::u16string defaultExt;
};

struct PickerAnswer {
    bool accepted = false;
    std::u16string path;
    int filterIndex = 0;  // 0: keep the request's
};

using PickerHook = std::function<PickerAnswer(const PickerRequest &)>;
// Installs the hook every picker goes to; an empty function removes it. Returns the one before.
PickerHook SetPickerHook(PickerHook hook);

// The framework's filter string ("Name|*.a;*.b|Other|*.c||") as pairs; also takes the
// '\0'-separated form of OPENFILENAME when given its full length.
std::vector<std::pair<std::u16string, std::u16string>> ParseFilter(std::u16string_view filter,
                                                                   char16_t separator = u'|');

// For tests: records every picker shown while it lives and answers with the given answers in
// order, then with "cancelled".
class PickerRecorder {
public:
    explicit PickerRecorder(std::vector<PickerAnswer> answers = {});
    ~PickerRecorder();
    PickerRecorder(const PickerRecorder &) = delete;
    PickerRecorder &operator=(const PickerRecorder &) = delete;
    std::vector<PickerRequest> Requests() const;

private:
    mutable std::mutex lock_;
    std::vector<PickerAnswer> answers_;
    std::size_t next_ = 0;
    std::vector<PickerRequest> requests_;
    PickerHook previous_;
};

}  // namespace vex::ui
