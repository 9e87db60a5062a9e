// IStorage, IStream and IEnumSTATSTG over a compound file held in memory.
#include <platform/base/clock.h>
#include <platform/base/errors.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/storage/storage.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "compound_file.h"
#include "lock_bytes.h"
#include "storage_trace.h"

namespace vex::storage {
namespace {

// The low two bits of a mode select read (0), write (1) or read-write (2); the value 3 is invalid.
constexpr DWORD kAccessMask = 0x3;
// Selects the sharing part of a mode.
constexpr DWORD kShareMask = 0x70;

// Anything other than read-only may write, so read-write counts as both writable and readable.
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
    // A single lock guards the tree, dirty and every object of the document. It is recursive, so a
    // call that already holds it can reach code that takes it again.
    std::recursive_mutex lock;
    ComPtr<ILockBytes> bytes;
    // Shared with every Storage and Stream. Load refills this node in place, so it stays valid for
    // them.
    std::shared_ptr<Node> root = std::make_shared<Node>();
    std::u16string name;
    DWORD mode = 0;
    // Set by every change to the tree and cleared only when Save or Load succeeds; a direct-mode
    // root writes on release only when it is set.
    bool dirty = false;

    bool transacted() const { return (mode & STGM_TRANSACTED) != 0; }

    // Writes the whole tree; when that fails the bytes keep their previous content.
    HRESULT Save() {
        // Serialises the whole tree on every save; nothing is written incrementally.
        const HRESULT hr = ReplaceContent(bytes.Get(), WriteCompoundFile(*root));
        if (SUCCEEDED(hr)) dirty = false;
        return hr;
    }

    HRESULT Load() {
        std::vector<BYTE> data;
        HRESULT hr = ReadContent(bytes.Get(), data);
        if (FAILED(hr)) return hr;
        // Parsing into a separate node leaves the current tree intact when the bytes are damaged,
        // and the move keeps the root at the same address.
        Node parsed;
        hr = ReadCompoundFile(data, parsed);
        if (FAILED(hr)) return hr;
        *root = std::move(parsed);
        // The root is a storage, whatever the parsed node says.
        root->isStorage = true;
        dirty = false;
        return S_OK;
    }
};

// Marks the node and its whole subtree, so every object still open on any of them fails with
// STG_E_REVERTED from then on.
void MarkReverted(Node &node) {
    node.reverted = true;
    for (auto &child : node.children) MarkReverted(*child);
}

// Allocates with CoTaskMemAlloc, as STATSTG names require, so the caller frees the result with
// CoTaskMemFree. Returns null when memory runs out.
LPWSTR CopyName(const std::u16string &name) {
    auto *out = static_cast<LPWSTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr) return nullptr;
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    return out;
}

// Storages report size 0. The name is copied unless flag is STATFLAG_NONAME, so STATFLAG_DEFAULT
// hands the caller a string to free.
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

// Reads and writes go straight to the node's bytes in the shared tree; each stream object keeps
// its own position.
class Stream final : public vex::ComObject<IStream, ISequentialStream> {
public:
    Stream(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode)
        : doc_(std::move(doc)), node_(std::move(node)), mode_(mode) {
        // Streams are constructed only by Storage::Wrap, which holds the document lock, so the
        // flag is set here without taking it.
        node_->openExclusively = true;
    }
    ~Stream() override {
        std::lock_guard guard(doc_->lock);
        // Clearing the flag lets the element be opened, replaced or destroyed again.
        node_->openExclusively = false;
    }

    HRESULT Read(void *buffer, ULONG size, ULONG *read) override {
        return Guarded(
            "IStream::Read",
            [&] {
                std::lock_guard guard(doc_->lock);
                if (read) *read = 0;
                if (node_->reverted) return STG_E_REVERTED;
                if (!Readable(mode_)) return STG_E_ACCESSDENIED;
                if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
                const auto &data = node_->data;
                ULONG n = 0;
                // A position at or past the end, which Seek allows, reads 0 bytes and still
                // succeeds.
                if (position_ < data.size())
                    n = static_cast<ULONG>(std::min<ULONGLONG>(size, data.size() - position_));
                if (n > 0) std::memcpy(buffer, data.data() + position_, n);
                position_ += n;
                if (read) *read = n;
                return S_OK;
            },
            size);
    }

