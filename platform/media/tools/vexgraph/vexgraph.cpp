// vexgraph: see, list and run media graphs without the application.
#include <platform/base/error_names.h>
#include <platform/base/text.h>
#include <platform/card/card_devices.h>
#include <platform/com/runtime.h>
#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "description.h"
#include "filter_lookup.h"

namespace vex::tools::vexgraph {
namespace {

// Printed to stdout with exit 0 for --help or -h, or to stderr with exit 2 when no command is
// given.
constexpr const char *kHelp = R"(usage: vexgraph COMMAND ...

  vexgraph run DESCRIPTION [--duration SECONDS] [--save FILE.grf]
                                build the described graph and run it until end of stream, the
                                duration, or Ctrl-C; then print the samples passed and dropped
                                per pin and the running time (--save writes the built graph)
  vexgraph show FILE.grf [--dot]
                                print a saved graph: filters, class ids, connections and media
                                types (--dot: Graphviz text)
  vexgraph categories           what the device enumerator lists, by category
  vexgraph check DESCRIPTION    parse a graph description and show what it means
  vexgraph --help               this text

Graph descriptions name filters by friendly name (as "vexgraph categories" lists them, or the
stock filters "Smart Tee", "Null Renderer", "Vex Test Video Source", "Vex Test Audio Source")
or by class id in braces, and join them with "!":

  Vex Test Video Source ! Null Renderer
  Vex Test Video Source count=300 ! Smart Tee name=t  t.Capture ! Null Renderer  t.Preview ! Null Renderer
  {743F2291-B762-42FC-9C0C-3014A5A628FE} Quality=50 "Use Interlace"=Yes ! File Writer file=out.avi
  Vex Test Video Source count=100 ! AVI Mux name=m ! File Writer file=av.avi ; Vex Test Audio Source count=400 ! m.

  NAME words ...      the filter's friendly name; the words are joined by single blanks
  {CLASS ID}          a filter by class id
  KEY=VALUE           a setting of the filter before it: name=LABEL labels it (and names it in
                      the graph), file=PATH gives a file source or writer its file, anything
                      else goes to the filter's IPersistPropertyBag as a text value
  A ! B               connects a free output of A to a free input of B (intelligent connect:
                      through converters where needed)
  LABEL.PIN ! ...     starts a further branch at the labelled filter's pin (LABEL. for any
                      free pin); "... ! LABEL.PIN" ends a branch there
  A ... ; B ...       ";" ends a chain: the next one may start with any filter (a second source)
  "..."               keeps blanks, "!" and ";" in a word; \ escapes the next character

Settings of the test video source: width, height, rate (or fps), layout (YUY2, UYVY, RGB32),
interlaced (yes/no), count (frames before end of stream; 0: no end). Of the test audio source
(a 1 kHz tone on the first channel, 2 kHz on the second, ...): rate (8000-192000), bits (16 or
24), channels (1-8), buffer (milliseconds per buffer, 1-1000; 10), count (buffers before end of
stream; 0: no end).

Exit status: 0 done, 1 a runtime failure (a filter, setting or connection refused, a file not
readable, the graph failed), 2 a usage error (bad arguments, a description that does not parse or
names an unknown filter).

The registry vexgraph reads is $VEX_REGISTRY_DIR when set (see docs/media.md).
)";

std::string Text(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

// Reads a moniker's FilterData blob and decodes it for its merit. Returns empty when the value is
// missing, is not a byte array, or does not decode; the caller then prints no merit column.
std::string MeritOf(IPropertyBag *bag) {
    VARIANT v;
    // VariantInit makes the later VariantClear valid even when Read fails and leaves the variant
    // untouched.
    VariantInit(&v);
    std::string out;
    if (SUCCEEDED(bag->Read(u"FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1)) {
        // The byte count is the element count of the array's first bound.
        const auto data = media::DecodeFilterData(static_cast<const BYTE *>(v.parray->pvData),
                                                  v.parray->rgsabound[0].cElements);
        char text[32];
        if (data) {
            // "merit 0x" plus eight hex digits fits well within the 32-byte buffer.
            std::snprintf(text, sizeof text, "merit 0x%08X", static_cast<unsigned>(data->merit));
            out = text;
        }
    }
    VariantClear(&v);
    return out;
}

// Prints each known category, then the friendly name, CLSID and merit of each entry it enumerates.
// Returns 1 only when the device enumerator cannot be created; a category that enumerates nothing
// is printed as empty.
int Categories() {
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  ICreateDevEnum::iid, devices.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) {
        std::fprintf(stderr, "vexgraph: the device enumerator cannot be made: %s\n",
                     HresultText(hr).c_str());
        return 1;
    }
    const auto categories = media::KnownCategories();
    if (categories.empty()) std::printf("No filter is registered and no device is present.\n");
    for (const CLSID &category : categories) {
        if (category == CLSID_ActiveMovieCategories) continue;
        std::printf("%s %s\n", Text(media::CategoryName(category)).c_str(),
                    GuidText(category).c_str());
        ComPtr<IEnumMoniker> monikers;
        hr = devices->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), 0);
        // CreateClassEnumerator gives S_FALSE, not a failure, for a category with no entries, so
        // anything other than S_OK prints "(empty)".
        if (hr != S_OK) {
            std::printf("  (empty)\n");
            continue;
        }
        ComPtr<IMoniker> moniker;
        // ReleaseAndGetAddressOf releases the previous moniker before each Next, so one pointer
        // serves every round.
        while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            // An entry whose property bag cannot be bound is skipped, and the listing goes on.
            if (FAILED(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::iid,
                                              bag.ReleaseAndGetVoidAddress())))
                continue;
            const std::string merit = MeritOf(bag.Get());
            // %-40s pads the name to forty columns. The two blanks before the merit appear only
            // when there is a merit.
            std::printf("  %-40s %s%s%s\n", ReadBagText(bag.Get(), u"FriendlyName").c_str(),
                        ReadBagText(bag.Get(), u"CLSID").c_str(), merit.empty() ? "" : "  ",
                        merit.c_str());
        }
    }
    return 0;
}

