// The test picture: every format's frames carry numbers a reader gets back, fields in the
// format's order, and nothing is read from a picture that does not carry a clean number.
#include <gtest/gtest.h>
#include <platform/card/picture.h>

#include <cstring>
#include <vector>

namespace vex::card {
namespace {

TEST(Picture, EveryFormatCarriesItsFrameAndFieldNumbers) {
    for (const VideoFormat &f : VideoFormats()) {
        PictureGenerator painter(f);
        std::vector<BYTE> frame(static_cast<std::size_t>(f.ImageSize()));
        for (const LONGLONG n : {0LL, 1LL, 12345LL, 0x7FFFFFFFLL}) {
            painter.Draw(frame.data(), n);
            EXPECT_EQ(ReadFrameNumber(f, frame.data()), n) << f.name;
            const LONGLONG top = ReadFieldNumber(frame.data(), f.width, f.height, 0);
            const LONGLONG bottom = ReadFieldNumber(frame.data(), f.width, f.height, 1);
            switch (f.fields) {
                case FieldOrder::Progressive:
                    EXPECT_EQ(top, n);
                    EXPECT_EQ(bottom, n);
                    break;
                case FieldOrder::TopFirst:
                    EXPECT_EQ(top, 2 * n) << f.name;
                    EXPECT_EQ(bottom, 2 * n + 1) << f.name;
                    break;
                case FieldOrder::BottomFirst:
                    EXPECT_EQ(bottom, 2 * n) << f.name;
                    EXPECT_EQ(top, 2 * n + 1) << f.name;
                    break;
            }
        }
    }
}

TEST(Picture, FieldsInTheWrongOrderOrDamagedCodesReadAsNothing) {
    const VideoFormat &f = *FindVideoFormat(11);
    PictureGenerator painter(f);
    std::vector<BYTE> frame(static_cast<std::size_t>(f.ImageSize()));
    painter.Draw(frame.data(), 40);
    const std::size_t line = static_cast<std::size_t>(f.width) * 2;
    // Swap the two fields: the bottom one now comes first in a top-first format.
    std::vector<BYTE> swapped = frame;
    for (std::size_t y = 0; y + 1 < static_cast<std::size_t>(f.height); y += 2) {
        std::memcpy(&swapped[y * line], &frame[(y + 1) * line], line);
        std::memcpy(&swapped[(y + 1) * line], &frame[y * line], line);
    }
    EXPECT_EQ(ReadFrameNumber(f, swapped.data()), -1);
    // A grey cell in the code: not a number.
    std::vector<BYTE> grey = frame;
    grey[static_cast<std::size_t>(kCodeTop + 2) * line +
         2 * static_cast<std::size_t>(f.width / kCodeBits / 2)] = 128;
    EXPECT_EQ(ReadFrameNumber(f, grey.data()), -1);
    // A picture of another source (grey) carries none.
    std::vector<BYTE> plain(frame.size(), 128);
    EXPECT_EQ(ReadFrameNumber(f, plain.data()), -1);
}

TEST(Picture, TimeCodeAndMovingMarker) {
    struct Case {
        int format;
        LONGLONG frame;
        const char *code;
    };
    const Case cases[] = {{11, 0, "00:00:00:00"},       {11, 29, "00:00:00:29"},
                          {11, 30, "00:00:01:00"},      {18, 60 * 3600 + 61, "01:00:01:01"},
                          {13, 24 * 60, "00:01:00:00"}, {3, 25 * 86400, "00:00:00:00"}};
    for (const Case &c : cases) EXPECT_EQ(TimeCode(*FindVideoFormat(c.format), c.frame), c.code);

    // Consecutive frames differ (the marker moves), equal numbers draw equal pictures.
    const VideoFormat &f = *FindVideoFormat(7);
    PictureGenerator painter(f);
    std::vector<BYTE> a(static_cast<std::size_t>(f.ImageSize())), b(a.size()), c(a.size());
    painter.Draw(a.data(), 5);
    painter.Draw(b.data(), 6);
    painter.Draw(c.data(), 5);
    const std::size_t markerRow = static_cast<std::size_t>(f.height * 3 / 4 + 8) * f.width * 2;
    EXPECT_NE(std::memcmp(&a[markerRow], &b[markerRow], static_cast<std::size_t>(f.width) * 2), 0);
    EXPECT_EQ(a, c);
}

}  // namespace
}  // namespace vex::card
