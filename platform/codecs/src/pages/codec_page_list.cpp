/*
 * Maps each encoder filter's class id to its property page's class id, and answers
 * ISpecifyPropertyPages with that single page. GetPages learns the filter's class id through the
 * pure virtual GetClassID, looks it up with PropertyPageOf, and returns a one-element array from
 * CoTaskMemAlloc that the caller frees.
 */
#include "pages/codec_page_list.h"

#include <codecs/codec_ids.h>
#include <platform/com/runtime.h>

namespace vex::codecs {

CLSID PropertyPageOf(const CLSID &filterClsid) {
    if (filterClsid == CLSID_Mpeg2VideoEncoder) return CLSID_Mpeg2EncoderPropertyPage;
    if (filterClsid == CLSID_H264VideoEncoder) return CLSID_H264EncoderPropertyPage;
    if (filterClsid == CLSID_LayerIIAudioEncoder) return CLSID_LayerIIEncoderPropertyPage;
    if (filterClsid == CLSID_AacAudioEncoder) return CLSID_AacEncoderPropertyPage;
    return GUID_NULL;
}

HRESULT CodecPropertyPages::GetPages(CAUUID *pages) {
    if (pages == nullptr) return E_POINTER;
    // Cleared first so that every failure path leaves the caller an empty array with nothing to
    // free.
    pages->cElems = 0;
    pages->pElems = nullptr;
    CLSID filter = GUID_NULL;
    if (FAILED(GetClassID(&filter))) return E_FAIL;
    const CLSID page = PropertyPageOf(filter);
    if (page == GUID_NULL) return E_FAIL;
    pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->pElems[0] = page;
    pages->cElems = 1;
    return S_OK;
}

}  // namespace vex::codecs
