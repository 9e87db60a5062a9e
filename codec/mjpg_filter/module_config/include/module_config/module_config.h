// CModuleConfig: the IModuleConfig of a module, over an ordered list of parameters.
//
// The class that derives from it supplies the three IUnknown operations (a filter forwards them
// to its outer object) and the two hooks: ApplyParams, which makes pending values effective and
// may refuse them, and CheckSettingsVersion, which accepts or refuses settingsVersion after a
// load.
//
// Persistence: a stream image (IPersistStream), a readable registry key with one value per
// parameter, or a registry key holding the stream image as one binary value. The image starts
// with ConfigStreamFormatId and the settings version; a restore of another version is refused.
//
// Calls may come from any thread, but callers serialise configuration calls; only the sink list
// has a lock of its own.
#pragma once

#include <module_config/base_param.h>
#include <module_config/interfaces.h>

#include <mutex>
#include <vector>

namespace ModuleConfig {

class CModuleConfig : public IModuleConfig {
public:
    CModuleConfig(const CLSID &classId, DWORD version);
    CModuleConfig(const CModuleConfig &) = delete;
    CModuleConfig &operator=(const CModuleConfig &) = delete;

    // IPersist, IPersistStream
    HRESULT GetClassID(CLSID *classId) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream *stream) override;
    HRESULT Save(IStream *stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER *size) override;

    // IModuleConfig
    HRESULT SetValue(const GUID *paramId, VARIANT *value) override;
    HRESULT GetValue(const GUID *paramId, VARIANT *value) override;
    HRESULT GetParamConfig(const GUID *paramId, IParamConfig **paramConfig) override;
    HRESULT IsSupported(const GUID *paramId) override;
    HRESULT SetDefaultState() override;
    HRESULT EnumParams(LONG *count, GUID *paramIds) override;
    HRESULT CommitChanges(VARIANT *reason) override;
    HRESULT DiscardChanges() override;
    HRESULT SaveToRegistry(HKEY root, LPCWSTR keyPath, BOOL readable) override;
    HRESULT LoadFromRegistry(HKEY root, LPCWSTR keyPath, BOOL readable) override;
    HRESULT AddCallback(IConfigNotify *sink) override;
    HRESULT RemoveCallback(IConfigNotify *sink) override;

    // True keeps the parameter out of registry persistence; nothing is excluded here.
    virtual bool IsParamExcluded(const GUID &paramId);
    // Detaches and releases every parameter and forgets the sinks without calling them.
    virtual ~CModuleConfig();

    // Tells every sink, in the order they were added, that the listed parameters changed. A
    // sink may add or remove sinks from inside; a sink removed meanwhile is not called.
    void NotifyParamsChanged(LONG count, const GUID *paramIds);

protected:
    // S_OK when settingsVersion (as just loaded) is one this module reads.
    virtual HRESULT CheckSettingsVersion() = 0;
    // Makes the working values of the listed parameters effective (a failure refuses them).
    virtual HRESULT ApplyParams(LONG count, const GUID *paramIds, VARIANT *reason) = 0;

    // Appends a parameter, taking over the reference its creator holds.
    void AddParam(CBaseParam *param);
    CBaseParam *FindParam(const GUID &paramId) const;

    DWORD settingsVersion;

private:
    friend class CBaseParam;

    HRESULT SaveReadable(HKEY root, LPCWSTR keyPath);
    HRESULT LoadReadable(HKEY root, LPCWSTR keyPath);
    HRESULT SaveBinary(HKEY root, LPCWSTR keyPath);
    HRESULT LoadBinary(HKEY root, LPCWSTR keyPath);

    std::vector<CBaseParam *> params_;
    std::vector<IConfigNotify *> sinks_;
    CLSID classId_;
    bool dirty_ = false;
    std::recursive_mutex sinkLock_;
};

// A module configuration whose committed values live in its owner's store, an array of
// 32-bit values. The tag type tells the modules apart.
template <class Tag>
class CModuleConfigImpl : public CModuleConfig {
protected:
    CModuleConfigImpl(const CLSID &classId, DWORD version, INT *paramStore)
        : CModuleConfig(classId, version), paramStore_(paramStore) {}

    INT *ParamStore() const { return paramStore_; }

private:
    INT *paramStore_;
};

}  // namespace ModuleConfig
