/*
 * Lists the graph error codes that count as known and classifies codes against them. The codes sit
 * in five sorted tables whose entries share a top nibble. The top four bits of a code, cast to
 * Family, pick a table through CodesOf. IsKnown searches only that table. FamilyOf builds on
 * IsKnown, giving None for zero and Unknown for any code not listed.
 */
#include <app/graph/graph_error_code.h>

#include <algorithm>
#include <array>

namespace GraphError {
namespace {

// Each table must stay in ascending order because IsKnown uses binary_search, and each array size
// must match its number of entries.
constexpr std::array<GraphErrorCode, 20> kOpen{
    0x10000100, 0x10000101, 0x10000200, 0x10000300, 0x10000400, 0x10000500, 0x10000600,
    0x10000700, 0x10000800, 0x10001200, 0x10001400, 0x10001450, 0x10001460, 0x10001500,
    0x10001600, 0x10001610, 0x10001620, 0x10001630, 0x10001640, 0x10001900};
constexpr std::array<GraphErrorCode, 3> kBlank{0x20000100, 0x20000200, 0x20000300};
constexpr std::array<GraphErrorCode, 17> kPreview{
    0x30000100, 0x30000300, 0x30000320, 0x30000410, 0x30000420, 0x30000500,
    0x30000600, 0x30000830, 0x30000840, 0x30000851, 0x30000900, 0x30000910,
    0x30001210, 0x30001220, 0x30001230, 0x30001231, 0x30004600};
constexpr std::array<GraphErrorCode, 56> kRender{
    0x40000100, 0x40000400, 0x40000500, 0x40000600, 0x40000700, 0x40001500, 0x40001501, 0x40001600,
    0x40001601, 0x40001640, 0x40001650, 0x40001700, 0x40001800, 0x40001900, 0x40002000, 0x40002010,
    0x40002100, 0x40002110, 0x40002200, 0x40002210, 0x40002300, 0x40002310, 0x40002320, 0x40002330,
    0x40002340, 0x40002350, 0x40002400, 0x40002401, 0x40002402, 0x40002403, 0x40002404, 0x40002405,
    0x40002406, 0x40002407, 0x40002408, 0x40002409, 0x40002410, 0x40002411, 0x40002422, 0x40002423,
    0x40002500, 0x40002510, 0x40002600, 0x40002700, 0x40002800, 0x40002900, 0x40003000, 0x40003010,
    0x40003020, 0x40003100, 0x40003200, 0x40003210, 0x40003300, 0x40003400, 0x40003500, 0x40003600};
constexpr std::array<GraphErrorCode, 11> kRecording{0x50000100, 0x50000200, 0x50000300, 0x50000310,
                                                    0x50000320, 0x50000400, 0x50001200, 0x50001210,
                                                    0x50001300, 0x50001400, 0x50001500};

}  // namespace

std::span<const GraphErrorCode> CodesOf(Family family) {
    switch (family) {
        case Family::OpenDevice:
            return kOpen;
        case Family::BlankPreview:
            return kBlank;
        case Family::Preview:
            return kPreview;
        case Family::Render:
            return kRender;
        case Family::Recording:
            return kRecording;
        // Families without a table, such as None and Unknown, get an empty span, so no code is
        // ever found for them.
        default:
            return {};
    }
}

bool IsKnown(GraphErrorCode code) {
    // For 0x40002405 the shift gives 4, and only the table that value selects is searched; a code
    // listed under another nibble cannot match.
    const Family family = static_cast<Family>(code >> 28);
    const auto codes = CodesOf(family);
    return std::binary_search(codes.begin(), codes.end(), code);
}

Family FamilyOf(GraphErrorCode code) {
    if (code == 0) return Family::None;
    // A code whose top nibble selects a table but which is missing from it, such as 0x10000102, is
    // Unknown rather than that family.
    return IsKnown(code) ? static_cast<Family>(code >> 28) : Family::Unknown;
}

}  // namespace GraphError
