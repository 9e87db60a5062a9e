/*
 * Turns a filter registration record into FilterData and packs it into a little-endian byte
 * record, and reads such a record back. FilterDataFrom flattens either record version into one pin
 * shape, and EncodeFilterData writes that shape through Writer. DecodeFilterData reads it back
 * through Reader, which checks the bytes left before every field and fails rather than read past
 * the end. A record starts with a four-byte magic and a layout number. Decoding accepts only the
 * exact layout written here, with no bytes left over.
 */
#include <platform/media/filter_mapper.h>

#include <cstring>
#include <limits>

namespace vex::media {
namespace {

// Record header: these four bytes, then kLayout. DecodeFilterData rejects any other magic or
// layout number.
constexpr BYTE kMagic[4] = {'V', 'X', 'F', 'D'};
constexpr DWORD kLayout = 1;
// Caps that keep a damaged record from asking for absurd amounts of memory.
constexpr DWORD kMaxPins = 256;
// Limit on media types and, separately, on mediums per pin.
constexpr DWORD kMaxItems = 1024;
// Limit on one name, in UTF-16 code units.
constexpr DWORD kMaxName = 4096;

// Appends values low byte first into a growing buffer. Take moves the buffer out and leaves the
// writer empty.
class Writer {
public:
    void Dword(DWORD v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    // A GUID takes 16 bytes, whatever the host byte order. Data1 takes four bytes and Data2 and
    // Data3 two each, low byte first, then Data4's eight bytes as they are.
    void Guid(const GUID &g) {
        Dword(g.Data1);
        for (WORD w : {g.Data2, g.Data3}) {
            bytes_.push_back(static_cast<BYTE>(w));
            bytes_.push_back(static_cast<BYTE>(w >> 8));
        }
        bytes_.insert(bytes_.end(), g.Data4, g.Data4 + 8);
    }
    // Writes the length in code units, then two bytes per unit, low first, with no terminator. An
    // empty name is just a zero length.
    void Text(const std::u16string &t) {
        Dword(static_cast<DWORD>(t.size()));
        for (char16_t c : t) {
            bytes_.push_back(static_cast<BYTE>(c));
            bytes_.push_back(static_cast<BYTE>(c >> 8));
        }
    }
    void Raw(const BYTE *p, std::size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    std::vector<BYTE> Take() { return std::move(bytes_); }

private:
    std::vector<BYTE> bytes_;
};

// Mirrors Writer over a borrowed buffer. Each read checks the bytes left first and returns false,
// without moving, when too few remain.
class Reader {
public:
    Reader(const BYTE *p, std::size_t n) : p_(p), left_(n) {}
    bool Dword(DWORD &v) {
        if (left_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(p_[i]) << (8 * i);
        Advance(4);
        return true;
    }
    // The 16-byte check is done up front, so the inner Dword cannot fail, and the rest comes from
    // the 12 bytes after it.
    bool Guid(GUID &g) {
        if (left_ < 16) return false;
        DWORD d1 = 0;
        Dword(d1);
        g.Data1 = d1;
        g.Data2 = static_cast<WORD>(p_[0] | (p_[1] << 8));
        g.Data3 = static_cast<WORD>(p_[2] | (p_[3] << 8));
        std::memcpy(g.Data4, p_ + 4, 8);
        Advance(12);
        return true;
    }
    bool Text(std::u16string &t) {
        DWORD n = 0;
        // Both limits are checked before resize, so a damaged length cannot make a large
        // allocation. A length of 4096 needs 8192 bytes still left.
        if (!Dword(n) || n > kMaxName || left_ < std::size_t{n} * 2) return false;
        t.resize(n);
        for (DWORD i = 0; i < n; ++i)
            t[i] = static_cast<char16_t>(p_[2 * i] | (p_[2 * i + 1] << 8));
        Advance(std::size_t{n} * 2);
        return true;
    }
    bool Magic() {
        if (left_ < 4 || std::memcmp(p_, kMagic, 4) != 0) return false;
        Advance(4);
        return true;
    }
    bool AtEnd() const { return left_ == 0; }

private:
    void Advance(std::size_t n) {
        p_ += n;
        left_ -= n;
    }
    const BYTE *p_;
    std::size_t left_;
};

// Null type pointers become GUID_NULL, and a null array counts as no types.
std::vector<std::pair<CLSID, CLSID>> TypesFrom(UINT count, const REGPINTYPES *types) {
    std::vector<std::pair<CLSID, CLSID>> out;
    for (UINT i = 0; types != nullptr && i < count; ++i)
        out.emplace_back(types[i].clsMajorType ? *types[i].clsMajorType : GUID_NULL,
                         types[i].clsMinorType ? *types[i].clsMinorType : GUID_NULL);
    return out;
}

}  // namespace

// Version 1 reads rgPins and any other version reads rgPins2. A null pin array gives a filter with
// no pins.
FilterData FilterDataFrom(const REGFILTER2 &record) {
    FilterData data;
    data.version = record.dwVersion;
    data.merit = record.dwMerit;
    if (record.dwVersion == 1) {
        for (ULONG i = 0; record.rgPins != nullptr && i < record.cPins; ++i) {
            const REGFILTERPINS &p = record.rgPins[i];
            FilterPinData pin;
            if (p.strName) pin.name = p.strName;
            // The version 1 booleans become REG_PINFLAG bits, so both versions end with one flags
            // word. Version 1 keeps the pin and connect-to names; the other version keeps
            // instances, category and mediums.
            pin.flags = (p.bZero ? REG_PINFLAG_B_ZERO : 0) |
                        (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                        (p.bMany ? REG_PINFLAG_B_MANY : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            if (p.clsConnectsToFilter) pin.connectsToFilter = *p.clsConnectsToFilter;
            if (p.strConnectsToPin) pin.connectsToPin = p.strConnectsToPin;
            pin.types = TypesFrom(p.nMediaTypes, p.lpMediaType);
            data.pins.push_back(std::move(pin));
        }
    } else {
        for (ULONG i = 0; record.rgPins2 != nullptr && i < record.cPins2; ++i) {
            const REGFILTERPINS2 &p = record.rgPins2[i];
            FilterPinData pin;
            pin.flags = p.dwFlags;
            pin.instances = p.cInstances;
            if (p.clsPinCategory) pin.category = *p.clsPinCategory;
            pin.types = TypesFrom(p.nMediaTypes, p.lpMediaType);
            for (UINT m = 0; p.lpMedium != nullptr && m < p.nMediums; ++m)
                pin.mediums.push_back(p.lpMedium[m]);
            data.pins.push_back(std::move(pin));
        }
    }
    return data;
}

// Writes magic, layout, version, merit and pin count (20 bytes). Then, for each pin, it writes
// flags, instances, category, connects-to filter, name, connects-to pin, types and mediums. A pin
// with empty names and no types or mediums takes 56 bytes; each type adds 32 and each medium 24.
std::vector<BYTE> EncodeFilterData(const FilterData &data) {
    Writer w;
    w.Raw(kMagic, 4);
    w.Dword(kLayout);
    w.Dword(data.version);
    w.Dword(data.merit);
    w.Dword(static_cast<DWORD>(data.pins.size()));
    for (const auto &pin : data.pins) {
        w.Dword(pin.flags);
        w.Dword(pin.instances);
        w.Guid(pin.category);
        w.Guid(pin.connectsToFilter);
        w.Text(pin.name);
        w.Text(pin.connectsToPin);
        w.Dword(static_cast<DWORD>(pin.types.size()));
        for (const auto &[major, minor] : pin.types) {
            w.Guid(major);
            w.Guid(minor);
        }
        w.Dword(static_cast<DWORD>(pin.mediums.size()));
        for (const auto &m : pin.mediums) {
            w.Guid(m.clsMedium);
            w.Dword(m.dw1);
            w.Dword(m.dw2);
        }
    }
    return w.Take();
}

// nullopt on any short read, a wrong magic or layout, a count over its cap, or bytes left after
// the last pin.
std::optional<FilterData> DecodeFilterData(const BYTE *bytes, std::size_t size) {
    if (bytes == nullptr) return std::nullopt;
    Reader r(bytes, size);
    DWORD layout = 0, pins = 0;
    FilterData data;
    if (!r.Magic() || !r.Dword(layout) || layout != kLayout || !r.Dword(data.version) ||
        !r.Dword(data.merit) || !r.Dword(pins) || pins > kMaxPins)
        return std::nullopt;
    for (DWORD i = 0; i < pins; ++i) {
        FilterPinData pin;
        DWORD count = 0;
        if (!r.Dword(pin.flags) || !r.Dword(pin.instances) || !r.Guid(pin.category) ||
            !r.Guid(pin.connectsToFilter) || !r.Text(pin.name) || !r.Text(pin.connectsToPin) ||
            !r.Dword(count) || count > kMaxItems)
            return std::nullopt;
        // Sized from a count already capped at kMaxItems, before any bytes are read into it.
        pin.types.resize(count);
        for (auto &[major, minor] : pin.types)
            if (!r.Guid(major) || !r.Guid(minor)) return std::nullopt;
        if (!r.Dword(count) || count > kMaxItems) return std::nullopt;
        pin.mediums.resize(count);
        for (auto &m : pin.mediums)
            if (!r.Guid(m.clsMedium) || !r.Dword(m.dw1) || !r.Dword(m.dw2)) return std::nullopt;
        data.pins.push_back(std::move(pin));
    }
    if (!r.AtEnd()) return std::nullopt;
    return data;
}

}  // namespace vex::media