// Prints the parsed description as numbered filters and their links. A parse error gets the caret
// explanation on stderr and exit 2, like the other usage errors.
int Check(const std::string &text) {
    auto parsed = ParseDescription(text);
    if (auto *error = std::get_if<ParseError>(&parsed)) {
        std::fprintf(stderr, "%s\n", Explain(*error, text).c_str());
        return 2;
    }
    const auto &graph = std::get<GraphDescription>(parsed);
    for (std::size_t i = 0; i < graph.filters.size(); ++i) {
        const auto &f = graph.filters[i];
        std::printf("filter %zu: %s", i,
                    f.clsid ? GuidText(*f.clsid).c_str() : ("\"" + f.name + "\"").c_str());
        if (!f.label.empty()) std::printf("  label %s", f.label.c_str());
        if (!f.file.empty()) std::printf("  file %s", f.file.c_str());
        for (const auto &s : f.settings) std::printf("  %s=%s", s.key.c_str(), s.value.c_str());
        std::printf("\n");
    }
    // An empty pin name prints as "(free output)" or "(free input)", the pin chosen at connect
    // time.
    for (const auto &l : graph.links)
        std::printf("link: filter %zu %s -> filter %zu %s\n", l.from.filter,
                    l.from.pin.empty() ? "(free output)" : l.from.pin.c_str(), l.to.filter,
                    l.to.pin.empty() ? "(free input)" : l.to.pin.c_str());
    return 0;
}

// Joins the words from index `from` on with single blanks, so a description typed without quotes
// reads the same as a quoted one. For example, argv "A", "!", "B" gives "A ! B".
std::string Join(int argc, char **argv, int from) {
    std::string text;
    for (int i = from; i < argc; ++i) {
        if (!text.empty()) text += ' ';
        text += argv[i];
    }
    return text;
}

// Exit status 2 marks a usage error, as the help text states.
int Usage(const char *message) {
    std::fprintf(stderr, "vexgraph: %s (see vexgraph --help)\n", message);
    return 2;
}

// run DESCRIPTION... [--duration SECONDS] [--save FILE]: the options may come anywhere; the
// other arguments are the description's words.
int RunFromArguments(int argc, char **argv) {
    RunOptions options;
    std::string text;
    // Index 2 skips the program name and "run".
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--duration" || arg == "--save") {
            // An option given as the last argument has no value to take.
            if (i + 1 >= argc) return Usage("an option needs a value");
            const char *value = argv[++i];
            if (arg == "--save") {
                options.savePath = value;
                continue;
            }
            char *end = nullptr;
            const double seconds = std::strtod(value, &end);
            // The whole value must be a number. !(seconds >= 0) also rejects NaN, which fails
            // every comparison, as well as negative values.
            if (end == value || *end != '\0' || !(seconds >= 0))
                return Usage("--duration takes a number of seconds");
            options.durationSeconds = seconds;
            continue;
        }
        if (!text.empty()) text += ' ';
        text += arg;
    }
    // Reached when only options were given, for example "run --duration 5".
    if (text.empty()) return Usage("run needs a graph description");
    return RunCommand(text, options);
}

}  // namespace
}  // namespace vex::tools::vexgraph

int main(int argc, char **argv) {
    using namespace vex::tools::vexgraph;
    // With no command the help goes to stderr as a usage error; asked for, it goes to stdout as
    // success.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // COM is set up only after the help check, so the help path returns without it; every other
    // path reaches CoUninitialize below.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The capture card's devices and VidProc, as in every program of the suite.
    vex::card::RegisterCardDevices();
    int status;
    const std::string command = argv[1];
    // categories takes no further arguments, and the other commands need at least one; any
    // mismatch falls to the unknown-command message.
    if (command == "categories" && argc == 2) {
        status = Categories();
    } else if (command == "check" && argc > 2) {
        status = Check(Join(argc, argv, 2));
    } else if (command == "run" && argc > 2) {
        status = RunFromArguments(argc, argv);
    } else if (command == "show" && argc > 2) {
        bool dot = false;
        std::string path;
        status = 0;
        // `status == 0` in the loop condition stops at the first extra path, so only one usage
        // message is printed.
        for (int i = 2; i < argc && status == 0; ++i) {
            if (std::strcmp(argv[i], "--dot") == 0)
                dot = true;
            else if (path.empty())
                path = argv[i];
            else
                status = Usage("show takes one file");
        }
        if (status == 0)
            status = path.empty() ? Usage("show needs a file") : ShowCommand(path, dot);
    } else {
        std::fprintf(stderr,
                     "vexgraph: unknown command or missing arguments: %s\n(see vexgraph --help)\n",
                     command.c_str());
        status = 2;
    }
    // Every command branch ends here, so COM is uninitialised once, whatever the status.
    CoUninitialize();
    return status;
}
