/*
 * Checks the SDK's main loop on the fixture's clock: frame timing, refresh, seeding and the start
 * palette. nextFrame gives a frame's start time, and the first Core::update after it does the
 * refresh, which adds a picture to frames.
 */
#include <cstdlib>

#include "board.h"

#include "SdkFixture.h"

using Pokitto::Core;
using Pokitto::Display;

TEST_F(SdkTest, FirstFrameStartsAtOnceAndFramesStartMoreThan16msApart) {
    start();
    uint32_t t0 = nextFrame();
    EXPECT_EQ(t0, 0u);
    EXPECT_FALSE(Core::update());  // the refresh
    EXPECT_EQ(frames.size(), 1u);
    uint32_t t1 = nextFrame();
    EXPECT_EQ(t1 - t0, 17u);
    Core::update();
    EXPECT_EQ(nextFrame() - t1, 17u);
}

TEST_F(SdkTest, RefreshShowsTheFrameThenClearsTheBuffer) {
    start();
    nextFrame();
    Display::drawPixel(3, 4, 9);
    EXPECT_FALSE(Core::update());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][4 * POK_SCREEN_W + 3], 9);
    // The captured picture keeps its 9 while the whole drawing buffer is 0 again, so the picture
    // has to be taken before the clearing.
    EXPECT_EQ(countColour(0), POK_SCREEN_W * POK_SCREEN_H);
    // Only the first call after a frame refreshes.
    EXPECT_FALSE(Core::update());
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(SdkTest, OverrunningFrameIsFollowedAtOnceByTheNext) {
    start();
    nextFrame();
    for (int i = 0; i < 40; ++i) board::idle();  // 40 ms of work
    Core::update();          // refresh
    EXPECT_TRUE(Core::update());  // already due: no wait
}

TEST_F(SdkTest, RandomIsRandModuloAsTheSdkDefines) {
    // The expected draws are taken before start, which seeds again with 77 and so repeats the
    // sequence. A rand call between that seeding and the first random would shift every value.
    std::srand(77);
    std::vector<int> r(400);
    for (int& v : r) v = std::rand();
    start("", 77);  // Core::begin() seeds with 77
    // Each pass uses up two draws, one per random call; the second form yields -10 to 9.
    for (size_t i = 0; i < r.size(); i += 2) {
        ASSERT_EQ(random(11), r[i] % 11);
        ASSERT_EQ(random(-10, 10), -10 + r[i + 1] % 20);
    }
}

TEST_F(SdkTest, BeginLoadsPaletteCgaAsRgb565) {
    start();
    struct Case {
        int index;
        uint16_t rgb565;
    } cases[] = {{0, 0x0000}, {1, 0xFFFF}, {3, 0x07FF}, {7, 0xF800}, {8, (7 << 11) | (15 << 5) | 7},
                 {12, (15 << 11) | (15 << 5) | 0}, {15, 15 << 11}};
    for (const Case& c : cases) EXPECT_EQ(Display::palette[c.index], c.rgb565) << "index " << c.index;
}
