/*
 * Converts whatever exception is in flight into an HRESULT or a Win32 error code at a boundary
 * that exceptions must not cross, and records each conversion on the "exceptions" trace channel.
 */
#include <platform/base/error_names.h>
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/trace.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace vex {
namespace {

const TraceChannel kExceptionTrace{"exceptions"};

// Sorts the exception by rethrowing it, so this may only run inside a catch handler. The first
// matching clause wins, which is why the specific std types come before std::exception.
HRESULT Classify(const char *&what) {
    try {
        throw;
    } catch (const HresultError &e) {
        what = "HresultError";
        return e.Result();
    } catch (const std::bad_alloc &) {
        what = "bad_alloc";
        return E_OUTOFMEMORY;
    } catch (const std::length_error &) {
        what = "length_error";
        return E_OUTOFMEMORY;
    } catch (const std::system_error &e) {
        what = "system_error";
        // errno-based codes go through Win32ErrorFromErrno and are wrapped as an HRESULT; codes
        // from any other category give E_UNEXPECTED.
        if (e.code().category() == std::generic_category() ||
            e.code().category() == std::system_category())
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(e.code().value()));
        return E_UNEXPECTED;
    } catch (const std::exception &e) {
        what = e.what();
        return E_UNEXPECTED;
    } catch (...) {
        what = "unknown exception";
        return E_UNEXPECTED;
    }
}

}  // namespace

HRESULT HresultFromCurrentException() noexcept {
    const char *what = "";
    const HRESULT hr = Classify(what);
    // Tracing can allocate and throw, and the empty catch keeps the noexcept promise.
    try {
        kExceptionTrace.Write("stopped at the barrier: ", what, " -> ", HresultName(hr));
    } catch (...) {
    }
    return hr;
}

LONG Win32ErrorFromCurrentException() noexcept {
    const HRESULT hr = HresultFromCurrentException();
    // E_OUTOFMEMORY is checked first so that it maps to ERROR_NOT_ENOUGH_MEMORY rather than to its
    // own low word.
    if (hr == E_OUTOFMEMORY) return ERROR_NOT_ENOUGH_MEMORY;
    if (HRESULT_FACILITY(hr) == static_cast<DWORD>(FACILITY_WIN32))
        return static_cast<LONG>(HRESULT_CODE(hr));
    return ERROR_GEN_FAILURE;
}

}  // namespace vex
