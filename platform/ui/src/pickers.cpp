// File dialogs and the folder picker: the request, the hook, and Qt's dialogs.
#include <platform/base/trace.h>
#include <platform/com/runtime.h>
#include <platform/ui/message_box.h>
#include <platform/ui/pickers.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "core.h"
#include "qt_bridge.h"

// A folder as the pickers hand it out: the path's length and characters, in one block from the
// task allocator.
struct ITEMIDLIST {
    // Number of characters in path, not counting the null that follows them.
    std::uint32_t length;
    // Declared with one element, but the block is allocated with room for the whole path, the one
    // element holding its null.
    char16_t path[1];
};

namespace vex::ui {
namespace {

const vex::TraceChannel kPickerTrace{"ui.pickers"};

// Readers copy the hook under the lock and call the copy unlocked.
struct HookSlot {
    std::mutex lock;
    PickerHook hook;
};
HookSlot &Slot() {
    static auto *slot = new HookSlot;
    return *slot;
}

// Per thread, so CommDlgExtendedError reports the last file dialog run on the calling thread.
thread_local DWORD g_lastError = 0;

QString ToQ(const std::u16string &text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
std::u16string FromQ(const QString &text) {
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// "*.avi;*.mp4" -> "Name (*.avi *.mp4)" as Qt writes a filter.
QString QtFilter(const std::pair<std::u16string, std::u16string> &filter) {
    QString patterns = ToQ(filter.second);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString name = ToQ(filter.first);
    // A name that already shows its patterns keeps them where Qt looks for them.
    if (name.contains(QLatin1Char('('))) name = name.left(name.indexOf(QLatin1Char('('))).trimmed();
    return QStringLiteral("%1 (%2)").arg(name, patterns);
}

PickerAnswer ShowWithQt(const PickerRequest &request) {
    // Qt dialogs run only on the GUI thread. Elsewhere, with no hook, the picker is traced and
    // treated as cancelled.
    if (!OnGuiThread()) {
        kPickerTrace.Write("picker asked for off Qt's thread without a hook: cancelled");
        return {};
    }
    QWidget *owner = request.owner ? WidgetOf(request.owner) : nullptr;
    QFileDialog dialog(owner ? owner->window() : nullptr, ToQ(request.title));
    dialog.setDirectory(ToQ(request.initialDir));
    if (request.kind == PickerRequest::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        QStringList filters;
        for (const auto &filter : request.filters) filters << QtFilter(filter);
        dialog.setNameFilters(filters);
        // filterIndex is one-based, as in OPENFILENAME. An out-of-range value leaves the selected
        // filter to Qt.
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
            dialog.selectNameFilter(filters[request.filterIndex - 1]);
        }
        if (!request.fileName.empty()) dialog.selectFile(ToQ(request.fileName));
        if (request.kind == PickerRequest::SaveFile) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // Overwrite confirmation is shown only when OFN_OVERWRITEPROMPT is set.
            dialog.setOption(QFileDialog::DontConfirmOverwrite,
                             !(request.flags & OFN_OVERWRITEPROMPT));
            if (!request.defaultExt.empty()) dialog.setDefaultSuffix(ToQ(request.defaultExt));
        } else {
            // Without OFN_FILEMUSTEXIST an open dialog also accepts names of files that don't
            // exist.
            dialog.setFileMode((request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                   : QFileDialog::AnyFile);
        }
        dialog.setOption(QFileDialog::ReadOnly, false);
    }
    // Cancelling and accepting with nothing selected both give an empty answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    PickerAnswer answer;
    answer.accepted = true;
    // Only the first selected file is used, with its separators converted to the native form.
    answer.path = FromQ(QDir::toNativeSeparators(dialog.selectedFiles().front()));
    if (request.kind != PickerRequest::Folder) {
        QStringList filters;
        for (const auto &filter : request.filters) filters << QtFilter(filter);
        // The list is rebuilt the same way so the chosen filter's text can be found. A text not in
        // the list gives 0 (indexOf's -1 plus 1), which RunFileDialog leaves unapplied.
        answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    }
    return answer;
}

}  // namespace

PickerAnswer Ask(const PickerRequest &request) {
    PickerHook hook;
    {
        std::lock_guard guard(Slot().lock);
        hook = Slot().hook;
    }
    // A hook, when set, replaces the Qt dialog entirely.
    return hook ? hook(request) : ShowWithQt(request);
}

PickerHook SetPickerHook(PickerHook hook) {
    std::lock_guard guard(Slot().lock);
    // Returns the previous hook so a caller can restore it.
    return std::exchange(Slot().hook, std::move(hook));
}

std::vector<std::pair<std::u16string, std::u16string>> ParseFilter(std::u16string_view filter,
                                                                   char16_t separator) {
    std::vector<std::u16string> parts;
    std::size_t at = 0;
    while (at < filter.size()) {
        // find returns npos after the last separator, and min turns that into the end, so the
        // final part runs to the end of the view.
        const std::size_t end = std::min(filter.find(separator, at), filter.size());
        if (end == at) break;  // an empty part ends the list ("||")
        parts.emplace_back(filter.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

PickerRecorder::PickerRecorder(std::vector<PickerAnswer> answers) : answers_(std::move(answers)) {
    // The hook captures this, so calls through it must end before the recorder is destroyed. The
    // destructor restores the hook that was replaced.
    previous_ = SetPickerHook([this](const PickerRequest &request) {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
        // Once the scripted answers are used up, every request is answered as cancelled.
        return next_ < answers_.size() ? answers_[next_++] : PickerAnswer{};
    });
}

PickerRecorder::~PickerRecorder() {
    SetPickerHook(std::move(previous_));
}

std::vector<PickerRequest> PickerRecorder::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

namespace {

// The '\0'-separated filter of an OPENFILENAME, up to its final empty string.
std::vector<std::pair<std::u16string, std::u16string>> FiltersOf(LPCWSTR filter) {
    if (!filter) return {};
    // The filter must end in two nulls. For "A\0*.a\0\0" the scan stops at 5, the first of the
    // final two nulls. The view of 6 characters then ends in one separator and yields the pair (A,
    // *.a).
    std::size_t length = 0;
    while (filter[length] != u'\0' || filter[length + 1] != u'\0') ++length;
    return ParseFilter(std::u16string_view(filter, length + 1), u'\0');
}

BOOL RunFileDialog(LPOPENFILENAME ofn, bool open) {
    g_lastError = 0;
    // A missing struct or buffer fails without setting an extended error, just as a cancel does.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    PickerRequest request;
    request.kind = open ? PickerRequest::OpenFile : PickerRequest::SaveFile;
    request.owner = ofn->hwndOwner;
    if (ofn->lpstrTitle) request.title = ofn->lpstrTitle;
    request.flags = ofn->Flags;
    request.filters = FiltersOf(ofn->lpstrFilter);
    // A zero nFilterIndex is treated as the first filter.
    request.filterIndex = ofn->nFilterIndex == 0 ? 1 : static_cast<int>(ofn->nFilterIndex);
    if (ofn->lpstrInitialDir) request.initialDir = ofn->lpstrInitialDir;
    // lpstrFile's current content is the initial name, so it must be null-terminated on entry.
    request.fileName = ofn->lpstrFile;
    if (ofn->lpstrDefExt) request.defaultExt = ofn->lpstrDefExt;
    PickerAnswer answer = Ask(request);
    if (!answer.accepted) return FALSE;
    // A save dialog adds the default extension to a name without one.
    if (!open && !request.defaultExt.empty()) {
        const auto slash = answer.path.find_last_of(u"/\\");
        const auto name = answer.path.substr(slash == std::u16string::npos ? 0 : slash + 1);
        // Example: "C:\out\report" with "txt" becomes "C:\out\report.txt". A dot anywhere in the
        // last name, as in "v1.2 final", stops the addition.
        if (name.find(u'.') == std::u16string::npos) answer.path += u"." + request.defaultExt;
    }
    // The buffer must hold the path and its null: a 10-character path needs an nMaxFile of at
    // least 11.
    if (answer.path.size() + 1 > ofn->nMaxFile) {
        g_lastError = FNERR_BUFFERTOOSMALL;
        // The platform puts the size needed in the first two characters.
        if (ofn->nMaxFile >= 2) {
            const auto needed = static_cast<std::uint32_t>(answer.path.size() + 1);
            // Example: needing 70000 characters stores 4464 and then 1.
            ofn->lpstrFile[0] = static_cast<char16_t>(needed & 0xFFFF);
            ofn->lpstrFile[1] = static_cast<char16_t>(needed >> 16);
        }
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, answer.path.data(), answer.path.size() * sizeof(char16_t));
    ofn->lpstrFile[answer.path.size()] = u'\0';
    const auto slash = answer.path.find_last_of(u"/\\");
    const std::size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
    // Offsets count characters from the start of lpstrFile, and only their low 16 bits are kept.
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    const auto dot = answer.path.find_last_of(u'.');
    // Example: in "C:\d\x.txt" the name starts at 5 and the extension at 7. In "C:\a.b\file" the
    // last dot lies before the name, so nFileExtension points at the terminating null.
    ofn->nFileExtension = static_cast<WORD>(
        dot == std::u16string::npos || dot < nameAt ? answer.path.size() : dot + 1);
    // A filter index of 0 from the picker leaves the caller's nFilterIndex unchanged.
    if (answer.filterIndex > 0) ofn->nFilterIndex = static_cast<DWORD>(answer.filterIndex);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const std::u16string name = answer.path.substr(nameAt);
        // The title is cut to fit nMaxFileTitle with its null. With nMaxFileTitle of 1 only the
        // null is written.
        const auto count = std::min<std::size_t>(name.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, name.data(), count * sizeof(char16_t));
        ofn->lpstrFileTitle[count] = u'\0';
    }
    return TRUE;
}

}  // namespace
}  // namespace vex::ui

BOOL GetOpenFileName(LPOPENFILENAME ofn) {
    return vex::ui::RunFileDialog(ofn, true);
}

BOOL GetSaveFileName(LPOPENFILENAME ofn) {
    return vex::ui::RunFileDialog(ofn, false);
}

DWORD CommDlgExtendedError() {
    return vex::ui::g_lastError;
}

// ---- CFileDialog -------------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd *parent)
    : m_ofn{}, open_(openFileDialog), file_(MAX_PATH_CHARS * 4, u'\0') {
    // '|' separators become nulls and two more nulls close the list, giving the layout FiltersOf
    // scans for.
    if (filter) {
        filter_ = filter;
        std::replace(filter_.begin(), filter_.end(), u'|', u'\0');
        filter_.push_back(u'\0');
        filter_.push_back(u'\0');
    }
    if (defaultExt) defaultExt_ = defaultExt;
    if (fileName) {
        const std::u16string name(fileName);
        // The buffer starts zero-filled, and the initial name is cut so at least one null remains
        // at its end.
        std::copy_n(name.begin(), std::min(name.size(), file_.size() - 1), file_.begin());
    }
    m_ofn.lStructSize = sizeof(OPENFILENAME);
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    // These pointers point into this object's strings, so m_ofn is usable only while the object
    // lives and those strings are left unchanged.
    m_ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = file_.data();
    m_ofn.nMaxFile = static_cast<DWORD>(file_.size());
    m_ofn.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();
    // OFN_EXPLORER and OFN_ENABLESIZING are always added to the caller's flags.
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    const BOOL chosen = open_ ? GetOpenFileName(&m_ofn) : GetSaveFileName(&m_ofn);
    // Cancellation and every failure, a too-small buffer included, give IDCANCEL.
    return chosen ? IDOK : IDCANCEL;
}

std::u16string CFileDialog::GetPathName() const {
    // Reads up to the first null. After a cancel the buffer still holds the initial name.
    return m_ofn.lpstrFile ? std::u16string(m_ofn.lpstrFile) : std::u16string();
}

std::u16string CFileDialog::GetFileName() const {
    const std::u16string path = GetPathName();
    const auto slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string CFileDialog::GetFileExt() const {
    const std::u16string name = GetFileName();
    const auto dot = name.find_last_of(u'.');
    // Example: "archive.tar.gz" gives "gz", and GetFileTitle gives "archive.tar".
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

std::u16string CFileDialog::GetFileTitle() const {
    const std::u16string name = GetFileName();
    const auto dot = name.find_last_of(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::u16string CFileDialog::GetFolderPath() const {
    const std::u16string path = GetPathName();
    const auto slash = path.find_last_of(u"/\\");
    // A bare name with no separator gives an empty folder.
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// ---- Folder picker -----------------------------------------------------------------------------

LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info) {
    if (!info) return nullptr;
    vex::ui::PickerRequest request;
    request.kind = vex::ui::PickerRequest::Folder;
    request.owner = info->hwndOwner;
    if (info->lpszTitle) request.title = info->lpszTitle;
    request.flags = info->ulFlags;
    if (info->lpfn) {
        // The callback chooses the starting folder by sending BFFM_SETSELECTION to the
        // picker's window: a message window stands in for it.
        std::u16string selection;
        const CREATESTRUCTW create{nullptr, nullptr, nullptr, HWND_MESSAGE,       0, 0, 0,
                                   0,       0,       nullptr, u"VexFolderPicker", 0};
        const HWND stand = vex::ui::CreateWindowObject(
            create, [&selection](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                // Only a nonzero wParam with a non-null string is taken. The string is copied at
                // once, and any other message goes to DefWindowProc.
                if (message == BFFM_SETSELECTION && wParam && lParam) {
                    selection = reinterpret_cast<const char16_t *>(lParam);
                    return LRESULT{0};
                }
                return DefWindowProc(window, message, wParam, lParam);
            });
        if (stand) {
            info->lpfn(stand, BFFM_INITIALIZED, 0, info->lParam);
            DestroyWindow(stand);
        }
        request.initialDir = selection;
    }
    const vex::ui::PickerAnswer answer = vex::ui::Ask(request);
    if (!answer.accepted) return nullptr;
    const std::u16string &path = answer.path;
    if (info->pszDisplayName) {
        // The search starts one before the last character so a trailing separator is skipped:
        // "C:\Films\" gives "Films\", and then "Films" once the separator is popped.
        const auto slash = path.find_last_of(u"/\\", path.size() > 1 ? path.size() - 2 : 0);
        std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
        if (name.size() > 1 && (name.back() == u'/' || name.back() == u'\\')) name.pop_back();
        // Cut to MAX_PATH_CHARS - 1 so the name and its null fit in pszDisplayName.
        name.resize(std::min<std::size_t>(name.size(), MAX_PATH_CHARS - 1));
        std::memcpy(info->pszDisplayName, name.data(), name.size() * sizeof(char16_t));
        info->pszDisplayName[name.size()] = u'\0';
    }
    // The block comes from the task allocator, so the caller releases it with CoTaskMemFree.
    auto *list = static_cast<ITEMIDLIST *>(
        CoTaskMemAlloc(sizeof(ITEMIDLIST) + path.size() * sizeof(char16_t)));
    if (!list) return nullptr;
    list->length = static_cast<std::uint32_t>(path.size());
    std::memcpy(list->path, path.data(), path.size() * sizeof(char16_t));
    list->path[path.size()] = u'\0';
    return list;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path) {
    if (!list || !path) return FALSE;
    // A path that doesn't fit in MAX_PATH_CHARS with its null leaves an empty string and fails.
    if (list->length + 1 > static_cast<std::uint32_t>(MAX_PATH_CHARS)) {
        path[0] = u'\0';
        return FALSE;
    }
    // The stored null is copied too.
    std::memcpy(path, list->path, (list->length + 1) * sizeof(char16_t));
    return TRUE;
}
