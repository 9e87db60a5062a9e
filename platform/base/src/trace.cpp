/*
 * Decides which named trace channels are on and writes their lines. Settings come from VEX_TRACE
 * and VEX_TRACE_FILE. They are read on first use and again by ReloadSettings, which bumps a
 * generation counter. Each channel caches its on/off answer tagged with that generation and
 * recomputes it in Refresh. Emit writes one line with the time since start and the thread id,
 * opening the file lazily and falling back to standard error.
 */
#include <platform/base/error_names.h>
#include <platform/base/trace.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vex {
namespace {

struct Settings {
    std::mutex lock;
    std::string channels;  // VEX_TRACE
    std::string file;      // VEX_TRACE_FILE
    // Either the opened trace file, which is owned and closed here, or stderr, which ownsOut
    // leaves open.
    FILE *out = nullptr;
    bool ownsOut = false;
};

Settings &TheSettings() {
    static Settings settings;
    return settings;
}

std::atomic<int> g_generation{1};

const auto g_start = std::chrono::steady_clock::now();

bool Listed(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        // Items are comma-separated with spaces trimmed; all or * turns every channel on, so " io
        // , all" matches any name.
        if (item == "all" || item == "*" || item == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

void ReadEnvironment(Settings &s) {
    const char *channels = std::getenv("VEX_TRACE");
    const char *file = std::getenv("VEX_TRACE_FILE");
    s.channels = channels ? channels : "";
    const std::string newFile = file ? file : "";
    // Drops the current stream when the file name changed or output went to stderr, so the next
    // Emit opens the new target.
    if (s.out && (newFile != s.file || !s.ownsOut)) {
        if (s.ownsOut) std::fclose(s.out);
        s.out = nullptr;
        s.ownsOut = false;
    }
    s.file = newFile;
}

struct Loaded {
    Loaded() {
        std::lock_guard guard(TheSettings().lock);
        ReadEnvironment(TheSettings());
    }
};

Settings &LoadedSettings() {
    static Loaded once;
    return TheSettings();
}

}  // namespace

int TraceChannel::Generation() {
    return g_generation.load(std::memory_order_relaxed);
}

void TraceChannel::ReloadSettings() {
    auto &s = LoadedSettings();
    {
        std::lock_guard guard(s.lock);
        ReadEnvironment(s);
    }
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

bool TraceChannel::Refresh() const {
    auto &s = LoadedSettings();
    // Generation is read before the channel list, so a reload racing with this call leaves an
    // older generation in the cache and forces another refresh.
    const int generation = Generation();
    bool on;
    {
        std::lock_guard guard(s.lock);
        on = Listed(s.channels, name_);
    }
    // The low bit holds on/off and the rest holds the generation: generation 1 with the channel on
    // stores 3.
    state_.store((generation << 1) | (on ? 1 : 0), std::memory_order_relaxed);
    return on;
}

std::string TraceChannel::ResultName(HRESULT hr) {
    return HresultName(hr);
}

void TraceChannel::Emit(const std::string &text) const {
    auto &s = LoadedSettings();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
    const long tid = static_cast<long>(::syscall(SYS_gettid));
    std::lock_guard guard(s.lock);
    if (!s.out) {
        if (!s.file.empty()) {
            s.out = std::fopen(s.file.c_str(), "a");
            s.ownsOut = s.out != nullptr;
        }
        if (!s.out) s.out = stderr;
    }
    std::fprintf(s.out, "vex[%s] %.6f tid %ld: %s\n", name_, seconds, tid, text.c_str());
    std::fflush(s.out);
}

}  // namespace vex
