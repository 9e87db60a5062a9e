/*
 * Implements VARIANT initialisation, clearing, copying and type conversion for empty, boolean,
 * numeric and string values. Conversion passes through Number: ToNumber reads the source, parsing
 * strings with ParseText, then ToInteger, ToReal or ToText produce the target field, reporting
 * range failures as DISP_E_OVERFLOW and unsupported kinds as type mismatch or bad type. Each
 * result is built in its own VARIANT and stored into the destination only on success, so a failed
 * conversion leaves the destination as it was.
 */
#include <platform/base/text.h>
#include <platform/com/variant.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// A value on its way between two kinds.
struct Number {
    // Only the field matching kind is meaningful.
    enum Kind { kSigned, kUnsigned, kReal } kind = kSigned;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Parses number text: optional blanks, sign, digits, optional fraction and exponent, blanks.
HRESULT ParseText(std::u16string_view text, Number &out) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    // Text made only of blanks fails as a type mismatch.
    if (text.empty()) return DISP_E_TYPEMISMATCH;
    std::string ascii;
    for (char16_t c : text) {
        // Any non-ASCII character, including digits from other scripts, fails before parsing.
        if (c >= 0x80) return DISP_E_TYPEMISMATCH;
        ascii.push_back(static_cast<char>(c));
    }
    std::size_t pos = 0;
    // Only one leading sign is taken.
    const bool negative = ascii[pos] == '-';
    if (ascii[pos] == '-' || ascii[pos] == '+') ++pos;
    const std::size_t digitsStart = pos;
    while (pos < ascii.size() && ascii[pos] >= '0' && ascii[pos] <= '9') ++pos;
    // Nothing but digits, at least one, takes the exact integer path. A lone sign falls through
    // and strtod rejects it.
    bool integral = pos == ascii.size() && pos > digitsStart;
    if (integral) {
        std::uint64_t magnitude = 0;
        bool tooBig = false;
        for (std::size_t i = digitsStart; i < ascii.size(); ++i) {
            const auto digit = static_cast<std::uint64_t>(ascii[i] - '0');
            // Tests for overflow before multiplying. For 18446744073709551615 the magnitude
            // 1844674407370955161 with digit 5 still passes; a digit of 6 or one more digit sets
            // tooBig and the value goes to the floating path.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) tooBig = true;
            magnitude = magnitude * 10 + digit;
        }
        if (!tooBig) {
            if (!negative) {
                out.kind = Number::kUnsigned;
                out.u = magnitude;
                return S_OK;
            }
            // Negatives down to -2^63 fit; 0 - magnitude wraps in unsigned arithmetic to the
            // two's-complement pattern, so magnitude 2^63 gives INT64_MIN. "-0" becomes signed 0.
            if (magnitude <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                out.kind = Number::kSigned;
                out.i = static_cast<std::int64_t>(0 - magnitude);
                return S_OK;
            }
        }
    }
    // Fraction or exponent, or an integer beyond 64 bits: a floating value.
    for (char c : ascii)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return DISP_E_TYPEMISMATCH;
    // strtod must consume every character. The character filter above already rejects forms strtod
    // would take, such as hex or "inf"; "1e999" parses to infinity and is reported as overflow.
    char *end = nullptr;
    const double d = std::strtod(ascii.c_str(), &end);
    if (end != ascii.c_str() + ascii.size()) return DISP_E_TYPEMISMATCH;
    if (!std::isfinite(d)) return DISP_E_OVERFLOW;
    out.kind = Number::kReal;
    out.d = d;
    return S_OK;
}

