// vexcard: drives the card stand-in from the command line. Every argument is checked before
// anything changes; a refused command leaves the state as it was.
#include <platform/card/card_state.h>
#include <platform/card/formats.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace vex::tools::vexcard {
namespace {

using vex::card::CardState;
using vex::card::CardTable;

// The exit statuses: 1 when the state refuses a well-formed command, 2 for malformed arguments; 0
// is returned directly on success.
constexpr int kRefused = 1;
constexpr int kUsage = 2;

constexpr const char *kHelp = R"(usage: vexcard COMMAND [ARGUMENTS]

  list                          the installed cards, one line each
  status N                      everything about card N, counters included
  plug N | unplug N             connect or disconnect card N (its devices come and go)
  signal N FORMAT|none          the input signal: a format id 1-19 or name (1080i59.94,
                                720p50, ...), "none" for no signal, or lines:CODE for a
                                locked signal of no listed format reporting that line code
  audio N 32000|44100|48000     the audio sample rate of the input
  width N 16|24                 the audio sample width (the driver's width property);
                                raw:VALUE writes that word as it is (1 = 16 bits, else 24)
  drift N VIDEO_PPM AUDIO_PPM   the card's picture and sound clocks against the system clock
                                (-1000 to 1000 parts per million each)
  drop N RATE                   buffers lost on the bus per thousand (0-1000)
  version N VALUE               the driver version the card reports (default 4)
  add N | remove N              install or take out card N (0-9)
  help, --help                  this text

The state lives in $VEX_CARD_DIR, else $XDG_RUNTIME_DIR/vexmora, else /tmp/vexmora-UID.
Exit status: 0 done, 1 refused (no such card, card already there, state not writable),
2 bad arguments.
)";

// Thrown by the parsers and commands and caught in main, which prints text after "vexcard: " and
// exits with code.
struct Error {
    int code;
    std::string text;
};

// from_chars must consume the whole text, so "48k" or an empty "raw:" value fails, and it takes no
// leading '+' or space. The range is inclusive, so "-1" parses but is refused for a card, whose
// minimum is 0. A value too large for long long fails with result_out_of_range.
bool ParseInt(std::string_view text, long long min, long long max, long long &out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= min &&
           out <= max;
}

int ParseCard(const std::string &text) {
    long long v = 0;
    // The message's "0-9" is fixed text; the bound that is checked is kMaxCards - 1.
    if (!ParseInt(text, 0, vex::card::kMaxCards - 1, v))
        throw Error{kUsage, "bad card number '" + text + "' (0-9)"};
    return static_cast<int>(v);
}

// A signal that is neither none, nor unknown, nor a listed id prints as "?".
std::string FormatName(const CardState &c) {
    if (c.signal == vex::card::kNoSignal) return "none";
    if (c.signal == vex::card::kUnknownFormat)
        return "unknown (lines " + std::to_string(c.unknownLines) + ")";
    const vex::card::VideoFormat *f = vex::card::FindVideoFormat(c.signal);
    return f ? f->name : "?";
}

// For example "card 0: plugged, signal 1080i59.94, audio 44100 Hz 16 bits"; the Hz come from the
// stored rate code and the bits from the width word.
std::string Summary(int index, const CardState &c) {
    return "card " + std::to_string(index) + ": " + (c.plugged ? "plugged" : "unplugged") +
           ", signal " + FormatName(c) + ", audio " +
           std::to_string(vex::card::AudioRateHertz(c.audioRateCode)) + " Hz " +
           std::to_string(c.AudioBits()) + " bits";
}

void PrintStatus(std::ostream &out, int index, const CardState &c) {
    out << "card " << index << "\n"
        << "  plugged          " << (c.plugged ? "yes" : "no") << "\n"
        << "  signal           " << FormatName(c);
    // Only a listed format adds its id, size and line code; none and unknown signals print no
    // details.
    if (const auto *f = vex::card::FindVideoFormat(c.signal))
        out << " (id " << f->id << ", " << f->width << "x" << f->height << ", line code "
            << f->lineCode << ")";
    out << "\n"
        << "  audio rate       " << vex::card::AudioRateHertz(c.audioRateCode) << " Hz (code "
        << c.audioRateCode << ")\n"
        << "  audio width      " << c.AudioBits() << " bits (word " << c.widthWord << ")\n"
        << "  open word        0x" << std::hex << c.openWord << std::dec << "\n"
        << "  driver version   " << c.driverVersion << "\n"
        << "  drift            video " << c.videoDriftPpm << " ppm, audio " << c.audioDriftPpm
        << " ppm\n"
        << "  bus loss         " << c.dropPerThousand << " per thousand\n"
        << "  frames           " << c.framesDelivered << " delivered, " << c.framesDropped
        << " dropped\n";
}

// count includes the command itself, so the message gives count - 1: "signal 0" checked against 3
// says "takes 2 arguments", and "argument" is singular only when count is 2. args[0] exists
// because Run refuses an empty list first.
void Need(const std::vector<std::string> &args, std::size_t count) {
    if (args.size() != count)
        throw Error{kUsage, "'" + args[0] + "' takes " + std::to_string(count - 1) + " argument" +
                                (count == 2 ? "" : "s") + " (see vexcard --help)"};
}

// Changes one installed card; refused when it is not installed.
void ChangeCard(int index, const std::function<void(CardState &)> &change) {
    bool found = false;
    // The callback reports a change only when the card differs from its copy taken before the
    // change, so a missing card and a change that leaves the card equal both return false. found
    // carries the missing case out, and the refusal is thrown only after Update has returned.
    vex::card::StateStore::Shared().Update([&](CardTable &table) {
        CardState *c = table.Find(index);
        found = c != nullptr;
        if (!c) return false;
        const CardState before = *c;
        change(*c);
        return !(*c == before);
    });
    if (!found) throw Error{kRefused, "no card " + std::to_string(index) + " is installed"};
}

// Each branch parses and range-checks all of its arguments before it reaches the store, so any bad
// argument throws before the state is loaded or changed.
int Run(const std::vector<std::string> &args, std::ostream &out) {
    if (args.empty()) throw Error{kUsage, "no command (see vexcard --help)"};
    const std::string &command = args[0];
    vex::card::StateStore &store = vex::card::StateStore::Shared();
    // Help ignores any extra arguments and needs no state.
    if (command == "help" || command == "--help" || command == "-h") {
        out << kHelp;
        return 0;
    }
    if (command == "list") {
        Need(args, 1);
        const CardTable table = store.Load();
        if (table.cards.empty()) out << "no cards installed\n";
        for (const auto &[index, c] : table.cards) out << Summary(index, c) << "\n";
        return 0;
    }
    if (command == "status") {
        Need(args, 2);
        const int index = ParseCard(args[1]);
        const CardTable table = store.Load();
        const CardState *c = table.Find(index);
        if (!c) throw Error{kRefused, "no card " + std::to_string(index) + " is installed"};
        PrintStatus(out, index, *c);
        return 0;
    }
    if (command == "plug" || command == "unplug") {
        Need(args, 2);
        const bool plug = command == "plug";
        ChangeCard(ParseCard(args[1]), [&](CardState &c) { c.plugged = plug; });
        return 0;
    }
    if (command == "signal") {
        Need(args, 3);
        const int index = ParseCard(args[1]);
        const std::string &value = args[2];
        int signal = 0;
        LONG lines = -1;
        long long v = 0;
        // Besides "none", "0" also means no signal; this is checked before ParseVideoFormat sees
        // the text.
        if (value == "none" || value == "0") {
            signal = vex::card::kNoSignal;
        } else if (value.rfind("lines:", 0) == 0) {
            // substr(6) skips "lines:"; the code must lie between 1 and 0x7FFFFFFF, so the value
            // fits in a LONG.
            if (!ParseInt(std::string_view(value).substr(6), 1, 0x7FFFFFFF, v))
                throw Error{kUsage, "bad line code in '" + value + "'"};
            // A line code that belongs to a listed format stores that format's id, so lines:625
            // gives format 3; any other code stores kUnknownFormat and keeps the code in lines.
            if (const auto *f = vex::card::FindVideoFormatByLineCode(static_cast<LONG>(v))) {
                signal = f->id;
            } else {
                signal = vex::card::kUnknownFormat;
                lines = static_cast<LONG>(v);
            }
        } else if (const auto *f = vex::card::ParseVideoFormat(value)) {
            signal = f->id;
        } else {
            throw Error{kUsage, "unknown format '" + value +
                                    "' (an id 1-19, a name such as 1080i59.94, none, lines:CODE)"};
        }
        ChangeCard(index, [&](CardState &c) {
            c.signal = signal;
            // lines is set only for an unknown format, so other signals leave the stored line
            // count as it was.
            if (lines >= 0) c.unknownLines = lines;
        });
        return 0;
    }
    if (command == "audio") {
        Need(args, 3);
        const int index = ParseCard(args[1]);
        long long hz = 0;
        // The range keeps the int cast exact; AudioRateCode gives 0 for any rate it does not know,
        // 96000 for instance, and that rate is refused.
        if (!ParseInt(args[2], 0, 1'000'000, hz) || vex::card::AudioRateCode(int(hz)) == 0)
            throw Error{kUsage, "bad audio rate '" + args[2] + "' (32000, 44100 or 48000)"};
        ChangeCard(index,
                   [&](CardState &c) { c.audioRateCode = vex::card::AudioRateCode(int(hz)); });
        return 0;
    }
    if (command == "width") {
        Need(args, 3);
        const int index = ParseCard(args[1]);
        DWORD word = 0;
        long long v = 0;
        // 16 writes word 1 and 24 writes word 0; raw: writes any 32-bit word as it is, and an
        // empty raw value fails to parse.
        if (args[2] == "16")
            word = 1;
        else if (args[2] == "24")
            word = 0;
        else if (args[2].rfind("raw:", 0) == 0 &&
                 ParseInt(std::string_view(args[2]).substr(4), 0, 0xFFFFFFFF, v))
            word = static_cast<DWORD>(v);
        else
            throw Error{kUsage, "bad width '" + args[2] + "' (16, 24 or raw:VALUE)"};
        ChangeCard(index, [&](CardState &c) { c.widthWord = word; });
        return 0;
    }
    if (command == "drift") {
        Need(args, 4);
        const int index = ParseCard(args[1]);
        long long video = 0, audio = 0;
        // Both drifts must parse before either is stored; each is bounded to ±1000 inclusive.
        if (!ParseInt(args[2], -1000, 1000, video) || !ParseInt(args[3], -1000, 1000, audio))
            throw Error{kUsage, "bad drift '" + args[2] + " " + args[3] +
                                    "' (whole ppm from -1000 to 1000)"};
        ChangeCard(index, [&](CardState &c) {
            c.videoDriftPpm = static_cast<int>(video);
            c.audioDriftPpm = static_cast<int>(audio);
        });
        return 0;
    }
    if (command == "drop") {
        Need(args, 3);
        const int index = ParseCard(args[1]);
        long long rate = 0;
        if (!ParseInt(args[2], 0, 1000, rate))
            throw Error{kUsage, "bad drop rate '" + args[2] + "' (0-1000 per thousand)"};
        ChangeCard(index, [&](CardState &c) { c.dropPerThousand = static_cast<int>(rate); });
        return 0;
    }
    if (command == "version") {
        Need(args, 3);
        const int index = ParseCard(args[1]);
        long long v = 0;
        // The range matches DWORD, so the cast keeps the value.
        if (!ParseInt(args[2], 0, 0xFFFFFFFF, v))
            throw Error{kUsage, "bad version '" + args[2] + "'"};
        ChangeCard(index, [&](CardState &c) { c.driverVersion = static_cast<DWORD>(v); });
        return 0;
    }
    if (command == "add" || command == "remove") {
        Need(args, 2);
        const int index = ParseCard(args[1]);
        const bool add = command == "add";
        bool done = false;
        store.Update([&](CardTable &table) {
            // Adding a card that is present, or removing one that is absent, returns false with
            // done still false, and the command is refused after Update returns.
            if (add == (table.Find(index) != nullptr)) return false;
            if (add)
                table.cards[index] = CardState{};
            else
                table.cards.erase(index);
            done = true;
            return true;
        });
        if (!done)
            throw Error{kRefused, "card " + std::to_string(index) +
                                      (add ? " is already installed" : " is not installed")};
        return 0;
    }
    // Any first word not matched above is a usage error.
    throw Error{kUsage, "unknown command '" + command + "' (see vexcard --help)"};
}

}  // namespace
}  // namespace vex::tools::vexcard

int main(int argc, char **argv) {
    // argv[0] is the program name and is left out, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return vex::tools::vexcard::Run(args, std::cout);
    } catch (const vex::tools::vexcard::Error &e) {
        std::cerr << "vexcard: " << e.text << "\n";
        return e.code;
    } catch (const std::exception &e) {
        std::cerr << "vexcard: cannot use the card state: " << e.what() << "\n";
        return 1;
    }
}
