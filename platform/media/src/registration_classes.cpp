// Makes the runtime's classes (the graph, the clock, the allocator, the stock filters, the
// device enumerator and the filter mappers) creatable by class id as soon as the media library
// is loaded into a process, and lists the stock filters in the DirectShow filter category.
#include <platform/com/runtime.h>
#include <platform/media/avi.h>
#include <platform/media/capture_graph.h>
#include <platform/media/graph.h>

#include "avi/avi_listing.h"
#include "device_enumerator.h"
#include "stock_listing.h"

namespace vex::media::detail {
namespace {

template <class Make>
vex::com::ClassCreator Creator(Make make) {
    return [make](IUnknown *outer, REFIID riid, void **object) -> HRESULT {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        ComPtr<IUnknown> made;
        made.Attach(make());
        return made->QueryInterface(riid, object);
    };
}

struct Registration {
    Registration() {
        auto enumerator = Creator([] { return static_cast<IUnknown *>(NewDeviceEnumerator()); });
        auto mapper = Creator([] { return NewFilterMapper(); });
        vex::com::RegisterBuiltinClass(CLSID_SystemDeviceEnum, enumerator);
        vex::com::RegisterBuiltinClass(CLSID_FilterMapper2, mapper);
        vex::com::RegisterBuiltinClass(CLSID_FilterMapper, mapper);
        RegisterMediaClasses();
        vex::com::RegisterBuiltinClass(CLSID_CaptureGraphBuilder2,
                                       vex::media::CreateCaptureGraphBuilder);
        // The AVI filters.
        vex::com::RegisterBuiltinClass(CLSID_AviDest, vex::media::CreateAviMux);
        vex::com::RegisterBuiltinClass(CLSID_AviSplitter, vex::media::CreateAviSplitter);
        vex::com::RegisterBuiltinClass(CLSID_AviDecompressor, vex::media::CreateAviDecompressor);
        ListAviFilters();
        ListStockFilters();
    }
};

const Registration g_registration;

}  // namespace
}  // namespace vex::media::detail