// Booleans become -1 or 0, matching VARIANT_TRUE. Strings "True" and "False" in any letter case
// map the same way before any numeric parsing.
HRESULT ToNumber(const VARIANT &v, Number &n) {
    switch (v.vt) {
        case VT_EMPTY:
            n = {Number::kSigned, 0, 0, 0};
            return S_OK;
        case VT_I1:
            n = {Number::kSigned, v.cVal, 0, 0};
            return S_OK;
        case VT_I2:
            n = {Number::kSigned, v.iVal, 0, 0};
            return S_OK;
        case VT_I4:
            n = {Number::kSigned, v.lVal, 0, 0};
            return S_OK;
        case VT_INT:
            n = {Number::kSigned, v.intVal, 0, 0};
            return S_OK;
        case VT_I8:
            n = {Number::kSigned, v.llVal, 0, 0};
            return S_OK;
        case VT_UI1:
            n = {Number::kUnsigned, 0, v.bVal, 0};
            return S_OK;
        case VT_UI2:
            n = {Number::kUnsigned, 0, v.uiVal, 0};
            return S_OK;
        case VT_UI4:
            n = {Number::kUnsigned, 0, v.ulVal, 0};
            return S_OK;
        case VT_UINT:
            n = {Number::kUnsigned, 0, v.uintVal, 0};
            return S_OK;
        case VT_UI8:
            n = {Number::kUnsigned, 0, v.ullVal, 0};
            return S_OK;
        case VT_BOOL:
            n = {Number::kSigned, v.boolVal ? -1 : 0, 0, 0};
            return S_OK;
        case VT_R4:
            n = {Number::kReal, 0, 0, v.fltVal};
            return S_OK;
        case VT_R8:
            n = {Number::kReal, 0, 0, v.dblVal};
            return S_OK;
        case VT_BSTR: {
            // A null BSTR reads as empty text, which ParseText rejects.
            const std::u16string_view text(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
            if (vex::EqualsNoCase(text, u"True")) {
                n = {Number::kSigned, -1, 0, 0};
                return S_OK;
            }
            if (vex::EqualsNoCase(text, u"False")) {
                n = {Number::kSigned, 0, 0, 0};
                return S_OK;
            }
            return ParseText(text, n);
        }
        case VT_NULL:
        case VT_UNKNOWN:
        case VT_DISPATCH:
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_BADVARTYPE;
    }
}

// Rounds a floating value half to even and checks it against [lo, hi].
HRESULT RealToInteger(double d, long double lo, long double hi, long double &out) {
    // Forces round-to-nearest for the rounding call and restores the caller's mode: 2.5 gives 2,
    // 3.5 gives 4. The range is checked after rounding, so 255.4 fits an unsigned char but 255.5
    // rounds to 256 and overflows.
    if (!std::isfinite(d)) return DISP_E_OVERFLOW;
    const int oldMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double r = std::nearbyintl(static_cast<long double>(d));
    std::fesetround(oldMode);
    if (r < lo || r > hi) return DISP_E_OVERFLOW;
    out = r;
    return S_OK;
}

// Compares in 64-bit terms before narrowing; for unsigned targets any negative signed value
// overflows, so -1 to VT_UI4 gives DISP_E_OVERFLOW.
template <class T>
HRESULT ToInteger(const Number &n, T &out) {
    using L = std::numeric_limits<T>;
    switch (n.kind) {
        case Number::kSigned:
            if constexpr (L::is_signed) {
                if (n.i < static_cast<std::int64_t>(L::min()) ||
                    n.i > static_cast<std::int64_t>(L::max()))
                    return DISP_E_OVERFLOW;
            } else {
                if (n.i < 0 ||
                    static_cast<std::uint64_t>(n.i) > static_cast<std::uint64_t>(L::max()))
                    return DISP_E_OVERFLOW;
            }
            out = static_cast<T>(n.i);
            return S_OK;
        case Number::kUnsigned:
            if (n.u > static_cast<std::uint64_t>(L::max())) return DISP_E_OVERFLOW;
            out = static_cast<T>(n.u);
            return S_OK;
        case Number::kReal: {
            long double r = 0;
            const HRESULT hr = RealToInteger(n.d, static_cast<long double>(L::min()),
                                             static_cast<long double>(L::max()), r);
            if (FAILED(hr)) return hr;
            out = static_cast<T>(r);
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

// 64-bit integers above 2^53 may lose precision in a double.
double ToReal(const Number &n) {
    switch (n.kind) {
        case Number::kSigned:
            return static_cast<double>(n.i);
        case Number::kUnsigned:
            return static_cast<double>(n.u);
        case Number::kReal:
            return n.d;
    }
    return 0;
}

std::string FormatReal(double d, int digits) {
    char buf[64];
    // %g keeps 7 significant digits for floats and 15 for doubles; 0.1 as a double prints "0.1"
    // and 1e20 prints "1e+20".
    std::snprintf(buf, sizeof buf, "%.*g", digits, d);
    return buf;
}

// Booleans without VARIANT_ALPHABOOL go through ToNumber and print as "-1" or "0".
HRESULT ToText(const VARIANT &src, USHORT flags, std::u16string &out) {
    if (src.vt == VT_BSTR) {
        out.assign(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
        return S_OK;
    }
    if (src.vt == VT_EMPTY) {
        out.clear();
        return S_OK;
    }
    if (src.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL)) {
        out = src.boolVal ? u"True" : u"False";
        return S_OK;
    }
    Number n;
    const HRESULT hr = ToNumber(src, n);
    if (FAILED(hr)) return hr;
    std::string text;
    switch (n.kind) {
        case Number::kSigned:
            text = std::to_string(n.i);
            break;
        case Number::kUnsigned:
            text = std::to_string(n.u);
            break;
        case Number::kReal:
            text = FormatReal(n.d, src.vt == VT_R4 ? 7 : 15);
            break;
    }
    out = vex::Utf8ToUtf16(text);
    return S_OK;
}

}  // namespace

void VariantInit(VARIANT *v) {
    if (v == nullptr) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    // Zeroing llVal clears the 64-bit value field that the pointer members share.
    v->llVal = 0;
}

// Frees what the variant owns and resets it to empty. A locked array makes the call fail and
// leaves the variant unchanged; arrays held by reference are not destroyed.
HRESULT VariantClear(VARIANT *v) {
    if (v == nullptr) return E_INVALIDARG;
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (v->punkVal) v->punkVal->Release();
            break;
        default:
            if ((v->vt & VT_ARRAY) != 0 && (v->vt & VT_BYREF) == 0) {
                const HRESULT hr = SafeArrayDestroy(v->parray);
                if (FAILED(hr)) return hr;
            }
            break;
    }
    VariantInit(v);
    return S_OK;
}

// The copy is finished before dest is cleared, so a failed allocation leaves dest untouched. BSTRs
// are duplicated by byte length so embedded NULs survive, interfaces gain a reference and arrays
// are copied deeply; other kinds, by-reference ones included, copy their bits.
HRESULT VariantCopy(VARIANT *dest, const VARIANT *src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal),
                                             SysStringByteLen(src->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
        src->punkVal->AddRef();
    } else if ((src->vt & VT_ARRAY) != 0 && (src->vt & VT_BYREF) == 0) {
        const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT *dest, const VARIANT *src, USHORT flags, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    // A same-type request is a plain copy, so no range or rounding rules apply.
    if (src->vt == vt) return VariantCopy(dest, src);
    VARIANT result;
    VariantInit(&result);
    // Setting the target type first means clearing result on failure frees whatever was partly
    // made, such as an allocated BSTR.
    result.vt = vt;
    HRESULT hr = S_OK;
    if (vt == VT_BSTR) {
        std::u16string text;
        hr = ToText(*src, flags, text);
        if (SUCCEEDED(hr)) {
            result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (result.bstrVal == nullptr) hr = E_OUTOFMEMORY;
        }
    } else if (vt == VT_EMPTY) {
        // Anything becomes empty.
    } else {
        Number n;
        hr = ToNumber(*src, n);
        if (SUCCEEDED(hr)) {
            switch (vt) {
                case VT_I1:
                    hr = ToInteger(n, result.cVal);
                    break;
                case VT_I2:
                    hr = ToInteger(n, result.iVal);
                    break;
                case VT_I4:
                    hr = ToInteger(n, result.lVal);
                    break;
                case VT_INT:
                    hr = ToInteger(n, result.intVal);
                    break;
                case VT_I8:
                    hr = ToInteger(n, result.llVal);
                    break;
                case VT_UI1:
                    hr = ToInteger(n, result.bVal);
                    break;
                case VT_UI2:
                    hr = ToInteger(n, result.uiVal);
                    break;
                case VT_UI4:
                    hr = ToInteger(n, result.ulVal);
                    break;
                case VT_UINT:
                    hr = ToInteger(n, result.uintVal);
                    break;
                case VT_UI8:
                    hr = ToInteger(n, result.ullVal);
                    break;
                case VT_BOOL:
                    // Any non-zero value is true, so the string "0.5" and a NaN double both become
                    // VARIANT_TRUE.
                    result.boolVal = ToReal(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
                    break;
                case VT_R8:
                    result.dblVal = ToReal(n);
                    break;
                case VT_R4: {
                    const double d = ToReal(n);
                    // Finite doubles beyond float range overflow instead of becoming infinity.
                    if (std::fabs(d) > std::numeric_limits<float>::max()) {
                        hr = DISP_E_OVERFLOW;
                        break;
                    }
                    result.fltVal = static_cast<float>(d);
                    break;
                }
                case VT_NULL:
                case VT_UNKNOWN:
                case VT_DISPATCH:
                case VT_ERROR:
                    hr = DISP_E_TYPEMISMATCH;
                    break;
                default:
                    hr = DISP_E_BADVARTYPE;
                    break;
            }
        }
    }
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // If dest is src, src has been fully read by now and clearing it here is harmless.
    VariantClear(dest);  // dest may be src: src has been fully read by now
    *dest = result;
    return S_OK;
}
