/*
 * Turns settings text into integers, non-negative decimals and flags, and reads and writes
 * property bag values as VT_BSTR text.
 */
#include "bag_settings.h"

#include <platform/base/text.h>
#include <platform/com/variant.h>

#include <charconv>

namespace vex::media {

std::optional<LONGLONG> ParseInteger(const std::string &text) {
    LONGLONG v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be a number: "12x", "+5", " 5" and the empty string all give nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> ParseNumber(const std::string &text) {
    // Integers and decimal fractions ("29.97"), without locale or exponent surprises.
    const auto dot = text.find('.');
    // For "29.97", the whole part 29 comes from ParseInteger, then the loop adds 9 × 0.1 and 7 ×
    // 0.01 to give 29.97. For ".5", the empty whole part fails.
    const auto whole = ParseInteger(dot == std::string::npos ? text : text.substr(0, dot));
    if (!whole || *whole < 0) return std::nullopt;
    double value = static_cast<double>(*whole);
    if (dot != std::string::npos) {
        double scale = 0.1;
        // A trailing dot, as in "5.", is rejected.
        if (dot + 1 == text.size()) return std::nullopt;
        for (std::size_t i = dot + 1; i < text.size(); ++i, scale /= 10) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value += static_cast<double>(text[i] - '0') * scale;
        }
    }
    return value;
}

std::optional<bool> ParseFlag(std::string text) {
    // Lowercased first so that "YES", "On" and "True" all match.
    for (auto &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "1" || text == "yes" || text == "true" || text == "on") return true;
    if (text == "0" || text == "no" || text == "false" || text == "off") return false;
    return std::nullopt;
}

// A value of the bag as text; nullopt when the bag does not hold it.
std::optional<std::string> ReadSetting(IPropertyBag *bag, const char16_t *name, HRESULT &hr) {
    VARIANT v;
    VariantInit(&v);
    // A missing value leaves hr untouched; only a value that cannot become text sets it.
    if (FAILED(bag->Read(name, &v, nullptr))) return std::nullopt;
    std::optional<std::string> text;
    if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)) && v.bstrVal)
        text = Utf16ToUtf8(v.bstrVal);
    else
        hr = E_INVALIDARG;
    // Frees the BSTR that the conversion produced.
    VariantClear(&v);
    return text;
}

HRESULT WriteSetting(IPropertyBag *bag, const char16_t *name, const std::string &text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(Utf8ToUtf16(text).c_str());
    if (!v.bstrVal) return E_OUTOFMEMORY;
    const HRESULT hr = bag->Write(name, &v);
    // Frees the BSTR allocated above, whether or not Write succeeded.
    VariantClear(&v);
    return hr;
}

}  // namespace vex::media