    HRESULT Write(const void *buffer, ULONG size, ULONG *written) override {
        return Guarded(
            "IStream::Write",
            [&] {
                std::lock_guard guard(doc_->lock);
                if (written) *written = 0;
                if (node_->reverted) return STG_E_REVERTED;
                if (!Writable(mode_)) return STG_E_ACCESSDENIED;
                if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
                if (size == 0) return S_OK;
                // Keeps the stream within kMaxStreamSize without overflowing. For example,
                // position 0x7FFFFFF0 with size 0x20 is refused, because 0x20 is more than the
                // 0x0F bytes left.
                if (position_ > kMaxStreamSize || size > kMaxStreamSize - position_)
                    return STG_E_MEDIUMFULL;
                auto &data = node_->data;
                // Writing past the end grows the data and zero-fills any gap left by an earlier
                // Seek.
                if (position_ + size > data.size()) data.resize(position_ + size);
                std::memcpy(data.data() + position_, buffer, size);
                position_ += size;
                doc_->dirty = true;
                if (written) *written = size;
                return S_OK;
            },
            size);
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override {
        return Guarded(
            "IStream::Seek",
            [&] {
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
                LONGLONG target = 0;
                // Only negative or overflowing targets are refused; a position past the end is
                // allowed. For example, STREAM_SEEK_END with move 5 on 10 bytes gives position 15.
                if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
                    return STG_E_INVALIDFUNCTION;
                position_ = static_cast<ULONGLONG>(target);
                if (newPosition) newPosition->QuadPart = position_;
                return S_OK;
            },
            move.QuadPart, origin);
    }

    HRESULT SetSize(ULARGE_INTEGER size) override {
        return Guarded(
            "IStream::SetSize",
            [&] {
                std::lock_guard guard(doc_->lock);
                if (node_->reverted) return STG_E_REVERTED;
                if (!Writable(mode_)) return STG_E_ACCESSDENIED;
                if (size.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
                // The position does not move, so after shrinking it may lie past the end; growing
                // zero-fills the new bytes.
                node_->data.resize(size.QuadPart);
                doc_->dirty = true;
                return S_OK;
            },
            size.QuadPart);
    }

    HRESULT Commit(DWORD flags) override {
        return Guarded(
            "IStream::Commit",
            [&] {
                std::lock_guard guard(doc_->lock);
                // Writes already land in the shared tree, so committing a stream only checks that
                // it is still alive; the root's Commit writes the file.
                return node_->reverted ? STG_E_REVERTED : S_OK;
            },
            flags);
    }

    HRESULT Stat(STATSTG *stat, DWORD flag) override {
        return Guarded(
            "IStream::Stat",
            [&] {
                std::lock_guard guard(doc_->lock);
                if (node_->reverted) return STG_E_REVERTED;
                return FillStat(*node_, node_->name, mode_, stat, flag);
            },
            flag);
    }

private:
    std::shared_ptr<Document> doc_;
    std::shared_ptr<Node> node_;
    DWORD mode_;
    ULONGLONG position_ = 0;
};

// Walks a snapshot of STATSTG entries and owns the pwcsName of each one.
class Enumerator final : public vex::ComObject<IEnumSTATSTG> {
public:
    explicit Enumerator(std::vector<STATSTG> items) : items_(std::move(items)) {}
    ~Enumerator() override {
        for (auto &item : items_) CoTaskMemFree(item.pwcsName);
    }
    HRESULT Next(ULONG count, STATSTG *elements, ULONG *fetched) override {
        return Guarded(
            "IEnumSTATSTG::Next",
            [&] {
                if (fetched) *fetched = 0;
                if (elements == nullptr) return STG_E_INVALIDPOINTER;
                ULONG n = 0;
                // Each element handed out gets its own copy of the name, so the caller frees what
                // it receives and the snapshot keeps its own names.
                for (; n < count && next_ < items_.size(); ++n, ++next_) {
                    elements[n] = items_[next_];
                    elements[n].pwcsName =
                        CopyName(std::u16string(WideView(items_[next_].pwcsName)));
                }
                if (fetched) *fetched = n;
                // Returns S_FALSE when fewer than count entries remain. For example, with 3 left
                // and count 5, it fills 3 and returns S_FALSE.
                return n == count ? S_OK : S_FALSE;
            },
            count);
    }
    HRESULT Skip(ULONG count) override {
        return Guarded(
            "IEnumSTATSTG::Skip",
            [&] {
                const std::size_t left = items_.size() - next_;
                next_ += std::min<std::size_t>(count, left);
                // Skipping past the end stops at the end and returns S_FALSE.
                return count <= left ? S_OK : S_FALSE;
            },
            count);
    }
    HRESULT Reset() override {
        return Guarded("IEnumSTATSTG::Reset", [&] {
            next_ = 0;
            return S_OK;
        });
    }
    HRESULT Clone(IEnumSTATSTG **clone) override {
        return Guarded("IEnumSTATSTG::Clone", [&] {
            if (clone == nullptr) return STG_E_INVALIDPOINTER;
            *clone = nullptr;
            std::vector<STATSTG> copy = items_;
            // The names are cleared before the clone takes the vector, so if a copy below fails,
            // the clone's destructor frees only the names it copied and never this enumerator's.
            for (auto &item : copy) item.pwcsName = nullptr;
            auto other = std::make_unique<Enumerator>(std::move(copy));  // frees names it holds
            for (std::size_t i = 0; i < items_.size(); ++i) {
                other->items_[i].pwcsName = CopyName(std::u16string(WideView(items_[i].pwcsName)));
                if (other->items_[i].pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
            }
            // The clone continues from the same position.
            other->next_ = next_;
            *clone = other.release();
            return S_OK;
        });
    }

    // Lets EnumElements fill the entries in place, so the enumerator owns each name as soon as it
    // is copied.
    std::vector<STATSTG> &Items() { return items_; }

private:
    std::vector<STATSTG> items_;
    std::size_t next_ = 0;
};

// The root storage (null node) or a child storage. It checks modes and names and changes the
// shared tree while holding the document lock.
class Storage final : public vex::ComObject<IStorage> {
public:
    // The root storage of a document (node null, depth 0) or a storage below it.
    Storage(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode,
            std::size_t depth)
        : doc_(std::move(doc)), node_(std::move(node)), mode_(mode), depth_(depth) {
        // Only child nodes carry the open flag, which their parent checks before opening,
        // replacing or destroying them.
        if (node_) node_->openExclusively = true;
    }
    ~Storage() override {
        std::lock_guard guard(doc_->lock);
        if (node_) {
            node_->openExclusively = false;
        } else if (!doc_->transacted() && Writable(mode_) && doc_->dirty) {
            // A direct-mode root writes its changes when it is let go; there is no one to tell
            // of a failure, and the file keeps its previous content then.
            Guarded("IStorage::Release (writes the file)", [&] { return doc_->Save(); });
        }
    }

    // The two unnamed DWORD arguments are ignored.
    HRESULT CreateStream(LPCWSTR name, DWORD mode, DWORD, DWORD, IStream **stream) override {
        return Guarded(
            "IStorage::CreateStream",
            [&] { return CreateElement(name, mode, false, reinterpret_cast<void **>(stream)); },
            WideArg{name}, HexArg{mode});
    }
    HRESULT OpenStream(LPCWSTR name, void *, DWORD mode, DWORD, IStream **stream) override {
        return Guarded(
            "IStorage::OpenStream",
            [&] { return OpenElement(name, mode, false, reinterpret_cast<void **>(stream)); },
            WideArg{name}, HexArg{mode});
    }
    HRESULT CreateStorage(LPCWSTR name, DWORD mode, DWORD, DWORD, IStorage **storage) override {
        return Guarded(
            "IStorage::CreateStorage",
            [&] { return CreateElement(name, mode, true, reinterpret_cast<void **>(storage)); },
            WideArg{name}, HexArg{mode});
    }
    HRESULT OpenStorage(LPCWSTR name, IStorage *priority, DWORD mode, void *exclude, DWORD,
                        IStorage **storage) override {
        return Guarded(
            "IStorage::OpenStorage",
            [&] {
                // Priority storages and exclude lists are refused.
                if (priority != nullptr || exclude != nullptr) return STG_E_INVALIDPARAMETER;
                return OpenElement(name, mode, true, reinterpret_cast<void **>(storage));
            },
            WideArg{name}, HexArg{mode});
    }

    HRESULT DestroyElement(LPCWSTR name) override {
        return Guarded(
            "IStorage::DestroyElement",
            [&] {
                std::lock_guard guard(doc_->lock);
                Node &self = Self();
                if (self.reverted) return STG_E_REVERTED;
                if (!Writable(mode_)) return STG_E_ACCESSDENIED;
                auto it = Find(self, name);
                if (it == self.children.end()) return STG_E_FILENOTFOUND;
                // An element that is open through an IStream or IStorage cannot be destroyed.
                if ((*it)->openExclusively) return STG_E_ACCESSDENIED;
                // Descendants of the element may still be open; marking the subtree reverted makes
                // those objects fail once the node leaves the tree.
                MarkReverted(**it);
                self.children.erase(it);
                doc_->dirty = true;
                return S_OK;
            },
            WideArg{name});
    }

    HRESULT EnumElements(DWORD, void *, DWORD, IEnumSTATSTG **enumerator) override {
        return Guarded("IStorage::EnumElements", [&] {
            std::lock_guard guard(doc_->lock);
            if (enumerator == nullptr) return STG_E_INVALIDPOINTER;
            *enumerator = nullptr;
            Node &self = Self();
            if (self.reverted) return STG_E_REVERTED;
            // The tree keeps children in insertion order, while the enumerator lists them in
            // ElementNameLess order; for example, "B" comes before "AA".
            std::vector<std::shared_ptr<Node>> sorted = self.children;
            std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
                return ElementNameLess(a->name, b->name);
            });
            // The enumerator frees the names copied so far when a copy fails.
            auto result = std::make_unique<Enumerator>(std::vector<STATSTG>(sorted.size()));
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                const HRESULT hr =
                    FillStat(*sorted[i], sorted[i]->name, 0, &result->Items()[i], STATFLAG_DEFAULT);
                if (FAILED(hr)) return hr;
            }
            *enumerator = result.release();
            return S_OK;
        });
    }

