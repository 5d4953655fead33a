/*
 * Turns small palette-indexed buffers and 565 colours into 8-bit pictures and checks single bytes
 * of the result. The same buffer goes through lcdRgb and lcdRgba, so the RGB picture, once checked
 * at chosen points, serves as the reference for the RGBA one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LcdPicture.h"

TEST(LcdPicture, Rgb565WidensByRepeatingTheTopBits) {
    struct Case {
        uint16_t c;
        uint8_t r, g, b;
    } cases[] = {{0x0000, 0, 0, 0},     {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0},
                 {0x07E0, 0, 255, 0},   {0x001F, 0, 0, 255},     {0x39E7, 57, 60, 57},
                 {0x0821, 8, 4, 8}};
    for (const Case& c : cases) {
        // For 0x39E7 the fields are 7, 15 and 7. Red is 7 << 3 | 7 >> 2 = 57 and green is 15 << 2
        // | 15 >> 4 = 60, so full fields reach 255 and not 248 or 252.
        replay::Rgb v = replay::lcdColour(c.c);
        EXPECT_EQ((std::vector<int>{v.r, v.g, v.b}), (std::vector<int>{c.r, c.g, c.b})) << std::hex << c.c;
    }
}

// Each buffer pixel is a 2x2 square of its palette colour; RGBA is the same picture with opaque alpha.
TEST(LcdPicture, BufferPixelsBecomeSquares) {
    std::vector<uint8_t> buffer((replay::kLcdWidth / 2) * (replay::kLcdHeight / 2), 0);
    buffer[1] = 1;                                 // (1, 0)
    buffer[buffer.size() - 1] = 2;                 // the last pixel
    const uint16_t palette[3] = {0x0000, 0xF800, 0x001F};
    std::vector<uint8_t> rgb = replay::lcdRgb(buffer.data(), palette);
    // lcdRgba fills memory that the caller provides, four bytes per screen pixel, whereas lcdRgb
    // returns its own vector.
    std::vector<uint8_t> rgba(static_cast<size_t>(replay::kLcdWidth * replay::kLcdHeight * 4));
    replay::lcdRgba(buffer.data(), palette, rgba.data());
    ASSERT_EQ(rgb.size(), static_cast<size_t>(replay::kLcdWidth * replay::kLcdHeight * 3));
    auto red = [&](int x, int y) { return rgb[static_cast<size_t>((y * replay::kLcdWidth + x) * 3)]; };
    auto blue = [&](int x, int y) { return rgb[static_cast<size_t>((y * replay::kLcdWidth + x) * 3 + 2)]; };
    EXPECT_EQ(red(1, 0), 0);
    // Buffer pixel (1, 0) covers screen columns 2 and 3 of rows 0 and 1; the checks at x = 1, x =
    // 4 and y = 2 find its edges.
    for (int x : {2, 3})
        for (int y : {0, 1}) EXPECT_EQ(red(x, y), 255) << x << "," << y;
    EXPECT_EQ(red(4, 0), 0);
    EXPECT_EQ(red(2, 2), 0);
    EXPECT_EQ(blue(replay::kLcdWidth - 2, replay::kLcdHeight - 2), 255);
    EXPECT_EQ(blue(replay::kLcdWidth - 3, replay::kLcdHeight - 1), 0);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        ASSERT_EQ(rgba[i * 4], rgb[i * 3]);
        ASSERT_EQ(rgba[i * 4 + 1], rgb[i * 3 + 1]);
        ASSERT_EQ(rgba[i * 4 + 2], rgb[i * 3 + 2]);
        ASSERT_EQ(rgba[i * 4 + 3], 255);
    }
    // rgbOf565 takes colours rather than palette indices and doubles nothing: two pixels give six
    // bytes.
    std::vector<uint16_t> picture = {0xF800, 0x001F};
    EXPECT_EQ(replay::rgbOf565(picture.data(), picture.size()), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
}
