#include <app/graph/ds_filter.h>
#include <platform/com/runtime.h>

CDSFilter::~CDSFilter() {
    if (moniker_) moniker_->Release();
    if (filter_) filter_->Release();
}

void CDSFilter::SetName(LPCWSTR name) {
    name_ = name ? name : u"";
}

void CDSFilter::SetMoniker(IMoniker *moniker) {
    if (moniker_ == moniker) {
        if (moniker) moniker->Release();  // the entry already holds one
        return;
    }
    if (moniker_) moniker_->Release();
    moniker_ = moniker;
}

IBaseFilter *CDSFilter::GetFilter() {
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

HRESULT CDSFilter::ShowPropertyPages(void *) {
    IBaseFilter *filter = GetFilter();
    if (!filter) return E_FAIL;
    void *object = nullptr;
    const HRESULT hr = filter->QueryInterface(ISpecifyPropertyPages::iid, &object);
    if (FAILED(hr)) return hr;
    auto *specify = static_cast<ISpecifyPropertyPages *>(object);
    CAUUID pages{};
    const HRESULT got = specify->GetPages(&pages);
    specify->Release();
    if (FAILED(got)) return got;
    CoTaskMemFree(pages.pElems);
    // The platform has no property frame yet to show the pages in.
    return E_NOTIMPL;
}
