#include "stream_image.h"

#include <platform/base/text.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace ModuleConfig::detail {

namespace {

constexpr VARTYPE kRefUI1 = VT_BYREF | VT_UI1;
constexpr VARTYPE kRefVoid = VT_BYREF | VT_VOID;

enum class ValueForm { Fixed, None, Text };

// How a value of the given type is laid out, and its byte count when fixed.
ValueForm FormOf(VARTYPE vt, ULONG &size) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            size = 1;
            return ValueForm::Fixed;
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            size = 2;
            return ValueForm::Fixed;
        case VT_I4:
        case VT_R4:
        case VT_ERROR:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_BYREF:
        case kRefUI1:
        case kRefVoid:
            size = 4;
            return ValueForm::Fixed;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            size = 8;
            return ValueForm::Fixed;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            size = 0;
            return ValueForm::None;
        default:
            size = 0;
            return ValueForm::Text;
    }
}

bool IsReference(VARTYPE vt) {
    return (vt & VT_BYREF) != 0;
}

void AppendBytes(std::vector<BYTE> &out, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const BYTE *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void AppendText(std::vector<BYTE> &out, BSTR text) {
    if (text == nullptr) {
        AppendU32(out, 0);
        return;
    }
    const UINT bytes = SysStringByteLen(text);
    AppendU32(out, bytes + 2);
    std::string encoded = vex::EncodeUtf16Le(std::u16string_view(text, SysStringLen(text)));
    // A string made from a byte count may end in half a character: its last byte goes as it is.
    if (bytes % 2 != 0) encoded.push_back(reinterpret_cast<const char *>(text)[bytes - 1]);
    AppendBytes(out, encoded.data(), encoded.size());
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

void AppendGuid(std::vector<BYTE> &out, const GUID &guid) {
    AppendU32(out, guid.Data1);
    out.push_back(static_cast<BYTE>(guid.Data2 & 0xFF));
    out.push_back(static_cast<BYTE>(guid.Data2 >> 8));
    out.push_back(static_cast<BYTE>(guid.Data3 & 0xFF));
    out.push_back(static_cast<BYTE>(guid.Data3 >> 8));
    AppendBytes(out, guid.Data4, sizeof guid.Data4);
}

void AppendU32(std::vector<BYTE> &out, DWORD value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

void AppendValue(std::vector<BYTE> &out, const VARIANT &value) {
    out.push_back(static_cast<BYTE>(value.vt & 0xFF));
    out.push_back(static_cast<BYTE>(value.vt >> 8));
    ULONG size = 0;
    switch (FormOf(value.vt, size)) {
        case ValueForm::Fixed:
            if (IsReference(value.vt)) {
                // An address means nothing outside this process: keep the layout, not the bits.
                out.insert(out.end(), size, 0);
            } else {
                // The value's bytes sit at the start of the union, least significant first.
                AppendBytes(out, &value.llVal, size);
            }
            break;
        case ValueForm::None:
            break;
        case ValueForm::Text:
            if (value.vt == VT_BSTR) {
                AppendText(out, value.bstrVal);
            } else {
                VariantHolder text;
                if (SUCCEEDED(VariantChangeType(text.get(), &value, 0, VT_BSTR)))
                    AppendText(out, text->bstrVal);
                else
                    AppendText(out, nullptr);
            }
            break;
    }
}

bool ImageReader::ReadBytes(void *buffer, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream_->Read(buffer, size, &read);
    return SUCCEEDED(hr) && read == size;
}

bool ImageReader::ReadU16(WORD &value) {
    BYTE b[2];
    if (!ReadBytes(b, sizeof b)) return false;
    value = static_cast<WORD>(b[0] | (b[1] << 8));
    return true;
}

bool ImageReader::ReadU32(DWORD &value) {
    BYTE b[4];
    if (!ReadBytes(b, sizeof b)) return false;
    value = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) |
            (static_cast<DWORD>(b[2]) << 16) | (static_cast<DWORD>(b[3]) << 24);
    return true;
}

bool ImageReader::ReadGuid(GUID &guid) {
    WORD data2 = 0, data3 = 0;
    if (!ReadU32(guid.Data1) || !ReadU16(data2) || !ReadU16(data3)) return false;
    guid.Data2 = data2;
    guid.Data3 = data3;
    return ReadBytes(guid.Data4, sizeof guid.Data4);
}

bool ImageReader::ReadText(VARIANT &value) {
    DWORD length = 0;
    if (!ReadU32(length)) return false;
    value.vt = VT_BSTR;
    value.bstrVal = nullptr;
    if (length == 0) return true;
    // The characters and their terminator: an even count of at least one character.
    if (length < 2 || length % 2 != 0) return false;
    // Read in pieces, so that a length the stream does not hold fails at its end instead of
    // asking for that much memory first.
    constexpr ULONG kPiece = 64 * 1024;
    std::vector<BYTE> bytes;
    while (bytes.size() < length) {
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(kPiece, length - bytes.size()));
        const std::size_t at = bytes.size();
        bytes.resize(at + piece);
        if (!ReadBytes(bytes.data() + at, piece)) return false;
    }
    if (bytes[length - 2] != 0 || bytes[length - 1] != 0) return false;
    const std::u16string text = vex::DecodeUtf16Le(
        std::string_view(reinterpret_cast<const char *>(bytes.data()), length - 2));
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return value.bstrVal != nullptr;
}

bool ImageReader::ReadValue(ParamRecord &record) {
    WORD vt = 0;
    if (!ReadU16(vt)) return false;
    VARIANT &value = *record.value.get();
    ULONG size = 0;
    switch (FormOf(vt, size)) {
        case ValueForm::Fixed: {
            BYTE bytes[8] = {};
            if (!ReadBytes(bytes, size)) return false;
            if (IsReference(vt)) {
                record.hasValue = false;
            } else {
                value.vt = vt;
                std::memcpy(&value.llVal, bytes, sizeof bytes);
            }
            return true;
        }
        case ValueForm::None:
            record.hasValue = false;
            return true;
        case ValueForm::Text:
            // Whatever kind was written as text comes back as the text itself; the parameter
            // converts it to its own kind.
            return ReadText(value);
    }
    return false;
}

bool ImageReader::ReadHeader(GUID &formatId, DWORD &version) {
    return ReadGuid(formatId) && ReadU32(version);
}

bool ImageReader::ReadRecords(std::vector<ParamRecord> &records) {
    DWORD count = 0;
    if (!ReadU32(count)) return false;
    // Every record takes at least 22 bytes, so a count the stream does not hold ends at the
    // first short read.
    for (DWORD i = 0; i < count; ++i) {
        ParamRecord record;
        DWORD visible = 0;
        if (!ReadGuid(record.id) || !ReadValue(record) || !ReadU32(visible)) return false;
        record.visible = visible != 0;
        records.push_back(std::move(record));
    }
    return true;
}

}  // namespace ModuleConfig::detail