    HRESULT Commit(DWORD flags) override {
        return Guarded(
            "IStorage::Commit",
            [&] {
                std::lock_guard guard(doc_->lock);
                if (Self().reverted) return STG_E_REVERTED;
                // Below the root: part of the root's transaction, written by its Commit.
                if (node_ || !Writable(mode_)) return S_OK;
                return doc_->Save();
            },
            flags);
    }

    HRESULT Revert() override {
        return Guarded("IStorage::Revert", [&] {
            std::lock_guard guard(doc_->lock);
            // Only a transacted root reverts; for children and direct-mode roots, Revert succeeds
            // without doing anything.
            if (node_ || !doc_->transacted()) return S_OK;
            // Everything opened below the root belongs to the dropped state.
            for (auto &child : doc_->root->children) MarkReverted(*child);
            // Reloads the tree from the bytes, dropping every unsaved change; the root Storage
            // stays usable because its node is refilled in place.
            return doc_->Load();
        });
    }

    HRESULT SetClass(REFCLSID clsid) override {
        return Guarded("IStorage::SetClass", [&] {
            std::lock_guard guard(doc_->lock);
            Node &self = Self();
            if (self.reverted) return STG_E_REVERTED;
            if (!Writable(mode_)) return STG_E_ACCESSDENIED;
            self.clsid = clsid;
            doc_->dirty = true;
            return S_OK;
        });
    }

