/*
 * Keeps the table of card records in a text file shared between processes. Serialize writes a
 * header, a generation line, one line per card and a checksum line, and Parse accepts only text
 * that matches that layout exactly. StateStore::Load reads through a cache keyed on the file's
 * identity. StateStore::Update changes the table under a thread mutex and an exclusive lock on a
 * separate lock file, then writes a temporary file and renames it over the state. A damaged file
 * is rebuilt with the defaults and reported.
 */
#include <fcntl.h>
#include <platform/card/card_state.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <system_error>
#include <vector>

#include "card_trace.h"

namespace vex::card {

const vex::TraceChannel kCardTrace{"card"};

namespace {

// Parse rejects any file whose first line is not exactly this header.
constexpr const char *kHeader = "vexcard-state 1";
constexpr const char *kStateFile = "cards.state";
constexpr const char *kLockFile = "cards.lock";

[[noreturn]] void ThrowErrno(const std::string &what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The 32-bit FNV-1a hash over the bytes of `text`, used as the checksum of everything before the
// checksum line.
uint32_t Fnv1a(std::string_view text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Closes a descriptor on every path.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// Creates `folder` and each missing parent, cutting the path at every slash after the first
// character and accepting EEXIST at each level. Example: /tmp/vexmora-1000 tries /tmp, which
// already exists, then /tmp/vexmora-1000.
void MakeFolder(const std::string &folder) {
    // Create each missing level; only the last one is ours to restrict.
    std::string path;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (path.empty()) continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("mkdir " + path);
    }
    // The folder must be a folder of the user's own (a shared /tmp could hold another's).
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) ThrowErrno("stat " + folder);
    // Something that is not a folder fails with ENOTDIR, and a folder owned by another user fails
    // with EACCES; both are thrown as system_error.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        errno = S_ISDIR(st.st_mode) ? EACCES : ENOTDIR;
        ThrowErrno(folder);
    }
}

// True only when the whole of `value` is one decimal integer within [min, max]; from_chars takes
// no leading plus sign or spaces, so +1 or an empty value fails.
bool ParseField(std::string_view value, long long min, long long max, long long &out) {
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    return ec == std::errc() && end == value.data() + value.size() && out >= min && out <= max;
}

}  // namespace

// The table used when there is no file or the file is damaged: card 0 with a default record.
CardTable CardTable::Defaults() {
    CardTable t;
    t.cards[0] = CardState{};
    return t;
}

const CardState *CardTable::Find(int index) const {
    const auto it = cards.find(index);
    return it == cards.end() ? nullptr : &it->second;
}

CardState *CardTable::Find(int index) {
    const auto it = cards.find(index);
    return it == cards.end() ? nullptr : &it->second;
}

// Uses VEX_CARD_DIR when it is set and not empty, else vexmora under XDG_RUNTIME_DIR, else a
// folder per uid in /tmp, for example /tmp/vexmora-1000.
std::string StateFolder() {
    if (const char *dir = std::getenv("VEX_CARD_DIR"); dir && *dir) return dir;
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return std::string(run) + "/vexmora";
    return "/tmp/vexmora-" + std::to_string(::getuid());
}

std::string StateFilePath() {
    return StateFolder() + "/" + kStateFile;
}

// Cards are written in the map's index order, each with the twelve key=value fields Parse
// requires, followed by the checksum of the body as eight lowercase hex digits.
std::string Serialize(const CardTable &table) {
    std::ostringstream out;
    out << kHeader << "\n";
    out << "generation " << table.generation << "\n";
    for (const auto &[index, c] : table.cards) {
        out << "card " << index << " plugged=" << (c.plugged ? 1 : 0) << " signal=" << c.signal
            << " lines=" << c.unknownLines << " audio=" << c.audioRateCode
            << " width=" << c.widthWord << " open=" << c.openWord << " version=" << c.driverVersion
            << " vdrift=" << c.videoDriftPpm << " adrift=" << c.audioDriftPpm
            << " drop=" << c.dropPerThousand << " frames=" << c.framesDelivered
            << " dropped=" << c.framesDropped << "\n";
    }
    std::string body = out.str();
    char sum[32];
    std::snprintf(sum, sizeof sum, "checksum %08x\n", Fnv1a(body));
    return body + sum;
}

