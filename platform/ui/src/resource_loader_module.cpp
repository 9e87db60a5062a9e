// Finding a module's compiled resources: the module's file is read for the resource section
// (an ELF section the compiled data is placed in), so programs and libraries are treated alike
// and a file can be read without being loaded.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/base/paths.h>
#include <platform/ui/resources.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "resource_format.h"
#include "resource_loader.h"

namespace vex::ui {
namespace {

// Compiled data beyond this size is refused as damaged.
constexpr std::uint64_t kMaxResourceBytes = 256u << 20;

// Owns one read-only descriptor, and copying is deleted so only one object ever closes it;
// O_CLOEXEC keeps the descriptor out of any program started by exec.
class File {
public:
    explicit File(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool Open() const { return fd_ >= 0; }
    // Returns 0 when fstat fails, and then every later Within check with a nonzero size fails, so
    // a file of unknown size is refused rather than read blindly.
    std::uint64_t Size() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    // pread at an explicit offset leaves the descriptor's own position alone. The loop carries on
    // after short reads, and a read returning 0 (end of file) or an error fails the whole call, so
    // out is fully filled only when true comes back.
    bool Read(std::uint64_t offset, void *out, std::size_t size) const {
        auto *p = static_cast<char *>(out);
        while (size > 0) {
            const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// The offset is checked first so fileSize - offset cannot wrap: offset 100 with size 50 in a
// 120-byte file gives 50 <= 20, false, while offset 200 fails before the subtraction.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// The link map of every loaded module, walked while the loader's lock is held (the first call
// of dl_iterate_phdr's callback), so no module comes or goes meanwhile.
struct ChainWalk {
    const void *wanted = nullptr;             // a handle to find, or
    const std::string *wantedName = nullptr;  // a path or file name to find
    // Set by WalkChain only on a match; found stays null when no module matched.
    link_map *found = nullptr;
    std::string name;  // as the loader keeps it: cheap to compare
    bool program = false;
    ElfW(Addr) base = 0;
};

// readlink writes no terminator, so the returned length builds the string; an empty string comes
// back when the link can't be read.
std::string ProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The chain's head is the program, and its path comes from /proc/self/exe. Any other entry without
// a name yields an empty path, which never matches a name. Named entries are resolved through
// symlinks, with the loader's own name used when realpath fails.
std::string PathOf(const link_map *map) {
    if (map->l_prev == nullptr || map->l_name == nullptr || map->l_name[0] == 0)
        return map->l_prev == nullptr ? ProgramPath() : std::string();
    char resolved[PATH_MAX];
    if (::realpath(map->l_name, resolved) != nullptr) return resolved;
    return map->l_name;
}

// The program's link map: the head of the chain, there for the whole run.
link_map *ProgramMap() {
    // dlopen(nullptr) gives the program's handle. Walking back along l_prev makes the result the
    // chain's first entry, whatever entry dlinfo reports. The static is set once on first use and
    // stays null if dlopen fails, which leaves every walk empty.
    static link_map *const head = [] {
        link_map *map = nullptr;
        if (void *self = ::dlopen(nullptr, RTLD_LAZY)) {
            ::dlinfo(self, RTLD_DI_LINKMAP, &map);
            ::dlclose(self);
        }
        while (map != nullptr && map->l_prev != nullptr) map = map->l_prev;
        return map;
    }();
    return head;
}

// Matches in one of three ways, chosen by the context. wanted compares link_map pointers, which is
// what handles are here (ModuleHandleOf returns one too). With neither target set, it picks the
// head, the program. A name matches a module's resolved path whole or its last component, so
// "libx.so" finds "/usr/lib/libx.so". The fields are copied while the chain cannot change, so they
// agree with each other.
int WalkChain(dl_phdr_info *, std::size_t, void *context) {
    auto *walk = static_cast<ChainWalk *>(context);
    for (link_map *map = ProgramMap(); map != nullptr; map = map->l_next) {
        bool match = false;
        if (walk->wanted != nullptr) {
            match = map == walk->wanted;
        } else if (walk->wantedName == nullptr) {
            match = map->l_prev == nullptr;  // the program
        } else {
            const std::string path = PathOf(map);
            // With no slash, find_last_of gives npos and npos + 1 wraps to 0, so substr compares
            // the whole path.
            const auto slash = path.find_last_of('/');
            match = !path.empty() &&
                    (path == *walk->wantedName || path.substr(slash + 1) == *walk->wantedName);
        }
        if (match) {
            walk->found = map;
            walk->name = map->l_name != nullptr ? map->l_name : "";
            walk->program = map->l_prev == nullptr;
            walk->base = map->l_addr;
            break;
        }
    }
    // dl_iterate_phdr stops at the first nonzero return, and the loop above has already covered
    // every module in the chain.
    return 1;  // once is enough
}

ChainWalk Walk(const void *wanted, const std::string *wantedName) {
    ProgramMap();  // found before the loader's lock is taken
    ChainWalk walk;
    walk.wanted = wanted;
    walk.wantedName = wantedName;
    ::dl_iterate_phdr(WalkChain, &walk);
    return walk;
}

// name and base let a lookup tell whether the same link_map address now belongs to a different
// module.
struct CachedModule {
    std::string name;
    ElfW(Addr) base = 0;
    std::shared_ptr<const ResourceSet> resources;  // null: the module has none
};

std::mutex g_cacheLock;
// Keyed by link_map address and guarded by g_cacheLock; entries are only added or replaced, never
// removed.
std::map<HINSTANCE, CachedModule> g_cache;

}  // namespace

// Reads only 64-bit ELF files and copies out the first section whose name matches exactly. When
// error is given, failures are reported there: ERROR_FILE_NOT_FOUND when the file won't open,
// ERROR_BAD_FORMAT for any malformed or out-of-range structure, and ERROR_RESOURCE_DATA_NOT_FOUND
// when no section has the name.
std::optional<std::vector<unsigned char>> ReadResourceSection(const std::string &path,
                                                              DWORD *error) {
    auto fail = [error](LONG code) {
        if (error != nullptr) *error = static_cast<DWORD>(code);
        return std::nullopt;
    };
    File file(path);
    if (!file.Open()) return fail(ERROR_FILE_NOT_FOUND);
    const std::uint64_t fileSize = file.Size();
    Elf64_Ehdr header{};
    if (!file.Read(0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return fail(ERROR_BAD_FORMAT);
    std::uint64_t count = header.e_shnum;
    std::uint64_t namesIndex = header.e_shstrndx;
    Elf64_Shdr first{};
    if (header.e_shoff == 0 || !file.Read(header.e_shoff, &first, sizeof first))
        return fail(ERROR_BAD_FORMAT);
    if (count == 0) count = first.sh_size;  // many sections: the count is kept in section 0
    if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
    // The cap of 262144 headers keeps count * 64 bytes at 16 MiB at most, so the product cannot
    // overflow and the vector stays bounded. namesIndex below count makes sections[namesIndex]
    // valid.
    if (count > 65536 * 4 || namesIndex >= count ||
        !Within(header.e_shoff, count * sizeof(Elf64_Shdr), fileSize))
        return fail(ERROR_BAD_FORMAT);
    std::vector<Elf64_Shdr> sections(count);
    if (!file.Read(header.e_shoff, sections.data(), count * sizeof(Elf64_Shdr)))
        return fail(ERROR_BAD_FORMAT);
    const Elf64_Shdr &names = sections[namesIndex];
    // The name table gets the same size cap as the resource data.
    if (names.sh_size > kMaxResourceBytes || !Within(names.sh_offset, names.sh_size, fileSize))
        return fail(ERROR_BAD_FORMAT);
    std::string nameTable(names.sh_size, '\0');
    if (!file.Read(names.sh_offset, nameTable.data(), nameTable.size()))
        return fail(ERROR_BAD_FORMAT);
    const std::string wanted = vex::rc::kResourceSection;
    // Comparing wanted.size() + 1 characters takes in the terminator, so only a name equal to the
    // wanted one matches, not a longer name that starts with it. A name that runs past the table's
    // end comes up short and fails the compare.
    for (const auto &section : sections) {
        if (section.sh_name >= nameTable.size() ||
            nameTable.compare(section.sh_name, wanted.size() + 1,
                              std::string_view(wanted.c_str(), wanted.size() + 1)) != 0)
            continue;
        // Once the name matches, a wrong type or an out-of-range extent fails the whole call
        // instead of moving on to another section with the same name.
        if (section.sh_type != SHT_PROGBITS || section.sh_size > kMaxResourceBytes ||
            !Within(section.sh_offset, section.sh_size, fileSize))
            return fail(ERROR_BAD_FORMAT);
        std::vector<unsigned char> data(section.sh_size);
        if (!file.Read(section.sh_offset, data.data(), data.size())) return fail(ERROR_BAD_FORMAT);
        return data;
    }
    return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
}

// The handle is resolved through the chain first, so a handle that names no loaded module returns
// null without touching the cache. The walk runs outside g_cacheLock and the decode inside it, so
// concurrent callers for one module decode it once.
std::shared_ptr<const ResourceSet> LoadedModuleResources(HINSTANCE module) {
    const ChainWalk walk = Walk(module, nullptr);
    if (walk.found == nullptr) return nullptr;
    const auto key = reinterpret_cast<HINSTANCE>(walk.found);
    std::lock_guard guard(g_cacheLock);
    auto it = g_cache.find(key);
    // A handle whose module was freed and another loaded in its place is decoded afresh.
    if (it != g_cache.end() && it->second.name == walk.name && it->second.base == walk.base)
        return it->second.resources;
    CachedModule entry;
    entry.name = walk.name;
    entry.base = walk.base;
    // The program's loader name is empty, so its file is found through /proc/self/exe; other
    // modules are read by the name the loader keeps.
    const std::string path = walk.program ? ProgramPath() : walk.name;
    // A failed read or decode still caches a null set, so a module without resources is not read
    // again until its name or base changes.
    if (auto data = ReadResourceSection(path, nullptr))
        entry.resources = DecodeResourceData(data->data(), data->size());
    // Copied out before the entry is moved into the map.
    auto resources = entry.resources;
    g_cache[key] = std::move(entry);
    return resources;
}

// dladdr1 with RTLD_DL_LINKMAP gives the link_map of the module that holds address, the same kind
// of pointer that LoadedModuleResources and GetModuleHandle work with. Returns null when the
// address lies in no module.
HINSTANCE ModuleHandleOf(const void *address) {
    Dl_info info{};
    link_map *map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return reinterpret_cast<HINSTANCE>(map);
}

}  // namespace vex::ui

HMODULE GetModuleHandle(LPCWSTR moduleName) {
    // A null name means the program itself: a walk with neither target set picks the chain's head.
    if (moduleName == nullptr) {
        const auto walk = vex::ui::Walk(nullptr, nullptr);
        return reinterpret_cast<HMODULE>(walk.found);
    }
    DWORD error = 0;
    const auto path = vex::MapPath(moduleName, &error);
    if (!path) {
        SetLastError(static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        return nullptr;
    }
    char resolved[PATH_MAX];
    // A name containing a slash is resolved the way PathOf resolves module paths, so the two
    // compare equal; a bare name is kept as is and matches a module's last path component.
    const std::string wanted =
        path->find('/') != std::string::npos && ::realpath(path->c_str(), resolved) != nullptr
            ? std::string(resolved)
            : *path;
    const auto walk = vex::ui::Walk(nullptr, &wanted);
    // The last error is set only on failure.
    if (walk.found == nullptr) SetLastError(static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    return reinterpret_cast<HMODULE>(walk.found);
}

HINSTANCE AfxGetInstanceHandle() {
    return GetModuleHandle(nullptr);
}
