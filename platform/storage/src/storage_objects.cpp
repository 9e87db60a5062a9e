// IStorage, IStream and IEnumSTATSTG over a compound file held in memory.
#include <platform/base/clock.h>
#include <platform/base/errors.h>
#include <platform/base/files.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/storage/storage.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "compound_file.h"
#include "lock_bytes.h"

namespace vex::storage {
namespace {

constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;

bool Writable(DWORD mode) {
    return (mode & kAccessMask) != STGM_READ;
}
bool Readable(DWORD mode) {
    return (mode & kAccessMask) != STGM_WRITE;
}

bool ValidName(LPCWSTR name) {
    const std::u16string_view n = WideView(name);
    if (n.empty() || n.size() > 31) return false;
    return n.find_first_of(u"\\/:!") == std::u16string_view::npos;
}

// A compound file open through one root storage.
struct Document {
    std::recursive_mutex lock;
    ComPtr<ILockBytes> bytes;
    std::shared_ptr<Node> root = std::make_shared<Node>();
    std::u16string name;
    DWORD mode = 0;
    bool dirty = false;

    bool transacted() const { return (mode & STGM_TRANSACTED) != 0; }

    HRESULT Save() {
        const std::vector<BYTE> out = WriteCompoundFile(*root);
        ULARGE_INTEGER size{};
        size.QuadPart = out.size();
        HRESULT hr = bytes->SetSize(size);
        if (SUCCEEDED(hr))
            hr = bytes->WriteAt(ULARGE_INTEGER{}, out.data(), static_cast<ULONG>(out.size()),
                                nullptr);
        if (SUCCEEDED(hr)) hr = bytes->Flush();
        if (SUCCEEDED(hr)) dirty = false;
        return hr;
    }

