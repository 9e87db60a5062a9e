/*
 * Converts a VARIANT to a registry value and back, choosing the form from the variant type.
 * Integer kinds up to 32 bits and VT_BOOL are stored as a little-endian REG_DWORD. Floating and
 * 64-bit kinds are stored as decimal text in REG_SZ, and BSTRs as REG_SZ text. Reading uses the
 * form of the type the caller expects and converts what is stored into it. Any other type is
 * neither written nor read.
 */
#include "registry_values.h"

#include <platform/base/text.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ModuleConfig::detail {

namespace {

enum class Form { Dword, Real, Wide, Text, None };

Form FormOf(VARTYPE vt) {
    switch (vt) {
        case VT_I2:
        case VT_I4:
        case VT_ERROR:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_HRESULT:
        case VT_BOOL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
            return Form::Dword;
        case VT_R4:
        case VT_R8:
            return Form::Real;
        case VT_I8:
        case VT_UI8:
            return Form::Wide;
        case VT_BSTR:
            return Form::Text;
        default:
            return Form::None;
    }
}

// Characters of the floating and 64-bit forms, and bytes of the text form, that are read back.
constexpr DWORD kNumberChars = 1024;
// 4096 bytes is 2048 UTF-16 characters, the terminator included.
constexpr DWORD kTextBytes = 4096;

DWORD DwordOf(const VARIANT &value) {
    switch (value.vt) {
        case VT_I2:
        case VT_UI2:
            // A VT_I2 is widened without its sign: -1 is stored as 65535.
            return value.uiVal;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so true is stored as 255 and false as 0.
            return static_cast<BYTE>(value.boolVal & 0xFF);
        case VT_I1:
        case VT_UI1:
            return value.bVal;
        default:
            return value.ulVal;
    }
}

std::u16string NumberText(const VARIANT &value) {
    // The longest "%f" form of a double is about 317 characters (309 integer digits plus sign,
    // point and six decimals), which fits.
    char buffer[400];
    switch (value.vt) {
        case VT_R4:
            // "%f" keeps six decimals, so 1.5 is written as "1.500000" and smaller fractions are
            // rounded.
            std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value.fltVal));
            break;
        case VT_R8:
            std::snprintf(buffer, sizeof buffer, "%f", value.dblVal);
            break;
        case VT_I8:
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value.llVal));
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "%llu",
                          static_cast<unsigned long long>(value.ullVal));
            break;
    }
    return vex::Utf8ToUtf16(buffer);
}

// The text's UTF-16LE bytes and a zero character.
LSTATUS WriteText(HKEY key, LPCWSTR name, std::u16string_view text) {
    std::string bytes = vex::EncodeUtf16Le(text);
    // The byte size passed to the registry includes these two zero bytes.
    bytes.append(2, '\0');
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
}

// Reads a REG_SZ or REG_EXPAND_SZ of at most maxBytes bytes; the text ends at its first zero
// character.
LSTATUS ReadText(HKEY key, LPCWSTR name, DWORD maxBytes, std::u16string &text) {
    std::vector<BYTE> bytes(maxBytes);
    DWORD type = REG_NONE;
    DWORD size = maxBytes;
    // A value larger than maxBytes makes the query fail with ERROR_MORE_DATA, which is returned as
    // it is.
    const LSTATUS status = RegQueryValueEx(key, name, nullptr, &type, bytes.data(), &size);
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    text = vex::DecodeUtf16Le(
        std::string_view(reinterpret_cast<const char *>(bytes.data()), std::min(size, maxBytes)));
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WriteRegistryValue(HKEY key, LPCWSTR name, const VARIANT &value) {
    switch (FormOf(value.vt)) {
        case Form::Dword: {
            const DWORD data = DwordOf(value);
            BYTE bytes[4];
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(data >> (8 * i));
            return RegSetValueEx(key, name, 0, REG_DWORD, bytes, sizeof bytes);
        }
        case Form::Real:
        case Form::Wide:
            return WriteText(key, name, NumberText(value));
        case Form::Text: {
            const std::u16string_view text(value.bstrVal ? value.bstrVal : u"",
                                           SysStringLen(value.bstrVal));
            // An empty string writes nothing and reports success, so any value already under that
            // name stays.
            if (text.empty()) return ERROR_SUCCESS;
            return WriteText(key, name, text);
        }
        case Form::None:
            break;
    }
    return ERROR_SUCCESS;
}

LSTATUS ReadRegistryDword(HKEY key, LPCWSTR name, DWORD &value) {
    BYTE bytes[4] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof bytes;
    const LSTATUS status = RegQueryValueEx(key, name, nullptr, &type, bytes, &size);
    // A value of more than four bytes is reported as invalid data rather than as a buffer-size
    // error.
    if (status == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
    if (status != ERROR_SUCCESS) return status;
    // A value with any other type, or a size other than four bytes, is rejected.
    if (type != REG_DWORD || size != sizeof bytes) return ERROR_INVALID_DATA;
    value = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
            (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    return ERROR_SUCCESS;
}

LSTATUS ReadRegistryValue(HKEY key, LPCWSTR name, VARTYPE vt, VARIANT *value) {
    switch (FormOf(vt)) {
        case Form::Dword: {
            DWORD data = 0;
            const LSTATUS status = ReadRegistryDword(key, name, data);
            // A missing value is not an error here; it reads as zero of the expected kind.
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
            // The stored four bytes, read as the kind's own bytes.
            value->vt = vt;
            value->ulVal = data;
            // Any nonzero stored value becomes VARIANT_TRUE, so both 1 and 255 read back as true.
            if (vt == VT_BOOL) value->boolVal = value->boolVal ? VARIANT_TRUE : VARIANT_FALSE;
            return ERROR_SUCCESS;
        }
        case Form::Real:
        case Form::Wide: {
            std::u16string text;
            // Allows kNumberChars characters plus a terminator: 2050 bytes. Unlike the other
            // forms, a missing value is returned as an error here.
            const LSTATUS status = ReadText(key, name, (kNumberChars + 1) * sizeof(char16_t), text);
            if (status != ERROR_SUCCESS) return status;
            VARIANT stored;
            VariantInit(&stored);
            stored.vt = VT_BSTR;
            stored.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (stored.bstrVal == nullptr) return ERROR_OUTOFMEMORY;
            const HRESULT hr = VariantChangeType(value, &stored, 0, vt);
            VariantClear(&stored);
            // Text that cannot be parsed as the expected kind gives ERROR_INVALID_DATA.
            return SUCCEEDED(hr) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
        }
        case Form::Text: {
            std::u16string text;
            const LSTATUS status = ReadText(key, name, kTextBytes, text);
            // A missing value reads as an empty BSTR.
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            return value->bstrVal != nullptr ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
        }
        case Form::None:
            break;
    }
    return ERROR_NOT_SUPPORTED;
}

}  // namespace ModuleConfig::detail
