// Builds stream images byte by byte, independently of the code under test.
#pragma once

#include <module_config/interfaces.h>

#include <string>
#include <vector>

namespace module_config_test {

class ImageBuilder {
public:
    ImageBuilder &U16(unsigned value) {
        bytes.push_back(static_cast<BYTE>(value));
        bytes.push_back(static_cast<BYTE>(value >> 8));
        return *this;
    }
    ImageBuilder &U32(unsigned value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
        return *this;
    }
    ImageBuilder &Raw(std::initializer_list<int> raw) {
        for (int b : raw) bytes.push_back(static_cast<BYTE>(b));
        return *this;
    }
    ImageBuilder &Guid(const GUID &g) {
        U32(g.Data1).U16(g.Data2).U16(g.Data3);
        bytes.insert(bytes.end(), g.Data4, g.Data4 + 8);
        return *this;
    }
    ImageBuilder &Header(DWORD version, DWORD count,
                         const GUID &format = ModuleConfig::ConfigStreamFormatId) {
        return Guid(format).U32(version).U32(count);
    }
    // A record of type VT_INT.
    ImageBuilder &IntRecord(const GUID &id, int value, bool visible = true) {
        return Guid(id).U16(VT_INT).U32(static_cast<unsigned>(value)).U32(visible ? 1 : 0);
    }
    // A record whose value is text under the given type code.
    ImageBuilder &TextRecord(const GUID &id, VARTYPE vt, std::u16string_view text) {
        Guid(id).U16(vt).U32(static_cast<unsigned>(text.size() * 2 + 2));
        for (char16_t c : text) U16(c);
        return U16(0).U32(1);
    }

    std::vector<BYTE> bytes;
};

}  // namespace module_config_test
