/*
 * Plays button scripts through the SDK fixture and records, frame by frame, the state counters,
 * the pressed and released edges and the direct left and right reads. Each test collects its
 * values first and compares them afterwards.
 */
#include "SdkFixture.h"

using Pokitto::Buttons;

TEST_F(SdkTest, HeldButtonCountsTo254ThenGoesOnFromTwoAndMarksRelease) {
    start("0 press b\n300 release b\n");
    std::vector<int> seen;
    for (int f = 0; f < 303; ++f) {
        nextFrame();
        seen.push_back(Buttons::states[BTN_B]);
    }
    // The count is 1 in the first held frame and 254 in frame 253. Frame 254 drops to 2, so frame
    // 299 reads 2 + 45 = 47. 255 is left free to mark the release frame, and 1 to mark a new
    // press.
    for (int f = 0; f < 254; ++f) ASSERT_EQ(seen[static_cast<size_t>(f)], f + 1) << "frame " << f;
    EXPECT_EQ(seen[254], 2);
    EXPECT_EQ(seen[299], 47);
    EXPECT_EQ(seen[300], 255);
    EXPECT_EQ(seen[301], 0);
    EXPECT_EQ(seen[302], 0);
}

TEST_F(SdkTest, PressedIsTrueOncePerPressAndAgainRightAfterRelease) {
    // Held again in the frame right after its release frame: a new press.
    start("1 press c\n5 release c\n6 press c\n8 release c\n10 press c\n");
    std::vector<int> pressedAt, releasedAt;
    for (int f = 0; f < 14; ++f) {
        nextFrame();
        if (Buttons::pressed(BTN_C)) pressedAt.push_back(f);
        if (Buttons::released(BTN_C)) releasedAt.push_back(f);
        // The state is read before this call, which does the frame's refresh.
        Pokitto::Core::update();
    }
    EXPECT_EQ(pressedAt, (std::vector<int>{1, 6, 10}));
    EXPECT_EQ(releasedAt, (std::vector<int>{5, 8}));
}

TEST_F(SdkTest, PinsFollowTheScriptInFileOrderAndOnlyLeftRightReadLive) {
    start("2 press left\n2 release left\n3 press right\n4 release right\n");
    std::vector<std::pair<bool, bool>> pins;
    for (int f = 0; f < 5; ++f) {
        nextFrame();
        pins.emplace_back(Buttons::leftBtn(), Buttons::rightBtn());
        Pokitto::Core::update();
    }
    // Frame 2 sees press then release of left, in file order.
    EXPECT_EQ(pins, (std::vector<std::pair<bool, bool>>{{0, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 0}}));
}
