// The Null Renderer: takes any type and discards samples at their presentation time.
#include <platform/base/exception_barrier.h>
#include <platform/media/renderer.h>
#include <platform/media/stock_filters.h>

namespace vex::media {
namespace {

class NullRenderer final : public CBaseRenderer {
public:
    explicit NullRenderer(IUnknown *outer)
        : CBaseRenderer("Null Renderer", outer, CLSID_NullRenderer, u"In") {}
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample *) override { return S_OK; }
};

}  // namespace

HRESULT CreateNullRenderer(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new NullRenderer(outer); });
}

}  // namespace vex::media
