// Which source filter reads a file, as the platform decides for RenderFile and
// AddSourceFilter:
//
//  1. The file's bytes: under HKCR\Media Type\{major type}\{subtype}, every value other than
//     "Source Filter" is a pattern "offset,cb,mask,val[,offset,cb,mask,val...]" (offset in
//     bytes, negative from the end of the file; cb bytes; mask and val as cb bytes in hex, an
//     empty mask meaning all ones). A pattern matches when every group matches; a subtype key
//     matches when any of its patterns does, and then its "Source Filter" (a class id) reads
//     the file as that major type and subtype.
//  2. The extension: HKCR\Media Type\Extensions\.ext with "Source Filter" (and, when given,
//     "Media Type" and "Subtype" for the type).
//  3. Else the File Source (Async), with no type.
#pragma once

#include <platform/media/types.h>

#include <string>
#include <vector>

namespace vex::media::detail {

struct FileSourceChoice {
    CLSID source{};
    GUID majorType{};  // GUID_NULL when the choice gives no type
    GUID subtype{};
};

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (or the open's error) for a file that cannot be read.
HRESULT ChooseFileSource(LPCWSTR file, FileSourceChoice &choice);

// Whether `head` (the file's first bytes) and `tail` (its last bytes, ending at `size`) match
// one check-bytes pattern; false for a pattern that does not parse.
bool MatchesCheckBytes(std::u16string_view pattern, const std::vector<BYTE> &head,
                       const std::vector<BYTE> &tail, ULONGLONG size);

}  // namespace vex::media::detail
