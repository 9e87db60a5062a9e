// The interface and class of the test server module.
#pragma once

#include <platform/com/unknown.h>

struct ICounter : IUnknown {
    static constexpr IID iid = vex::MakeGuid("6A1D2C33-0F0E-4C8B-9A51-3D2B7E6F1001");
    virtual LONG Increment() = 0;
    virtual LONG Value() = 0;

protected:
    ~ICounter() = default;
};

inline constexpr CLSID CLSID_TestCounter = vex::MakeGuid("6A1D2C33-0F0E-4C8B-9A51-3D2B7E6F1002");
