// CDSFilter: one entry of a filter catalogue: the friendly name it is filed under, its device
// moniker, the filter (bound on first use) and its class id.
#pragma once

#include <platform/media/device_interfaces.h>
#include <platform/media/interfaces.h>

#include <string>

class CDSFilter {
public:
    CDSFilter() = default;
    virtual ~CDSFilter();  // releases the moniker, then the filter
    CDSFilter(const CDSFilter &) = delete;
    CDSFilter &operator=(const CDSFilter &) = delete;

    void SetName(LPCWSTR name);
    const std::u16string &GetName() const { return name_; }
    // Takes over the caller's reference.
    void SetMoniker(IMoniker *moniker);
    IMoniker *GetMoniker() const { return moniker_; }
    void SetClsid(REFCLSID clsid) { clsid_ = clsid; }
    // All zeros until set.
    GUID GetClsid() const { return clsid_; }

    // The filter, bound from the moniker the first time and kept; the caller does not release
    // it. Null when there is no moniker or it does not bind.
    IBaseFilter *GetFilter();
    // True when the filter answers ISpecifyPropertyPages.
    bool HasPropertyPages();
    // Opens the filter's property pages in the modal property frame owned by `owner` (an HWND),
    // with the filter's name in its graph as caption and the filter as the pages' object;
    // returns when the frame is closed. E_NOINTERFACE when the filter has no pages, E_FAIL
    // without a filter, else what GetPages or OleCreatePropertyFrame answered.
    HRESULT ShowPropertyPages(void *owner);

private:
    std::u16string name_;
    IMoniker *moniker_ = nullptr;    // owned reference
    IBaseFilter *filter_ = nullptr;  // owned reference, bound lazily
    GUID clsid_{};
};
