// The runtime's classes, made creatable through CoCreateInstance.
#include <platform/base/exception_barrier.h>
#include <platform/com/runtime.h>
#include <platform/media/allocator.h>
#include <platform/media/clock.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/stock_filters.h>

#include <mutex>

namespace vex::media {
namespace {

// Factory registered for CLSID_MemoryAllocator; HandOutNewObject gets the caller's outer unknown
// and interface id, and the lambda builds the allocator with that same outer so it can be
// aggregated.
HRESULT CreateMemoryAllocator(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object,
                            [&] { return new CMemAllocator("allocator", outer); });
}

}  // namespace

void RegisterMediaClasses() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register the names and the seven classes
    // exactly once, and later callers wait until the first call has finished.
    std::call_once(once, [] {
        RegisterMediaHresultNames();
        com::RegisterBuiltinClass(CLSID_FilterGraph, CreateFilterGraph);
        com::RegisterBuiltinClass(CLSID_SystemClock, CreateSystemClock);
        com::RegisterBuiltinClass(CLSID_MemoryAllocator, CreateMemoryAllocator);
        com::RegisterBuiltinClass(CLSID_SmartTee, CreateSmartTee);
        com::RegisterBuiltinClass(CLSID_NullRenderer, CreateNullRenderer);
        com::RegisterBuiltinClass(CLSID_FileWriter, CreateFileWriter);
        com::RegisterBuiltinClass(CLSID_AsyncReader, CreateAsyncFileSource);
    });
}

}  // namespace vex::media