    HRESULT Stat(STATSTG *stat, DWORD flag) override {
        return Guarded(
            "IStorage::Stat",
            [&] {
                std::lock_guard guard(doc_->lock);
                const Node &self = Self();
                if (self.reverted) return STG_E_REVERTED;
                return FillStat(self, node_ ? node_->name : doc_->name, mode_, stat, flag);
            },
            flag);
    }

private:
    // The root storage has no node of its own and works on the document's root node.
    Node &Self() { return node_ ? *node_ : *doc_->root; }

    // Names compare without regard to case, so "Data" finds "DATA".
    static std::vector<std::shared_ptr<Node>>::iterator Find(Node &self, LPCWSTR name) {
        return std::find_if(self.children.begin(), self.children.end(),
                            [&](const auto &c) { return EqualsNoCase(c->name, WideView(name)); });
    }

    // Validates a child's mode against the rules and this storage's own access.
    HRESULT CheckChildMode(DWORD mode) const {
        // Access value 3 is invalid, children must be opened STGM_SHARE_EXCLUSIVE, and a writable
        // child needs a writable parent.
        if ((mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
        if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
        if (mode & (STGM_CONVERT | STGM_DELETEONRELEASE | STGM_PRIORITY)) return STG_E_INVALIDFLAG;
        if (Writable(mode) && !Writable(mode_)) return STG_E_ACCESSDENIED;
        return S_OK;
    }

    // A child storage is one level deeper than its parent, which CreateElement checks against
    // kMaxStorageDepth.
    void *Wrap(std::shared_ptr<Node> node, DWORD mode, bool storage) {
        if (storage)
            return static_cast<IStorage *>(new Storage(doc_, std::move(node), mode, depth_ + 1));
        return static_cast<IStream *>(new Stream(doc_, std::move(node), mode));
    }

    // Every check and allocation happens before the tree is touched, so a call that fails leaves
    // the tree as it was.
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
        // The root is at depth 0, so a storage at depth 256 cannot create another storage.
        if (storage && depth_ + 1 > kMaxStorageDepth) return STG_E_INVALIDFUNCTION;
        const auto it = Find(self, name);
        const bool replaces = it != self.children.end();
        const auto at = static_cast<std::size_t>(it - self.children.begin());
        // An existing name is replaced only with STGM_CREATE and only when the element is not
        // open; a stream may replace a storage, and a storage may replace a stream.
        if (replaces) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            if ((*it)->openExclusively) return STG_E_ACCESSDENIED;
        }
        auto node = std::make_shared<Node>();
        node->name = WideView(name);
        node->isStorage = storage;
        // Only storages get creation and modification times; streams keep zero times.
        if (storage) {
            FILETIME now{};
            GetSystemTimeAsFileTime(&now);
            node->created = node->modified = now;
        }
        // Everything that may fail is done: change the tree.
        self.children.reserve(self.children.size() + 1);
        // Wrap marks the new node open before it enters the tree. Because of the reserve above,
        // push_back cannot reallocate and throw after this point.
        void *object = Wrap(node, mode, storage);
        if (replaces) {
            // The replaced subtree is marked reverted so that objects open on its descendants
            // fail; the new node takes its place in the list.
            MarkReverted(*self.children[at]);
            self.children[at] = std::move(node);
        } else {
            self.children.push_back(std::move(node));
        }
        doc_->dirty = true;
        *out = object;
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
        // A name of the other kind is reported as not found, so OpenStream on a storage fails with
        // STG_E_FILENOTFOUND.
        if (it == self.children.end() || (*it)->isStorage != storage) return STG_E_FILENOTFOUND;
        if ((*it)->openExclusively) return STG_E_ACCESSDENIED;
        *out = Wrap(*it, mode, storage);
        return S_OK;
    }