    HRESULT Load() {
        STATSTG stat{};
        HRESULT hr = bytes->Stat(&stat, STATFLAG_NONAME);
        if (FAILED(hr)) return hr;
        std::vector<BYTE> data(stat.cbSize.QuadPart);
        ULONG read = 0;
        hr = bytes->ReadAt(ULARGE_INTEGER{}, data.data(), static_cast<ULONG>(data.size()), &read);
        if (FAILED(hr)) return hr;
        data.resize(read);
        Node parsed;
        hr = ReadCompoundFile(data, parsed);
        if (FAILED(hr)) return hr;
        *root = std::move(parsed);
        root->isStorage = true;
        dirty = false;
        return S_OK;
    }
};

void MarkReverted(Node &node) {
    node.reverted = true;
    for (auto &child : node.children) MarkReverted(*child);
}

LPWSTR CopyName(const std::u16string &name) {
    auto *out = static_cast<LPWSTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr) return nullptr;
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    return out;
}

HRESULT FillStat(const Node &node, const std::u16string &name, DWORD mode, STATSTG *stat,
                 DWORD flag) {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = {};
    if (flag != STATFLAG_NONAME) {
        stat->pwcsName = CopyName(name);
        if (stat->pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
    }
    stat->type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    stat->cbSize.QuadPart = node.isStorage ? 0 : node.data.size();
    stat->mtime = node.modified;
    stat->ctime = node.created;
    stat->grfMode = mode;
    stat->clsid = node.clsid;
    stat->grfStateBits = node.stateBits;
    return S_OK;
}

class Stream final : public vex::ComObject<IStream, ISequentialStream> {
public:
    Stream(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode)
        : doc_(std::move(doc)), node_(std::move(node)), mode_(mode) {
        node_->openExclusively = true;
    }
    ~Stream() override {
        std::lock_guard guard(doc_->lock);
        node_->openExclusively = false;
    }

    HRESULT Read(void *buffer, ULONG size, ULONG *read) override {
        std::lock_guard guard(doc_->lock);
        if (read) *read = 0;
        if (node_->reverted) return STG_E_REVERTED;
        if (!Readable(mode_)) return STG_E_ACCESSDENIED;
        if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
        const auto &data = node_->data;
        ULONG n = 0;
        if (position_ < data.size())
            n = static_cast<ULONG>(std::min<ULONGLONG>(size, data.size() - position_));
        if (n > 0) std::memcpy(buffer, data.data() + position_, n);
        position_ += n;
        if (read) *read = n;
        return S_OK;
    }

    HRESULT Write(const void *buffer, ULONG size, ULONG *written) override {
        std::lock_guard guard(doc_->lock);
        if (written) *written = 0;
        if (node_->reverted) return STG_E_REVERTED;
        if (!Writable(mode_)) return STG_E_ACCESSDENIED;
        if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
        if (size == 0) return S_OK;
        auto &data = node_->data;
        if (position_ + size > data.size()) data.resize(position_ + size);
        std::memcpy(data.data() + position_, buffer, size);
        position_ += size;
        doc_->dirty = true;
        if (written) *written = size;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override {
        std::lock_guard guard(doc_->lock);
        if (node_->reverted) return STG_E_REVERTED;
        LONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(position_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<LONGLONG>(node_->data.size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER size) override {
        std::lock_guard guard(doc_->lock);
        if (node_->reverted) return STG_E_REVERTED;
        if (!Writable(mode_)) return STG_E_ACCESSDENIED;
        if (size.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
        node_->data.resize(size.QuadPart);
        doc_->dirty = true;
        return S_OK;
    }

    HRESULT Commit(DWORD) override {
        std::lock_guard guard(doc_->lock);
        return node_->reverted ? STG_E_REVERTED : S_OK;
    }

    HRESULT Stat(STATSTG *stat, DWORD flag) override {
        std::lock_guard guard(doc_->lock);
        if (node_->reverted) return STG_E_REVERTED;
        return FillStat(*node_, node_->name, mode_, stat, flag);
    }

private:
    std::shared_ptr<Document> doc_;
    std::shared_ptr<Node> node_;
    DWORD mode_;
    ULONGLONG position_ = 0;
};

class Enumerator final : public vex::ComObject<IEnumSTATSTG> {
public:
    explicit Enumerator(std::vector<STATSTG> items) : items_(std::move(items)) {}
    ~Enumerator() override {
        for (auto &item : items_) CoTaskMemFree(item.pwcsName);
    }
    HRESULT Next(ULONG count, STATSTG *elements, ULONG *fetched) override {
        if (elements == nullptr) return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        for (; n < count && next_ < items_.size(); ++n, ++next_) {
            elements[n] = items_[next_];
            elements[n].pwcsName = CopyName(std::u16string(WideView(items_[next_].pwcsName)));
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const std::size_t left = items_.size() - next_;
        next_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumSTATSTG **clone) override {
        if (clone == nullptr) return STG_E_INVALIDPOINTER;
        std::vector<STATSTG> copy = items_;
        for (auto &item : copy) item.pwcsName = CopyName(std::u16string(WideView(item.pwcsName)));
        auto *other = new Enumerator(std::move(copy));
        other->next_ = next_;
        *clone = other;
        return S_OK;
    }

private:
    std::vector<STATSTG> items_;
    std::size_t next_ = 0;
};

class Storage final : public vex::ComObject<IStorage> {
public:
    // The root storage of a document (node null) or a storage below it.
    Storage(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode)
        : doc_(std::move(doc)), node_(std::move(node)), mode_(mode) {
        if (node_) node_->openExclusively = true;
    }
    ~Storage() override {
        std::lock_guard guard(doc_->lock);
        if (node_) {
            node_->openExclusively = false;
        } else if (!doc_->transacted() && Writable(mode_) && doc_->dirty) {
            doc_->Save();  // a direct-mode root writes its changes when it is let go
        }
    }

    HRESULT CreateStream(LPCWSTR name, DWORD mode, DWORD, DWORD, IStream **stream) override {
        return CreateElement(name, mode, false, reinterpret_cast<void **>(stream));
    }
    HRESULT OpenStream(LPCWSTR name, void *, DWORD mode, DWORD, IStream **stream) override {
        return OpenElement(name, mode, false, reinterpret_cast<void **>(stream));
    }
    HRESULT CreateStorage(LPCWSTR name, DWORD mode, DWORD, DWORD, IStorage **storage) override {
        return CreateElement(name, mode, true, reinterpret_cast<void **>(storage));
    }
    HRESULT OpenStorage(LPCWSTR name, IStorage *priority, DWORD mode, void *exclude, DWORD,
                        IStorage **storage) override {
        if (priority != nullptr || exclude != nullptr) return STG_E_INVALIDPARAMETER;
        return OpenElement(name, mode, true, reinterpret_cast<void **>(storage));
    }

    HRESULT DestroyElement(LPCWSTR name) override {
        std::lock_guard guard(doc_->lock);
        Node &self = Self();
        if (self.reverted) return STG_E_REVERTED;
        if (!Writable(mode_)) return STG_E_ACCESSDENIED;
        auto it = Find(self, name);
        if (it == self.children.end()) return STG_E_FILENOTFOUND;
        if ((*it)->openExclusively) return STG_E_ACCESSDENIED;
        MarkReverted(**it);
        self.children.erase(it);
        doc_->dirty = true;
        return S_OK;
    }

    HRESULT EnumElements(DWORD, void *, DWORD, IEnumSTATSTG **enumerator) override {
        std::lock_guard guard(doc_->lock);
        if (enumerator == nullptr) return STG_E_INVALIDPOINTER;
        *enumerator = nullptr;
        Node &self = Self();
        if (self.reverted) return STG_E_REVERTED;
        std::vector<std::shared_ptr<Node>> sorted = self.children;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto &a, const auto &b) { return ElementNameLess(a->name, b->name); });
        std::vector<STATSTG> items;
        for (const auto &child : sorted) {
            STATSTG stat{};
            FillStat(*child, child->name, 0, &stat, STATFLAG_DEFAULT);
            items.push_back(stat);
        }
        *enumerator = new Enumerator(std::move(items));
        return S_OK;
    }

    HRESULT Commit(DWORD) override {
        std::lock_guard guard(doc_->lock);
        if (Self().reverted) return STG_E_REVERTED;
        if (node_ || !Writable(mode_)) return S_OK;  // below the root: part of the root's state
        return doc_->Save();
    }

    HRESULT Revert() override {
        std::lock_guard guard(doc_->lock);
        if (node_ || !doc_->transacted()) return S_OK;
        // Everything opened below the root belongs to the dropped state.
        for (auto &child : doc_->root->children) MarkReverted(*child);
        return doc_->Load();
    }

    HRESULT SetClass(REFCLSID clsid) override {
        std::lock_guard guard(doc_->lock);
        Node &self = Self();
        if (self.reverted) return STG_E_REVERTED;
        if (!Writable(mode_)) return STG_E_ACCESSDENIED;
        self.clsid = clsid;
        doc_->dirty = true;
        return S_OK;
    }

    HRESULT Stat(STATSTG *stat, DWORD flag) override {
        std::lock_guard guard(doc_->lock);
        const Node &self = Self();
        if (self.reverted) return STG_E_REVERTED;
        return FillStat(self, node_ ? node_->name : doc_->name, mode_, stat, flag);
    }

private:
    Node &Self() { return node_ ? *node_ : *doc_->root; }

    static std::vector<std::shared_ptr<Node>>::iterator Find(Node &self, LPCWSTR name) {
        return std::find_if(self.children.begin(), self.children.end(),
                            [&](const auto &c) { return EqualsNoCase(c->name, WideView(name)); });
    }

    // Validates a child's mode against the rules and this storage's own access.
    HRESULT CheckChildMode(DWORD mode) const {
        if ((mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
        if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
        if (mode & (STGM_CONVERT | STGM_DELETEONRELEASE | STGM_PRIORITY)) return STG_E_INVALIDFLAG;
        if (Writable(mode) && !Writable(mode_)) return STG_E_ACCESSDENIED;
        return S_OK;
    }

    void *Wrap(std::shared_ptr<Node> node, DWORD mode, bool storage) {
        if (storage) return static_cast<IStorage *>(new Storage(doc_, std::move(node), mode));
        return static_cast<IStream *>(new Stream(doc_, std::move(node), mode));
    }

    HRESULT CreateElement(LPCWSTR name, DWORD mode, bool storage, void **out) {
        std::lock_guard guard(doc_->lock);
        if (out == nullptr) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        Node &self = Self();
        if (self.reverted) return STG_E_REVERTED;
        if (!ValidName(name)) return STG_E_INVALIDNAME;
        if (!storage && (mode & STGM_TRANSACTED)) return STG_E_INVALIDFLAG;
        if (HRESULT hr = CheckChildMode(mode); FAILED(hr)) return hr;
        if (!Writable(mode_)) return STG_E_ACCESSDENIED;
        auto it = Find(self, name);
        if (it != self.children.end()) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            if ((*it)->openExclusively) return STG_E_ACCESSDENIED;
            MarkReverted(**it);
            self.children.erase(it);
        }
        auto node = std::make_shared<Node>();
        node->name = WideView(name);
        node->isStorage = storage;
        if (storage) {
            FILETIME now{};
            GetSystemTimeAsFileTime(&now);
            node->created = node->modified = now;
        }
        self.children.push_back(node);
        doc_->dirty = true;
        *out = Wrap(std::move(node), mode, storage);
        return S_OK;
    }

    HRESULT OpenElement(LPCWSTR name, DWORD mode, bool storage, void **out) {
        std::lock_guard guard(doc_->lock);
        if (out == nullptr) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        Node &self = Self();
        if (self.reverted) return STG_E_REVERTED;
        if (!ValidName(name)) return STG_E_INVALIDNAME;
        if (!storage && (mode & STGM_TRANSACTED)) return STG_E_INVALIDFLAG;
        if (mode & STGM_CREATE) return STG_E_INVALIDFLAG;
        if (HRESULT hr = CheckChildMode(mode); FAILED(hr)) return hr;
        auto it = Find(self, name);
        if (it == self.children.end() || (*it)->isStorage != storage) return STG_E_FILENOTFOUND;
        if ((*it)->openExclusively) return STG_E_ACCESSDENIED;
        *out = Wrap(*it, mode, storage);
        return S_OK;
    }

    std::shared_ptr<Document> doc_;
    std::shared_ptr<Node> node_;
    DWORD mode_;
};

HRESULT CheckRootMode(DWORD mode) {
    if ((mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
    if ((mode & kShareMask) > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
    if (mode & (STGM_CONVERT | STGM_DELETEONRELEASE | STGM_SIMPLE | STGM_DIRECT_SWMR))
        return STG_E_INVALIDFLAG;
    return S_OK;
}

HRESULT StgErrorFromWin32(DWORD error) {
    return static_cast<HRESULT>(0x80030000u | (error & 0xFFFF));
}

HRESULT OpenRoot(ComPtr<ILockBytes> bytes, std::u16string name, DWORD mode, bool create,
                 IStorage **out) {
    auto doc = std::make_shared<Document>();
    doc->bytes = std::move(bytes);
    doc->name = std::move(name);
    doc->mode = mode;
    doc->root->isStorage = true;
    const HRESULT hr = create ? doc->Save() : doc->Load();
    if (FAILED(hr)) return hr;
    *out = new Storage(doc, nullptr, mode);
    return S_OK;
}

// The sharing the platform's CreateFile is asked for: exclusive unless others may write, or
// this open only reads and others may read.
DWORD FileShareFor(DWORD mode) {
    const DWORD share = mode & kShareMask;
    if (share == STGM_SHARE_DENY_NONE || share == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (share == STGM_SHARE_DENY_WRITE && !Writable(mode)) return FILE_SHARE_READ;
    return 0;
}

}  // namespace
}  // namespace vex::storage

using namespace vex::storage;

HRESULT StgCreateDocfile(LPCWSTR name, DWORD mode, DWORD, IStorage **storage) {
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
    if (!Writable(mode)) return STG_E_INVALIDFLAG;
    if (name == nullptr || name[0] == 0) return STG_E_INVALIDNAME;
    HANDLE file = CreateFile(name, GENERIC_READ | GENERIC_WRITE, FileShareFor(mode), nullptr,
                             (mode & STGM_CREATE) ? CREATE_ALWAYS : CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return StgErrorFromWin32(GetLastError());
    vex::ComPtr<ILockBytes> bytes;
    bytes.Attach(NewFileLockBytes(file));
    return OpenRoot(bytes, std::u16string(vex::WideView(name)), mode, true, storage);
}

HRESULT StgOpenStorage(LPCWSTR name, IStorage *priority, DWORD mode, void *exclude, DWORD,
                       IStorage **storage) {
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (priority != nullptr || exclude != nullptr) return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
    if (mode & STGM_CREATE) return STG_E_INVALIDFLAG;
    if (name == nullptr || name[0] == 0) return STG_E_INVALIDNAME;
    const DWORD access = Writable(mode) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE file = CreateFile(name, access, FileShareFor(mode), nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return StgErrorFromWin32(GetLastError());
    vex::ComPtr<ILockBytes> bytes;
    bytes.Attach(NewFileLockBytes(file));
    return OpenRoot(bytes, std::u16string(vex::WideView(name)), mode, false, storage);
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL, ILockBytes **bytes) {
    if (bytes == nullptr) return E_POINTER;
    *bytes = nullptr;
    if (memory != nullptr) return E_INVALIDARG;
    *bytes = NewMemoryLockBytes();
    return S_OK;
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes *bytes, DWORD mode, DWORD, IStorage **storage) {
    if (storage == nullptr || bytes == nullptr) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
    if (!Writable(mode)) return STG_E_INVALIDFLAG;
    return OpenRoot(vex::ComPtr<ILockBytes>(bytes), u"", mode, true, storage);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes *bytes, IStorage *priority, DWORD mode, void *exclude,
                                   DWORD, IStorage **storage) {
    if (storage == nullptr || bytes == nullptr) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (priority != nullptr || exclude != nullptr) return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
    return OpenRoot(vex::ComPtr<ILockBytes>(bytes), u"", mode, false, storage);
}
