/*
 * Declares a crossbar filter that is both a base filter with six fixed pins and an IAMCrossbar.
 * Its IUnknown methods forward to the owner object, while NonDelegatingQueryInterface answers the
 * interface lookups. After construction the only state that changes is the routing table, which is
 * kept behind a mutex.
 */
#pragma once

#include <platform/card/card_devices.h>
#include <platform/media/pins.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vex::card {

class CrossbarFilter final : public CBaseFilter, public IAMCrossbar {
public:
    explicit CrossbarFilter(int card);
    ~CrossbarFilter() override;

    // QueryInterface, AddRef and Release go to GetOwner(), so lookups and reference counts are
    // shared with whatever object owns the filter.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // Inputs 0-3, then outputs 0-1 (the crossbar's own indexes count each kind from 0).
    int GetPinCount() override;
    CBasePin *GetPin(int n) override;

    HRESULT get_PinCounts(LONG *outputCount, LONG *inputCount) override;
    HRESULT CanRoute(LONG outputIndex, LONG inputIndex) override;
    HRESULT Route(LONG outputIndex, LONG inputIndex) override;
    HRESULT get_IsRoutedTo(LONG outputIndex, LONG *inputIndex) override;
    HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG *relatedIndex,
                                LONG *physicalType) override;

    int Card() const { return card_; }

private:
    const int card_;
    std::vector<std::unique_ptr<CBasePin>> pins_;  // fixed after construction
    // Serialises Route and get_IsRoutedTo over route_.
    std::mutex routeMutex_;
    // Starts with video output 0 fed by input 0 and audio output 1 fed by input 2, the audio
    // connector related to input 0.
    LONG route_[2] = {0, 2};  // guarded by routeMutex_: input of each output, -1 none
};

}  // namespace vex::card
