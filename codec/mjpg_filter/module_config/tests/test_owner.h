// Owners of module configurations for the tests.
//
// TestOwner stands in for the Motion-JPEG filter: it keeps the parameter store, applies the
// working values of the listed parameters (refusing while "running", as the filter refuses while
// paused or running) and accepts settings version 3. GenericOwner has parameters of the kinds
// the filter lacks: read-only, unchecked, and one that can be kept out of persistence.
#pragma once

#include <gtest/gtest.h>
#include <module_config/mjpg_enc_filter_config.h>
#include <module_config/param_impl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace module_config_test {

using ModuleConfig::IParamConfig;
using vex::ComPtr;

inline VARIANT IntValue(int value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = value;
    return v;
}

// Answers IUnknown for an object that lives on the stack or in a fixture.
template <class Base>
class Unowned : public Base {
public:
    using Base::Base;
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IUnknown::iid || riid == IPersist::iid || riid == IPersistStream::iid ||
            riid == ModuleConfig::IModuleConfig::iid) {
            *object = static_cast<ModuleConfig::IModuleConfig *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// The store sits in a base of its own, so that it exists before the configuration writes the
// defaults into it.
struct StoreHolder {
    std::array<INT, kMJPGEncParamCount> store{};
};

class TestOwner : private StoreHolder, public Unowned<CMJPGEncFilterConfig> {
public:
    TestOwner() : Unowned(CLSID_MJPGVideoEncoder, store.data()) {}

    bool running = false;
    std::vector<std::vector<GUID>> applied;  // every ApplyParams call, refused or not
    std::function<void()> onApply;           // runs first in ApplyParams (may throw)

    int Committed(int index) const { return store[static_cast<std::size_t>(index)]; }
    const std::array<INT, kMJPGEncParamCount> &Store() const { return store; }
    DWORD Version() const { return settingsVersion; }

    ComPtr<IParamConfig> Param(const GUID &id) {
        ComPtr<IParamConfig> param;
        EXPECT_EQ(GetParamConfig(&id, param.ReleaseAndGetAddressOf()), S_OK);
        return param;
    }
    int Working(const GUID &id) {
        VARIANT v;
        EXPECT_EQ(Param(id)->GetValue(&v, FALSE), S_OK);
        return v.intVal;
    }
    bool Visible(const GUID &id) {
        BOOL visible = FALSE;
        Param(id)->GetVisible(&visible);
        return visible != FALSE;
    }
    // Sets and commits a value while stopped.
    void Commit(const GUID &id, int value) {
        VARIANT v = IntValue(value);
        ASSERT_EQ(Param(id)->SetValue(&v, TRUE), S_OK);
    }

protected:
    HRESULT CheckSettingsVersion() override {
        return settingsVersion == kSettingsVersion ? S_OK : E_FAIL;
    }
    HRESULT ApplyParams(LONG count, const GUID *ids, VARIANT *) override {
        applied.emplace_back(ids, ids + count);
        if (onApply) onApply();
        if (running) return E_FAIL;
        auto copy = store;
        for (LONG i = 0; i < count; ++i) {
            const int index = IndexOf(ids[i]);
            ComPtr<IParamConfig> param;
            if (index < 0 || FAILED(GetParamConfig(&ids[i], param.ReleaseAndGetAddressOf())))
                continue;
            VARIANT v;
            param->GetValue(&v, FALSE);
            copy[static_cast<std::size_t>(index)] = v.intVal;
        }
        store = copy;
        return S_OK;
    }
};

// All the table's identifiers, in table order.
inline const std::array<GUID, kMJPGEncParamCount> kAllIds = {MJPGEncParam::UseInterlace,
                                                             MJPGEncParam::OneFieldOnly,
                                                             MJPGEncParam::InvertFieldOrder,
                                                             MJPGEncParam::InvertAVI1Order,
                                                             MJPGEncParam::EnabledBitrateControl,
                                                             MJPGEncParam::StrongBitrateControl,
                                                             MJPGEncParam::Quality};

// What a load must leave alone when it fails.
struct Snapshot {
    std::array<INT, kMJPGEncParamCount> committed{};
    std::array<int, kMJPGEncParamCount> working{};
    std::array<bool, kMJPGEncParamCount> visible{};
    DWORD version = 0;
    std::size_t applyCalls = 0;

    static Snapshot Of(TestOwner &owner) {
        Snapshot s;
        s.committed = owner.Store();
        for (std::size_t i = 0; i < kAllIds.size(); ++i) {
            s.working[i] = owner.Working(kAllIds[i]);
            s.visible[i] = owner.Visible(kAllIds[i]);
        }
        s.version = owner.Version();
        s.applyCalls = owner.applied.size();
        return s;
    }
    friend bool operator==(const Snapshot &, const Snapshot &) = default;
};

struct GenericTag;

namespace GenericParam {
inline constexpr GUID Level = vex::MakeGuid("5B0C8F6E-3C1D-4E55-9A77-0D4C2A1B9E01");
inline constexpr GUID Serial = vex::MakeGuid("5B0C8F6E-3C1D-4E55-9A77-0D4C2A1B9E02");
inline constexpr GUID Free = vex::MakeGuid("5B0C8F6E-3C1D-4E55-9A77-0D4C2A1B9E03");
inline constexpr GUID Hidden = vex::MakeGuid("5B0C8F6E-3C1D-4E55-9A77-0D4C2A1B9E04");
}  // namespace GenericParam

inline constexpr CLSID kGenericClassId = vex::MakeGuid("5B0C8F6E-3C1D-4E55-9A77-0D4C2A1B9E00");

struct GenericStore {
    std::array<INT, 4> values{};
};

// "Level" 0..10 (default 5), read-only "Serial" (42), "Free" without any check (0), and
// "Hidden" (7, range 0..100), which IsParamExcluded keeps out of the registry when asked to.
class GenericOwner : private GenericStore,
                     public Unowned<ModuleConfig::CModuleConfigImpl<GenericTag>> {
public:
    GenericOwner() : Unowned(kGenericClassId, 1, values.data()) {
        using ModuleConfig::CParamImpl;
        auto *level =
            new CParamImpl<int>(this, GenericParam::Level, false, 5, &values[0], u"Level", true);
        AddParam(level);
        level->SetRange(0, 10, 1);
        AddParam(
            new CParamImpl<int>(this, GenericParam::Serial, true, 42, &values[1], u"Serial", true));
        AddParam(
            new CParamImpl<int>(this, GenericParam::Free, false, 0, &values[2], u"Free", false));
        auto *hidden =
            new CParamImpl<int>(this, GenericParam::Hidden, false, 7, &values[3], u"Hidden", true);
        AddParam(hidden);
        hidden->SetRange(0, 100, 1);
    }

    bool excludeHidden = false;
    std::vector<std::vector<GUID>> applied;

    int Committed(int index) const { return values[static_cast<std::size_t>(index)]; }
    ModuleConfig::CParamImpl<int> *Typed(const GUID &id) {
        return static_cast<ModuleConfig::CParamImpl<int> *>(FindParam(id));
    }

protected:
    bool IsParamExcluded(const GUID &id) override {
        return excludeHidden && id == GenericParam::Hidden;
    }
    HRESULT CheckSettingsVersion() override { return settingsVersion == 1 ? S_OK : E_FAIL; }
    HRESULT ApplyParams(LONG count, const GUID *ids, VARIANT *) override {
        applied.emplace_back(ids, ids + count);
        const GUID order[] = {GenericParam::Level, GenericParam::Serial, GenericParam::Free,
                              GenericParam::Hidden};
        for (LONG i = 0; i < count; ++i) {
            const auto at = std::find(std::begin(order), std::end(order), ids[i]);
            if (at == std::end(order)) continue;
            VARIANT v;
            FindParam(ids[i])->GetValue(&v, FALSE);
            values[static_cast<std::size_t>(at - std::begin(order))] = v.intVal;
        }
        return S_OK;
    }
};

}  // namespace module_config_test
