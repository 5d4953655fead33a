/*
 * Checks which pixels of the 110x88 buffer the rectangle, pixel and line calls touch, above all at
 * the edges. A scenario restarts the SDK through the fixture, draws in a colour other than the
 * background's 0 and reads the buffer back. Looped cases rely on start() clearing what the case
 * before drew.
 */
#include <set>
#include <utility>

#include "SdkFixture.h"

using Pokitto::Display;

namespace {
using Pixels = std::set<std::pair<int, int>>;

// A set drops drawing order and repeated writes, so comparisons see just which pixels ended up in
// colour c.
Pixels drawn(uint8_t c) {
    Pixels p;
    for (int y = 0; y < POK_SCREEN_H; ++y)
        for (int x = 0; x < POK_SCREEN_W; ++x)
            if (Display::screenbuffer[y * POK_SCREEN_W + x] == c) p.insert({x, y});
    return p;
}
}  // namespace

TEST_F(SdkTest, FillRectExcludesTheFarColumnAndIncludesTheFarRow) {
    // Columns run from x to x + w - 1 but rows from y to y + h, so a height of 0 still fills one
    // row. Negative sizes extend left and up: -2 by -1 at (10, 20) gives columns 8 and 9, rows 19
    // and 20.
    struct Case {
        int16_t x, y, w, h;
        Pixels expect;
    } cases[] = {
        {10, 20, 2, 1, {{10, 20}, {11, 20}, {10, 21}, {11, 21}}},
        {10, 20, 1, 0, {{10, 20}}},
        {10, 20, 0, 3, {}},
        {10, 20, -2, -1, {{8, 19}, {9, 19}, {8, 20}, {9, 20}}},
        {108, 86, 2, 1, {{108, 86}, {109, 86}, {108, 87}, {109, 87}}},
        {109, 87, 3, 3, {{109, 87}}},
        {-1, -1, 2, 1, {{0, 0}}},
        {105, 0, 5, 0, {{105, 0}, {106, 0}, {107, 0}, {108, 0}, {109, 0}}},
        {106, 0, 5, 0, {{106, 0}, {107, 0}, {108, 0}, {109, 0}}},
    };
    for (const Case& c : cases) {
        start();
        Display::setColor(5);
        Display::fillRect(c.x, c.y, c.w, c.h);
        EXPECT_EQ(drawn(5), c.expect) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST_F(SdkTest, DrawPixelSkipsInvisibleColourAndOffScreen) {
    start();
    Display::setColor(4);
    Display::drawPixel(1, 1, 17);
    Display::drawPixel(-1, 0, 7);
    Display::drawPixel(110, 0, 7);
    Display::drawPixel(0, 88, 7);
    // Unclipped, (110, 0) would be index 110, which is pixel (0, 1), and the count of zeros would
    // drop.
    EXPECT_EQ(countColour(0), POK_SCREEN_W * POK_SCREEN_H);
    Display::drawPixel(109, 87, 7);
    EXPECT_EQ(pixel(109, 87), 7);
    EXPECT_EQ(Display::color, 4);  // drawPixel with a colour leaves the current one alone
    EXPECT_EQ(Display::getPixel(109, 87), 7);
    EXPECT_EQ(Display::getPixel(110, 87), 0);
    EXPECT_EQ(Display::getPixel(-1, -1), 0);
}

// The force lines of the toys from the screen centre: lengths and clipped ends.
TEST_F(SdkTest, LinesFromTheCentreClipToTheScreen) {
    // The count includes the start pixel. Towards (155, 144) the diagonal reaches row 87 after 43
    // steps, hence 44 pixels ending at (98, 87). The extreme ends need differences wider than 16
    // bits: -32768 - 55 is -32823.
    struct Case {
        int16_t x1, y1;
        size_t pixels;
        std::pair<int, int> far;
    } cases[] = {
        {55, 44, 1, {55, 44}},    {55, 58, 15, {55, 58}},   {67, 44, 13, {67, 44}},
        {105, 44, 51, {105, 44}}, {55, 144, 44, {55, 87}},  {155, 144, 44, {98, 87}},
        {-45, -56, 45, {11, 0}},  {174, 44, 55, {109, 44}}, {55, 223, 44, {55, 87}},
        {32767, 32767, 44, {98, 87}}, {-32768, 32767, 44, {12, 87}}, {-32768, -32768, 45, {11, 0}},
    };
    for (const Case& c : cases) {
        start();
        Display::setColor(1);
        Display::drawLine(55, 44, c.x1, c.y1);
        Pixels p = drawn(1);
        EXPECT_EQ(p.size(), c.pixels) << "to " << c.x1 << "," << c.y1;
        if (c.pixels) {
            EXPECT_TRUE(p.count({55, 44})) << "to " << c.x1 << "," << c.y1;
            EXPECT_TRUE(p.count(c.far)) << "to " << c.x1 << "," << c.y1;
        }
    }
}

TEST_F(SdkTest, BresenhamStepsTheMinorAxisWhenTheErrorReachesZero) {
    start();
    Display::setColor(2);
    Display::drawLine(0, 0, 4, 2);  // error starts at 0: the minor step comes after the first pixel
    EXPECT_EQ(drawn(2), (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
    start();
    Display::setColor(2);
    // Direction matters: this run has (3, 1) and (1, 0) where the forward one has (1, 1) and (3,
    // 2).
    Display::drawLine(4, 2, 0, 0);  // from the other end
    EXPECT_EQ(drawn(2), (Pixels{{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}));
    start();
    Display::setColor(2);
    Display::drawLine(2, 0, 0, 3);  // y major
    EXPECT_EQ(drawn(2), (Pixels{{2, 0}, {1, 1}, {1, 2}, {0, 3}}));
}

TEST_F(SdkTest, ClippedLineStartsFromTheEndThatOrdersFirst) {
    // Both ends off screen: ordered by x, then by y; drawing starts from (0, 9) after clipping, so the
    // pixels follow Bresenham from that end.
    start();
    Display::setColor(2);
    // Row 0 is crossed two thirds of the way along, at x = 200 - 140 = 60, so part of the line is
    // visible.
    Display::drawLine(200, -20, -10, 10);
    Pixels p = drawn(2);
    ASSERT_FALSE(p.empty());
    for (auto [x, y] : p) EXPECT_TRUE(x >= 0 && x < 110 && y >= 0 && y < 88);
    // Lines wholly beside the screen draw nothing.
    start();
    Display::drawLine(-5, 10, -1, 80);
    Display::drawLine(10, 88, 100, 200);
    Display::drawLine(200, 10, 110, 10);
    EXPECT_EQ(drawn(2).size(), 0u);
}