std::optional<CardTable> Parse(const std::string &text) {
    const std::size_t sumAt = text.rfind("checksum ");
    // The checksum is taken from the last occurrence of the keyword, which must begin a line.
    if (sumAt == std::string::npos || (sumAt > 0 && text[sumAt - 1] != '\n')) return std::nullopt;
    const std::string body = text.substr(0, sumAt);
    unsigned sum = 0;
    char trailing = 0;
    // The checksum line must end the text: nine characters of keyword, eight hex digits and a
    // newline make 18. Any text after it, or a hash that differs from the body's, rejects the
    // whole file.
    if (std::sscanf(text.c_str() + sumAt, "checksum %8x%c", &sum, &trailing) != 2 ||
        trailing != '\n' || sumAt + 18 != text.size() || sum != Fnv1a(body))
        return std::nullopt;

    std::istringstream in(body);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    CardTable table;
    long long v = 0;
    // The second line must be the generation, a non-negative value that fits in int64.
    if (!std::getline(in, line) || line.rfind("generation ", 0) != 0 ||
        !ParseField(std::string_view(line).substr(11), 0, INT64_MAX, v))
        return std::nullopt;
    table.generation = static_cast<uint64_t>(v);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        long long index = 0;
        // Every further line must start with card and an index below kMaxCards that has not been
        // seen before; any failure rejects the whole table rather than just that line.
        if (!(words >> word) || word != "card" || !(words >> word) ||
            !ParseField(word, 0, kMaxCards - 1, index) ||
            table.cards.count(static_cast<int>(index)))
            return std::nullopt;
        CardState c;
        int seen = 0;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos) return std::nullopt;
            const std::string key = word.substr(0, eq);
            const std::string_view value = std::string_view(word).substr(eq + 1);
            auto field = [&](long long min, long long max) {
                return ParseField(value, min, max, v);
            };
            // Each key needs a value within its range, and signal accepts only 0 to 19 or 99; an
            // unknown key or an out-of-range value rejects the table.
            if (key == "plugged" && field(0, 1))
                c.plugged = v == 1;
            else if (key == "signal" && field(0, 99) && (v <= 19 || v == 99))
                c.signal = int(v);
            else if (key == "lines" && field(0, INT32_MAX))
                c.unknownLines = LONG(v);
            else if (key == "audio" && field(1, 3))
                c.audioRateCode = int(v);
            else if (key == "width" && field(0, UINT32_MAX))
                c.widthWord = DWORD(v);
            else if (key == "open" && field(0, UINT32_MAX))
                c.openWord = DWORD(v);
            else if (key == "version" && field(0, UINT32_MAX))
                c.driverVersion = DWORD(v);
            else if (key == "vdrift" && field(-1000, 1000))
                c.videoDriftPpm = int(v);
            else if (key == "adrift" && field(-1000, 1000))
                c.audioDriftPpm = int(v);
            else if (key == "drop" && field(0, 1000))
                c.dropPerThousand = int(v);
            else if (key == "frames" && field(0, UINT32_MAX))
                c.framesDelivered = uint32_t(v);
            else if (key == "dropped" && field(0, UINT32_MAX))
                c.framesDropped = uint32_t(v);
            else
                return std::nullopt;
            ++seen;
        }
        // Each record must carry twelve fields, the number Serialize writes.
        if (seen != 12) return std::nullopt;
        table.cards[static_cast<int>(index)] = c;
    }
    return table;
}

StateStore::StateStore() : StateStore(StateFolder()) {}

StateStore::StateStore(std::string folder, MessageSink sink)
    : folder_(std::move(folder)), sink_(std::move(sink)) {}

std::string StateStore::FilePath() const {
    return folder_ + "/" + kStateFile;
}

// Messages go to the sink given at construction, else to standard error.
void StateStore::Report(const std::string &message) {
    if (sink_)
        sink_(message);
    else
        std::cerr << "card stand-in: " << message << std::endl;
}

// Returns nullopt with `damaged` false when the file does not exist, and nullopt with `damaged`
// true when it is too large or does not parse; other open or stat errors throw. Callers hold
// mutex_, which also guards the cache.
std::optional<CardTable> StateStore::ReadFile(bool *damaged) {
    *damaged = false;
    Fd file(::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowErrno("open " + FilePath());
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) ThrowErrno("stat " + FilePath());
    // The cache key is device, inode, modification and change times in nanoseconds, and size; a
    // file that differs in any of these is read and parsed again.
    const FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec,
                    static_cast<int64_t>(st.st_size)};
    if (cacheValid_ && id == cachedId_) return cached_;
    if (st.st_size > 64 * 1024) {  // far beyond ten records: not ours
        *damaged = true;
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // Reads up to the size fstat reported, retrying on EINTR and stopping early at end of file or
    // an error; text cut short then fails the checksum and counts as damaged.
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    std::optional<CardTable> table = Parse(text);
    if (!table) {
        *damaged = true;
        cacheValid_ = false;
        return std::nullopt;
    }
    cachedId_ = id;
    cached_ = *table;
    cacheValid_ = true;
    return table;
}