    std::shared_ptr<Document> doc_;
    std::shared_ptr<Node> node_;
    DWORD mode_;
    std::size_t depth_;
};

// A root mode needs a valid access value, a share value no higher than STGM_SHARE_DENY_NONE, and
// none of the listed flags. Unlike a child, a root may use any of those share values.
HRESULT CheckRootMode(DWORD mode) {
    if ((mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
    if ((mode & kShareMask) > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
    if (mode & (STGM_CONVERT | STGM_DELETEONRELEASE | STGM_SIMPLE | STGM_DIRECT_SWMR))
        return STG_E_INVALIDFLAG;
    return S_OK;
}

// Same mapping as in the byte arrays: the low 16 bits of a Win32 code under the storage-facility
// prefix.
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
    // A new document writes an empty root at once, replacing whatever the bytes held. An opened
    // document is parsed, and opening fails if the bytes are not a valid compound file.
    const HRESULT hr = create ? doc->Save() : doc->Load();
    if (FAILED(hr)) return hr;
    *out = new Storage(doc, nullptr, mode, 0);
    return S_OK;
}

// The sharing the platform's CreateFile is asked for: exclusive unless others may write, or
// this open only reads and others may read.
DWORD FileShareFor(DWORD mode) {
    const DWORD share = mode & kShareMask;
    // No share bits count as deny-none. For example, STGM_READ with STGM_SHARE_DENY_WRITE gives
    // FILE_SHARE_READ, while STGM_READWRITE with the same sharing gives 0.
    if (share == STGM_SHARE_DENY_NONE || share == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (share == STGM_SHARE_DENY_WRITE && !Writable(mode)) return FILE_SHARE_READ;
    return 0;
}

// Opens a file as a byte array for a root storage.
HRESULT OpenFile(LPCWSTR name, DWORD mode, DWORD access, DWORD disposition, IStorage **storage) {
    DWORD error = 0;
    // A name the platform cannot map to a path fails before any file is opened.
    const auto path = vex::MapPath(name, &error);
    if (!path) return StgErrorFromWin32(error);
    const DWORD share = FileShareFor(mode);
    HANDLE file = CreateFile(name, access, share, nullptr, disposition, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return StgErrorFromWin32(GetLastError());
    vex::ComPtr<ILockBytes> bytes;
    // If building the byte array throws, the handle is closed here; once it is built, the array
    // owns the handle.
    try {
        // Absolute, so that a later change of the working folder does not matter.
        bytes.Attach(NewFileLockBytes(file, std::filesystem::absolute(*path).string(), share));
    } catch (...) {
        CloseHandle(file);
        throw;
    }
    // Any disposition other than OPEN_EXISTING means a new document, so the file gets an empty
    // compound file.
    return OpenRoot(bytes, std::u16string(vex::WideView(name)), mode, disposition != OPEN_EXISTING,
                    storage);
}

}  // namespace
}  // namespace vex::storage

using namespace vex::storage;

HRESULT StgCreateDocfile(LPCWSTR name, DWORD mode, DWORD, IStorage **storage) {
    return Guarded(
        "StgCreateDocfile",
        [&] {
            if (storage == nullptr) return STG_E_INVALIDPOINTER;
            *storage = nullptr;
            if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
            // Creating needs write access. With STGM_CREATE an existing file is overwritten;
            // without it, an existing file makes the call fail.
            if (!Writable(mode)) return STG_E_INVALIDFLAG;
            if (name == nullptr || name[0] == 0) return STG_E_INVALIDNAME;
            return OpenFile(name, mode, GENERIC_READ | GENERIC_WRITE,
                            (mode & STGM_CREATE) ? CREATE_ALWAYS : CREATE_NEW, storage);
        },
        WideArg{name}, HexArg{mode});
}

HRESULT StgOpenStorage(LPCWSTR name, IStorage *priority, DWORD mode, void *exclude, DWORD,
                       IStorage **storage) {
    return Guarded(
        "StgOpenStorage",
        [&] {
            if (storage == nullptr) return STG_E_INVALIDPOINTER;
            *storage = nullptr;
            if (priority != nullptr || exclude != nullptr) return STG_E_INVALIDPARAMETER;
            if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
            if (mode & STGM_CREATE) return STG_E_INVALIDFLAG;
            if (name == nullptr || name[0] == 0) return STG_E_INVALIDNAME;
            // Write access on the file is requested only when the mode writes.
            const DWORD access = Writable(mode) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
            return OpenFile(name, mode, access, OPEN_EXISTING, storage);
        },
        WideArg{name}, HexArg{mode});
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, ILockBytes **bytes) {
    return Guarded(
        "CreateILockBytesOnHGlobal",
        [&] {
            if (bytes == nullptr) return E_POINTER;
            *bytes = nullptr;
            // Only a null HGLOBAL is accepted, and the memory array starts empty; deleteOnRelease
            // is only passed to the trace.
            if (memory != nullptr) return E_INVALIDARG;
            *bytes = NewMemoryLockBytes();
            return S_OK;
        },
        deleteOnRelease);
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes *bytes, DWORD mode, DWORD, IStorage **storage) {
    return Guarded(
        "StgCreateDocfileOnILockBytes",
        [&] {
            if (storage == nullptr || bytes == nullptr) return STG_E_INVALIDPOINTER;
            *storage = nullptr;
            if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
            if (!Writable(mode)) return STG_E_INVALIDFLAG;
            // The document has no name, so Stat on its root reports an empty one. The bytes are
            // overwritten with an empty compound file at once.
            return OpenRoot(vex::ComPtr<ILockBytes>(bytes), u"", mode, true, storage);
        },
        HexArg{mode});
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes *bytes, IStorage *priority, DWORD mode, void *exclude,
                                   DWORD, IStorage **storage) {
    return Guarded(
        "StgOpenStorageOnILockBytes",
        [&] {
            if (storage == nullptr || bytes == nullptr) return STG_E_INVALIDPOINTER;
            *storage = nullptr;
            if (priority != nullptr || exclude != nullptr) return STG_E_INVALIDPARAMETER;
            if (HRESULT hr = CheckRootMode(mode); FAILED(hr)) return hr;
            // Opens whatever the array holds; unlike creation, a read-only mode is allowed here.
            return OpenRoot(vex::ComPtr<ILockBytes>(bytes), u"", mode, false, storage);
        },
        HexArg{mode});
}
