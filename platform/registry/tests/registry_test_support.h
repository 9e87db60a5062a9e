// A fresh, empty registry for each test and small helpers for values.
#pragma once

#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <string>
#include <vector>

namespace vex::testing {

class FreshRegistry : public ::testing::Test {
protected:
    TempFolder folder;
    ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
};

inline std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> out;
    for (int v : values) out.push_back(static_cast<BYTE>(v));
    return out;
}

inline std::vector<BYTE> WideBytes(std::u16string_view text, bool terminate = true) {
    const std::string bytes = vex::EncodeUtf16Le(text);
    std::vector<BYTE> out(bytes.begin(), bytes.end());
    if (terminate) out.insert(out.end(), {0, 0});
    return out;
}

inline LONG SetValue(HKEY key, const char16_t *name, DWORD type, const std::vector<BYTE> &data) {
    return RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// The type and bytes of a value, or the error of the query.
struct StoredValue {
    LONG status = ERROR_SUCCESS;
    DWORD type = 0;
    std::vector<BYTE> data;
};

inline StoredValue GetValue(HKEY key, const char16_t *name) {
    StoredValue v;
    DWORD size = 0;
    v.status = RegQueryValueEx(key, name, nullptr, &v.type, nullptr, &size);
    if (v.status != ERROR_SUCCESS) return v;
    v.data.resize(size);
    v.status = RegQueryValueEx(key, name, nullptr, &v.type, v.data.data(), &size);
    v.data.resize(size);
    return v;
}

// Creates (or opens) a key with full access; fails the test when that is not possible.
inline HKEY CreateKey(HKEY root, const char16_t *path, DWORD *disposition = nullptr) {
    HKEY key = nullptr;
    const LONG status = RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &key, disposition);
    EXPECT_EQ(status, ERROR_SUCCESS) << "creating key";
    return key;
}

}  // namespace vex::testing
