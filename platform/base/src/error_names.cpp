/*
 * Turns HRESULTs and Win32 error codes into names and texts for traces and messages. HRESULT names
 * come from a locked map that is seeded from the base table and extended by RegisterHresultNames;
 * Win32 names come from a linear scan of their table. Each lookup falls back first to a wrapped
 * Win32 name for Win32-facility failures and then to a plain number.
 */
#include <platform/base/error_names.h>
#include <platform/base/errors.h>

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "error_name_tables.h"

namespace vex {
namespace {

// "error N". Written with snprintf, not std::to_string: that one holds a unique symbol, and a
// loadable module holding one can never be unloaded (the registry and the exception barrier
// bring this file into every component module).
std::string Numbered(DWORD error) {
    char text[24];
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
    return text;
}

struct HresultRegistry {
    std::mutex lock;
    // The map holds pointers into the entry arrays, so every span passed to RegisterHresultNames
    // must outlive all later lookups.
    std::unordered_map<HRESULT, const HresultNameEntry *> byCode;

    HresultRegistry() {
        for (std::size_t i = 0; i < detail::kHresultNameCount; ++i)
            byCode.emplace(detail::kHresultNames[i].code, &detail::kHresultNames[i]);
    }
};

HresultRegistry &Hresults() {
    // A function-local static is built on first use in a thread-safe way, so registration and
    // lookup may start from any thread.
    static HresultRegistry registry;
    return registry;
}

const HresultNameEntry *FindHresult(HRESULT hr) {
    auto &registry = Hresults();
    std::lock_guard guard(registry.lock);
    const auto it = registry.byCode.find(hr);
    return it == registry.byCode.end() ? nullptr : it->second;
}

const Win32ErrorNameEntry *FindWin32(DWORD error) {
    for (std::size_t i = 0; i < detail::kWin32ErrorNameCount; ++i)
        if (static_cast<DWORD>(detail::kWin32ErrorNames[i].code) == error)
            return &detail::kWin32ErrorNames[i];
    return nullptr;
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

bool IsFromWin32(HRESULT hr) {
    return FAILED(hr) && HRESULT_FACILITY(hr) == static_cast<DWORD>(FACILITY_WIN32);
}

}  // namespace

void RegisterHresultNames(std::span<const HresultNameEntry> entries) {
    auto &registry = Hresults();
    std::lock_guard guard(registry.lock);
    // emplace keeps an existing entry, so the first name registered for a code wins and a later
    // table cannot rename a base code.
    for (const auto &entry : entries) registry.byCode.emplace(entry.code, &entry);
}

// An unregistered failure in the Win32 facility whose code is in the Win32 table reads
// "HRESULT_FROM_WIN32(NAME)". Anything else that is unregistered comes out as eight hex digits,
// such as "0x80004005".
std::string HresultName(HRESULT hr) {
    if (const auto *entry = FindHresult(hr)) return entry->name;
    if (IsFromWin32(hr)) {
        if (const auto *w = FindWin32(HRESULT_CODE(hr)))
            return std::string("HRESULT_FROM_WIN32(") + w->name + ")";
    }
    return Hex(hr);
}

std::string HresultText(HRESULT hr) {
    // An entry without text falls back to its name.
    if (const auto *entry = FindHresult(hr)) return entry->text ? entry->text : entry->name;
    if (IsFromWin32(hr)) {
        if (const auto *w = FindWin32(HRESULT_CODE(hr))) return w->text;
    }
    return Hex(hr);
}

std::string Win32ErrorName(DWORD error) {
    if (const auto *w = FindWin32(error)) return w->name;
    return Numbered(error);
}

std::string Win32ErrorText(DWORD error) {
    if (const auto *w = FindWin32(error)) return w->text;
    return Numbered(error);
}

}  // namespace vex
