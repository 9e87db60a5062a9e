// The encoder's settings as named values (IPersistPropertyBag): how vexgraph and other hosts
// set the parameters by name. Keys are the parameter names ("Quality", "Use Interlace", ...) or
// the same without blanks ("UseInterlace"); values are numbers or, for the switches, their
// labels "Yes" and "No" (in any case). A load is all or nothing: every value is checked before
// any is committed.
#pragma once

#include "mjpg_video_encoder.h"

class CMJPGVideoEncoder::PropertyBag final : public IPersistPropertyBag {
public:
    explicit PropertyBag(CMJPGVideoEncoder *filter) : filter_(filter) {}

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return filter_->GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return filter_->GetOwner()->AddRef(); }
    ULONG Release() override { return filter_->GetOwner()->Release(); }

    HRESULT GetClassID(CLSID *classId) override { return filter_->GetClassID(classId); }
    HRESULT InitNew() override { return S_OK; }
    HRESULT Load(IPropertyBag *bag, IErrorLog *errorLog) override;
    HRESULT Save(IPropertyBag *bag, BOOL clearDirty, BOOL saveAllProperties) override;

private:
    CMJPGVideoEncoder *filter_;
};