// A missing file gives the defaults without writing anything; only a damaged file leads to a
// write.
CardTable StateStore::Load() {
    {
        std::lock_guard lock(mutex_);
        bool damaged = false;
        std::optional<CardTable> table = ReadFile(&damaged);
        if (table) return *table;
        if (!damaged) return CardTable::Defaults();
    }
    // Damaged: rebuild it under the writers' lock (Update reports it).
    CardTable result;
    // Update finds the file damaged as well, writes the defaults and reports it; the change
    // returns false, so only that repair is written.
    Update([&](CardTable &t) {
        result = t;
        return false;
    });
    return result;
}

// Runs `change` on the current table and writes the result when it returns true or the file was
// damaged, then returns what `change` returned. mutex_ orders threads of this process and the
// flock orders processes; both are held until return, and the flock is released when lockFd
// closes.
bool StateStore::Update(const std::function<bool(CardTable &)> &change) {
    std::lock_guard lock(mutex_);
    MakeFolder(folder_);
    const std::string lockPath = folder_ + "/" + kLockFile;
    Fd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.fd < 0) ThrowErrno("open " + lockPath);
    while (::flock(lockFd.fd, LOCK_EX) != 0)
        if (errno != EINTR) ThrowErrno("flock " + lockPath);

    bool damaged = false;
    std::optional<CardTable> current = ReadFile(&damaged);
    CardTable table = current ? *current : CardTable::Defaults();
    if (damaged)
        Report("the card state in " + FilePath() +
               " was damaged and has been rebuilt with the defaults");
    const bool changed = change(table);
    if (!changed && !damaged) return false;
    // When only the repair is written, edits the callback made are dropped: current is empty
    // whenever the file is damaged, so the defaults are written.
    if (damaged && !changed) table = current ? *current : CardTable::Defaults();
    // Every write raises the generation by one.
    ++table.generation;

    const std::string text = Serialize(table);
    // The temporary file sits in the same folder, so the rename stays within one file system, and
    // its name carries the process id.
    const std::string temp = FilePath() + ".tmp." + std::to_string(::getpid());
    {
        Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (out.fd < 0) ThrowErrno("open " + temp);
        std::size_t put = 0;
        while (put < text.size()) {
            const ssize_t n = ::write(out.fd, text.data() + put, text.size() - put);
            if (n < 0 && errno == EINTR) continue;
            // On a write error the temporary file is removed and errno is restored before
            // throwing, so the error reported is the write's rather than unlink's.
            if (n < 0) {
                const int err = errno;
                ::unlink(temp.c_str());
                errno = err;
                ThrowErrno("write " + temp);
            }
            put += static_cast<std::size_t>(n);
        }
        // No flush to the disk: the state belongs to the running system (its folder is
        // normally in memory), readers need only the atomic rename, and a file cut short by a
        // crash is rebuilt with the defaults like any damaged one.
    }
    // The rename replaces the state in one step, so readers see either the old file or the whole
    // new one.
    if (::rename(temp.c_str(), FilePath().c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        ThrowErrno("rename " + temp);
    }
    // Drops the cache so the next read parses the file just written.
    cacheValid_ = false;
    kCardTrace.Write("card state generation ", table.generation, " written to ", FilePath());
    return changed;
}

// Returns the store for the current StateFolder, creating it on first request. The map is never
// freed, so a returned reference stays valid for the life of the process even after the folder
// changes.
StateStore &StateStore::Shared() {
    // One store per folder, kept for the life of the process: a thread may still be using the
    // store of a folder when another asks for a new one.
    static std::mutex guard;
    static auto *stores = new std::map<std::string, std::unique_ptr<StateStore>>;
    const std::string folder = StateFolder();
    std::lock_guard lock(guard);
    std::unique_ptr<StateStore> &store = (*stores)[folder];
    if (!store) store = std::make_unique<StateStore>(folder);
    return *store;
}

}  // namespace vex::card
