// The shared state of the cards, as the driver of a real card would hold it: one record per
// installed card, seen and changed by every process of the user (the capture application, the
// utility, vexcard, the tests).
//
// Where: $VEX_CARD_DIR when set (tests point it at a temporary folder), else
// $XDG_RUNTIME_DIR/vexmora, else /tmp/vexmora-<uid> (created with mode 0700 and used only when
// it belongs to the user). The file "cards.state" holds the records as text with a checksum;
// "cards.lock" serialises writers.
//
// Updates: a writer takes an exclusive lock on cards.lock (flock), reads the current file,
// changes it, writes a new file beside it and renames it over the old one. Readers never lock:
// a rename is atomic, so a reader sees the old or the new file, never a mix. A file that does
// not parse or whose checksum is wrong is never trusted: it is rebuilt with the defaults under
// the lock and a message says so.
#pragma once

#include <platform/base/win_types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vex::card {

inline constexpr int kMaxCards = 10;
inline constexpr DWORD kDefaultDriverVersion = 4;

struct CardState {
    bool plugged = true;       // false: the card's devices are gone (hot-unplugged)
    int signal = 11;           // VideoFormatId: 0 none, 1-19, 99 a locked unknown signal
    LONG unknownLines = 1125;  // the line code reported for signal 99
    int audioRateCode = 3;     // 1, 2, 3 = 32000, 44100, 48000 Hz
    DWORD widthWord = 1;       // property 19 as written: 1 = 16 bits, anything else 24 bits
    DWORD openWord = 0;        // property 11 as last written
    DWORD driverVersion = kDefaultDriverVersion;  // property 1
    int videoDriftPpm = 0;    // the card's picture clock against the system clock
    int audioDriftPpm = 0;    // its sound clock
    int dropPerThousand = 0;  // buffers lost on the bus, per thousand
    // Counters the capture filters add to while they stream (properties 4 and 5 read them).
    uint32_t framesDelivered = 0;
    uint32_t framesDropped = 0;  // late on the clock or lost on the bus

    int AudioBits() const { return widthWord == 1 ? 16 : 24; }
    bool operator==(const CardState &) const = default;
};

// Index -> record, for the installed cards only.
struct CardTable {
    std::map<int, CardState> cards;
    uint64_t generation = 0;  // bumped by every write

    static CardTable Defaults();  // card 0 with the default record
    const CardState *Find(int index) const;
    CardState *Find(int index);
};

// The folder and the file of the state (created on demand).
std::string StateFolder();
std::string StateFilePath();

// Text form of a table and back; Parse gives nothing for text that is not whole and consistent.
std::string Serialize(const CardTable &table);
std::optional<CardTable> Parse(const std::string &text);

class StateStore {
public:
    // Messages for people (a rebuilt state file) go here; default: standard error.
    using MessageSink = std::function<void(const std::string &)>;

    StateStore();
    explicit StateStore(std::string folder, MessageSink sink = {});

    // The current table. The file is read again only when it was replaced since the last
    // read. A missing file gives the defaults (written at the first update); a damaged one is
    // rebuilt with the defaults.
    CardTable Load();
    // Runs `change` on the current table under the writers' lock; when it returns true the
    // table (generation + 1) replaces the file. Returns what `change` returned; throws
    // std::system_error when the folder or the file cannot be written.
    bool Update(const std::function<bool(CardTable &)> &change);

    const std::string &Folder() const { return folder_; }
    std::string FilePath() const;

    // The store of this process for the current folder (one per folder, never destroyed).
    static StateStore &Shared();

private:
    std::optional<CardTable> ReadFile(bool *damaged);
    void Report(const std::string &message);

    std::string folder_;
    MessageSink sink_;
    std::mutex mutex_;
    // Guarded by mutex_: the last file read, known by its identity.
    struct FileId {
        uint64_t dev = 0, ino = 0;
        int64_t mtimeNs = 0, ctimeNs = 0;
        int64_t size = -1;
        bool operator==(const FileId &) const = default;
    };
    FileId cachedId_;
    CardTable cached_;
    bool cacheValid_ = false;
};

}  // namespace vex::card
