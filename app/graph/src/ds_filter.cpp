/*
 * Wraps one device entry: a display name, an owned moniker reference and the filter that moniker
 * binds to, which is created on first use and kept until destruction. The property-page calls go
 * through GetFilter, so they bind the moniker when needed and fail when there is neither a filter
 * nor a moniker.
 */
#include <app/graph/ds_filter.h>
#include <platform/com/runtime.h>
#include <platform/ui/property_page.h>

CDSFilter::~CDSFilter() {
    if (moniker_) moniker_->Release();
    if (filter_) filter_->Release();
}

void CDSFilter::SetName(LPCWSTR name) {
    name_ = name ? name : u"";
}

void CDSFilter::SetMoniker(IMoniker *moniker) {
    // Takes over the caller's reference; when the caller passes the moniker already held, the
    // extra reference is dropped so the count stays balanced.
    if (moniker_ == moniker) {
        if (moniker) moniker->Release();  // the entry already holds one
        return;
    }
    if (moniker_) moniker_->Release();
    moniker_ = moniker;
}

IBaseFilter *CDSFilter::GetFilter() {
    // A failed bind leaves filter_ null, so a later call tries the bind again.
    if (!filter_ && moniker_) {
        void *object = nullptr;
        if (SUCCEEDED(moniker_->BindToObject(nullptr, nullptr, IBaseFilter::iid, &object)))
            filter_ = static_cast<IBaseFilter *>(object);
    }
    return filter_;
}

bool CDSFilter::HasPropertyPages() {
    IBaseFilter *filter = GetFilter();
    if (!filter) return false;
    void *pages = nullptr;
    if (FAILED(filter->QueryInterface(ISpecifyPropertyPages::iid, &pages))) return false;
    static_cast<ISpecifyPropertyPages *>(pages)->Release();
    return true;
}

HRESULT CDSFilter::ShowPropertyPages(void *owner) {
    IBaseFilter *filter = GetFilter();
    if (!filter) return E_FAIL;
    vex::ComPtr<ISpecifyPropertyPages> specify;
    const HRESULT hr =
        filter->QueryInterface(ISpecifyPropertyPages::iid, specify.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    // The caption is the filter's name in its graph (empty outside one).
    FILTER_INFO info{};
    // On failure the info is zeroed, giving an empty caption and a null pGraph for the release
    // below.
    if (FAILED(filter->QueryFilterInfo(&info))) info = FILTER_INFO{};
    CAUUID pages{};
    HRESULT shown = specify->GetPages(&pages);
    if (SUCCEEDED(shown)) {
        IUnknown *objects[] = {filter};
        shown = OleCreatePropertyFrame(static_cast<HWND>(owner), 0, 0, info.achName, 1, objects,
                                       pages.cElems, pages.pElems, 0, 0, nullptr);
        // GetPages allocates the array; it is freed whether or not the frame opened.
        CoTaskMemFree(pages.pElems);
    }
    if (info.pGraph) info.pGraph->Release();
    return shown;
}
