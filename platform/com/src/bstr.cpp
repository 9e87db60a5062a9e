/*
 * Each BSTR is one malloc block holding a 32-bit byte count, then the characters, then zeroed
 * terminator bytes. The returned pointer points just past the count, so SysFreeString and the
 * length calls step back by kPrefix to reach it. Lengths come from the stored count rather than a
 * scan, so embedded zero characters are kept.
 */
#include <platform/base/text.h>
#include <platform/com/bstr.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

BSTR Allocate(UINT byteLength) {
    // Prefix, the characters, a zero character (and a zero byte for odd byte lengths).
    auto *block = static_cast<BYTE *>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR) + 1));
    if (block == nullptr) return nullptr;
    const std::uint32_t length = byteLength;
    std::memcpy(block, &length, kPrefix);
    std::memset(block + kPrefix + byteLength, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR *text, UINT length) {
    // Caps length near 0x3FFFFFFF so that twice length, plus the prefix and terminator, stays
    // below 0x7FFFFFFF and the UINT product cannot wrap.
    if (length > 0x7FFFFFFF / sizeof(OLECHAR) - 8) return nullptr;
    BSTR s = Allocate(length * static_cast<UINT>(sizeof(OLECHAR)));
    if (s == nullptr) return nullptr;
    if (text != nullptr)
        std::memcpy(s, text, length * sizeof(OLECHAR));
    else
        std::memset(s, 0, length * sizeof(OLECHAR));
    return s;
}

BSTR SysAllocString(const OLECHAR *text) {
    if (text == nullptr) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(vex::WideLength(text)));
}

BSTR SysAllocStringByteLen(LPCSTR data, UINT length) {
    // Leaves 16 bytes of headroom so the block size added up in Allocate stays in range.
    if (length > 0x7FFFFFFF - 16) return nullptr;
    BSTR s = Allocate(length);
    if (s == nullptr) return nullptr;
    if (data != nullptr)
        std::memcpy(s, data, length);
    else
        std::memset(s, 0, length);
    return s;
}

void SysFreeString(BSTR text) {
    // Only pointers returned by these allocators may be passed, since the block really starts
    // kPrefix bytes earlier.
    if (text != nullptr) std::free(reinterpret_cast<BYTE *>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
    if (text == nullptr) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, reinterpret_cast<BYTE *>(text) - kPrefix, kPrefix);
    return length;
}

UINT SysStringLen(BSTR text) {
    // A byte length of 6 gives 3 characters; an odd byte length from SysAllocStringByteLen rounds
    // down.
    return SysStringByteLen(text) / static_cast<UINT>(sizeof(OLECHAR));
}
