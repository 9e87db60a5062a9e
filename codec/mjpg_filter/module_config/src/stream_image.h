// The stream image of a module's parameters (all integers little-endian):
//
//   16  format identifier (ConfigStreamFormatId, in the GUID's memory layout)
//    4  settings version
//    4  record count N
//       N records: 16 parameter identifier, 2 VARIANT type code, the value bytes (by type),
//       4 visible flag (1 or 0)
//
// Value bytes: 1, 2, 4 or 8 bytes for the numeric kinds, none for object pointers, and for text
// a 4-byte length L (the string's byte length plus 2, or 0 for a null string) followed by L
// bytes: the UTF-16 characters and one zero character. Kinds without a fixed form are written
// as text under their own type code.
#pragma once

#include <platform/storage/storage.h>

#include <vector>

#include "variant_holder.h"

namespace ModuleConfig::detail {

inline constexpr ULONG kImageHeaderSize = 24;

struct ParamRecord {
    GUID id{};
    VariantHolder value;
    // False for records whose value cannot be used here (object pointers, references).
    bool hasValue = true;
    bool visible = true;
};

void AppendGuid(std::vector<BYTE> &out, const GUID &guid);
void AppendU32(std::vector<BYTE> &out, DWORD value);
// The type code and the value bytes.
void AppendValue(std::vector<BYTE> &out, const VARIANT &value);

// Reads an image from a stream. Every read must deliver all it asks for; a short read, a
// failing stream or an impossible record fails the whole read, and nothing read is used.
class ImageReader {
public:
    explicit ImageReader(IStream *stream) : stream_(stream) {}

    bool ReadHeader(GUID &formatId, DWORD &version);
    // The record count and the records.
    bool ReadRecords(std::vector<ParamRecord> &records);

private:
    bool ReadBytes(void *buffer, ULONG size);
    bool ReadU16(WORD &value);
    bool ReadU32(DWORD &value);
    bool ReadGuid(GUID &guid);
    bool ReadText(VARIANT &value);
    bool ReadValue(ParamRecord &record);

    IStream *stream_;
};

}  // namespace ModuleConfig::detail
