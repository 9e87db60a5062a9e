// GraphErrorCode: every listed code belongs to the family its high digit names.
#include <app/graph/graph_error_code.h>
#include <gtest/gtest.h>

#include <set>

namespace {

using GraphError::Family;

// The shared set catches a code repeated across families, because insert reports false for a value
// already present.
TEST(GraphErrorCodes, EachFamilyHoldsItsOwnCodesInOrderOnce) {
    const std::pair<Family, std::size_t> families[] = {{Family::OpenDevice, 20},
                                                       {Family::BlankPreview, 3},
                                                       {Family::Preview, 17},
                                                       {Family::Render, 56},
                                                       {Family::Recording, 11}};
    std::set<GraphErrorCode> all;
    for (const auto &[family, count] : families) {
        const auto codes = GraphError::CodesOf(family);
        EXPECT_EQ(codes.size(), count);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // Shifting right by 28 keeps the top four bits of a 32-bit code, which must equal the
            // family's underlying value.
            EXPECT_EQ(codes[i] >> 28, static_cast<GraphErrorCode>(family)) << std::hex << codes[i];
            EXPECT_EQ(GraphError::FamilyOf(codes[i]), family);
            if (i > 0) {
                // Codes must rise strictly within each family, so a duplicate inside one family
                // fails here as well.
                EXPECT_LT(codes[i - 1], codes[i]);
            }
            EXPECT_TRUE(all.insert(codes[i]).second);
        }
    }
}

// Zero maps to None, and codes missing from the lists map to Unknown, even 0x40002412 whose top
// digit matches 0x40002405; FamilyOf must therefore check the code itself, not only its top digit.
TEST(GraphErrorCodes, TellsNoErrorAndUnlistedCodesApart) {
    struct Case {
        GraphErrorCode code;
        Family family;
    };
    const Case cases[] = {
        {0, Family::None},
        {GraphError::kCrossbarNotFound, Family::OpenDevice},
        {GraphError::kDriverTooOld, Family::OpenDevice},
        {GraphError::kConnectNullRenderer, Family::BlankPreview},
        {GraphError::kCreatePreviewRenderer, Family::Preview},
        {0x40002405, Family::Render},
        {GraphError::kRecordingStep310, Family::Recording},
        {0x10000301, Family::Unknown},
        {0x40002412, Family::Unknown},
        {0x60000100, Family::Unknown},
        {0xFFFFFFFF, Family::Unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GraphError::FamilyOf(c.code), c.family) << std::hex << c.code;
}

}  // namespace
