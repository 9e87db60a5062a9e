// Trace channels: one per library, off unless the environment switches it on.
//
//   VEX_TRACE=storage,registry   the named channels      VEX_TRACE=all (or *)   every channel
//   VEX_TRACE_FILE=/tmp/t.log    append there instead of standard error
//
// A line reads "vex[storage] 0.012345 tid 4711: IStream::Write(data, 10) -> S_OK". Each library
// defines its channel once in a source file (`const vex::TraceChannel kStorageTrace{"storage"};`)
// and writes through it; when the channel is off a call costs one relaxed load.
#pragma once

#include <platform/base/win_types.h>

#include <atomic>
#include <sstream>
#include <string>
#include <string_view>

namespace vex {

class TraceChannel {
public:
    explicit constexpr TraceChannel(const char *name) : name_(name) {}
    TraceChannel(const TraceChannel &) = delete;
    TraceChannel &operator=(const TraceChannel &) = delete;

    const char *Name() const { return name_; }

    bool Enabled() const {
        const int state = state_.load(std::memory_order_relaxed);
        if ((state >> 1) == Generation()) return (state & 1) != 0;
        return Refresh();
    }

    // One line made of the arguments, each written with operator<<.
    template <class... Args>
    void Write(const Args &...args) const {
        if (!Enabled()) return;
        std::ostringstream line;
        (line << ... << args);
        Emit(line.str());
    }

    // "Method(arg, arg) -> NAME" for an interface call and its result.
    template <class... Args>
    void Call(HRESULT hr, std::string_view method, const Args &...args) const {
        if (!Enabled()) return;
        std::ostringstream line;
        line << method << '(';
        [[maybe_unused]] const char *separator = "";
        ((line << separator << args, separator = ", "), ...);
        line << ") -> " << ResultName(hr);
        Emit(line.str());
    }

    // Rereads VEX_TRACE and VEX_TRACE_FILE (for tests that change them).
    static void ReloadSettings();

private:
    static int Generation();
    static std::string ResultName(HRESULT hr);
    bool Refresh() const;
    void Emit(const std::string &text) const;

    const char *name_;
    // (generation << 1) | enabled; generation 0 never matches, so the first use reads the
    // environment.
    mutable std::atomic<int> state_{0};
};

}  // namespace vex
