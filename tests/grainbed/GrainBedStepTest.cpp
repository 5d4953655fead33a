// The grain bed's step: inputs, draws, speed limit, bounces and collisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "GrainBedHelpers.h"

namespace {

using namespace grainbed_test;

// ---- step: inputs, draws and speed limit ----

struct Scaled {
    uint8_t scale;
    int16_t ax, ay, az;
    int wantAx, wantAy, wantAz2;  // the offsets after scaling and the number of jitter values
};

// Pins how the inputs become a velocity. Each of ax and ay is multiplied by the scale and divided
// by 256, truncating toward zero; the size of az, scaled and divided by 2048, narrows the jitter
// from 11 values down to 3. With scale 1, ax 1000 gives 3 and az 64 gives a jitter offset of -5,
// so vx is 3 - 5 + draw(11). At az 8192 the offset is -1 with 3 values, and a larger az changes
// nothing more.
TEST(GrainBedStep, InputsScaleAndJitterTable) {
    const Scaled cases[] = {
        {1, 1000, 0, 64, -2, -5, 11},       {1, 0, 0, 0, -5, -5, 11},
        {1, 0, 0, 2047, -5, -5, 11},        {1, 0, 0, 2048, -4, -4, 9},
        {1, 0, 0, -4096, -3, -3, 7},        {1, 0, 0, 6144, -2, -2, 5},
        {1, 0, 0, 8192, -1, -1, 3},         {1, 0, 0, -8192, -1, -1, 3},
        {1, 0, 0, 32767, -1, -1, 3},        {1, 0, 0, -32768, -1, -1, 3},
        {2, -3, 0, 64, -5, -5, 11},         {2, 0, -3, 8192, -1, -1, 3},
        {2, -511, 511, 8192, -4, 2, 3},     {1, 255, -256, 8192, -1, -2, 3},
        {255, 200, 0, 32767, 198, -1, 3},   {0, 32767, -32768, 32767, -5, -5, 11},
        {1, -32768, 32767, 8192, -129, 126, 3},
    };
    for (const Scaled& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << int(c.scale) << " in " << c.ax << "," << c.ay << "," << c.az);
        // One grain in the middle of a 64x64 bed meets no edge and no other grain, so its velocity
        // and position show the inputs alone.
        Orvane_GrainBed bed(64, 64, 1, c.scale, 32, false);
        ASSERT_TRUE(bed.begin());
        for (uint32_t seed = 1; seed <= 16; seed++) {
            // The bed is reused for all seeds, so the cell marked by the previous step has to be
            // emptied first.
            bed.clear();
            place(bed, 0, 32 * 256 + 128, 32 * 256 + 128);
            // Velocity carries over from step to step; the expected values assume a grain at rest.
            P::grain(bed, 0).vx = P::grain(bed, 0).vy = 0;
            board::rngSeed(seed);
            const int wantVx = c.wantAx + draw(c.wantAz2);
            const int wantVy = c.wantAy + draw(c.wantAz2);
            // Seeding again lets iterate see the same numbers that the expected values were drawn
            // from.
            board::rngSeed(seed);
            bed.iterate(c.ax, c.ay, c.az);
            ASSERT_EQ(P::grain(bed, 0).vx, wantVx) << seed;
            ASSERT_EQ(P::grain(bed, 0).vy, wantVy) << seed;
            // The grain moves by its new velocity within the same step, not by the one it had
            // before.
            ASSERT_EQ(P::grain(bed, 0).x, 32 * 256 + 128 + wantVx);
            ASSERT_EQ(P::grain(bed, 0).y, 32 * 256 + 128 + wantVy);
        }
    }
}

// The draw order is part of the behaviour: another order would give different motion for the same
// seed. The grains are far apart, so no collision alters the velocities.
TEST(GrainBedStep, TwoDrawsPerGrainVxThenVyInArrayOrder) {
    Orvane_GrainBed bed(20, 20, 3, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    place(bed, 0, 5 * 256 + 100, 5 * 256 + 100);
    place(bed, 1, 10 * 256 + 100, 5 * 256 + 100);
    place(bed, 2, 15 * 256 + 100, 15 * 256 + 100);
    board::rngSeed(77);
    int want[6];
    for (int& w : want) w = -5 + draw(11);
    // The number that follows six draws. Meeting it again after iterate proves that the step drew
    // exactly six times.
    const int next = board::rngNext();
    board::rngSeed(77);
    bed.iterate(0, 0, 0);
    for (grain_count_t i = 0; i < 3; i++) {
        EXPECT_EQ(P::grains(bed)[i].vx, want[2 * i]) << i;
        EXPECT_EQ(P::grains(bed)[i].vy, want[2 * i + 1]) << i;
    }
    EXPECT_EQ(board::rngNext(), next);
}

// A velocity longer than 256 is scaled back to that length with its direction kept, and the parts
// are truncated toward zero. (300, 400) has length 500, so it becomes 300 * 256 / 500 = 153 and
// 400 * 256 / 500 = 204. (181, 181) has a squared length of 65522, under 65536, and stays; (182,
// 181) has 65885 and is cut. The squares of (-32768, -32768) add up to 2147483648, one more than a
// signed 32-bit value holds.
TEST(GrainBedStep, SpeedLimitTable) {
    const struct {
        int vx, vy, wantVx, wantVy;
    } cases[] = {
        {300, 400, 153, 204},        {256, 0, 256, 0},       {-999, 3, -255, 0},   {181, 181, 181, 181},
        {182, 181, 181, 180},        {0, -257, 0, -256},     {32767, 0, 256, 0},   {-32768, 1, -256, 0},
        {-32768, -32768, -181, -181}, {32767, 32767, 181, 181},
        // The quotients in double: single precision would round 128.99... up to 130 here.
        {168, 285, 129, 220},        {-224, 380, -129, 220}, {285, -168, 220, -129},
        // The root in single precision: a double root gives 129 and 254.
        {840, 1425, 130, 220},       {1694, 213, 253, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vx << "," << c.vy);
        Orvane_GrainBed bed(16, 16, 1, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        // From the middle of cell 8 even a full 256 units stays well inside the bed, so the
        // position must change by exactly the limited velocity.
        place(bed, 0, 8 * 256 + 128, 8 * 256 + 128);
        // The expected velocities are exact although the step still adds jitter, so steer has to
        // allow for it. Each steer here is followed directly by iterate(0, 0, 8192).
        steer(bed, {{c.vx, c.vy}});
        bed.iterate(0, 0, 8192);
        EXPECT_EQ(P::grain(bed, 0).vx, c.wantVx);
        EXPECT_EQ(P::grain(bed, 0).vy, c.wantVy);
        EXPECT_EQ(P::grain(bed, 0).x, 8 * 256 + 128 + c.wantVx);
        EXPECT_EQ(P::grain(bed, 0).y, 8 * 256 + 128 + c.wantVy);
    }
}

// ---- step: edges and collisions ----

TEST(GrainBedStep, EdgeBounceTable) {
    // The last position inside the bed, not the start of the last cell: 55 columns end at 14079,
    // still in column 54.
    constexpr position_t xMax = 55 * 256 - 1, yMax = 44 * 256 - 1;
    const struct {
        uint8_t elasticity;
        position_t at;  // along the axis; the far edge is given as an offset from it below
        bool farEdge;
        int v, wantAt, wantV;
    } cases[] = {
        {32, 100, false, -200, 0, 25},   {32, -79, true, 200, 0, -25}, {32, 0, false, -100, 0, 12},
        {32, 0, true, 256, 0, -32},      {32, 0, false, -7, 0, 0},     {32, 0, true, 7, 0, 0},
        {255, 0, false, -256, 0, 255},   {255, 0, true, 256, 0, -255}, {0, 10, false, -256, 0, 0},
        {32, 200, false, -200, 0, -200},  // lands on 0 exactly: no bounce
    };
    // The same table runs on both axes, so x and y have to bounce alike.
    for (int axis = 0; axis < 2; axis++) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " e=" << int(c.elasticity) << " at " << c.at << " v " << c.v);
            Orvane_GrainBed bed(55, 44, 1, 1, c.elasticity, false);
            ASSERT_TRUE(bed.begin());
            const position_t edge = c.farEdge ? (axis == 0 ? xMax : yMax) : 0;
            const position_t start = edge + c.at;
            // The middle of a cell on the axis that has no speed; it must come out unchanged.
            const position_t other = 20 * 256 + 128;
            if (axis == 0) place(bed, 0, start, other);
            else place(bed, 0, other, start);
            if (axis == 0) steer(bed, {{c.v, 0}});
            else steer(bed, {{0, c.v}});
            bed.iterate(0, 0, 8192);
            const Grain& g = P::grain(bed, 0);
            const position_t gotAt = axis == 0 ? g.x : g.y;
            EXPECT_EQ(gotAt, edge + c.wantAt);
            EXPECT_EQ(axis == 0 ? g.vx : g.vy, c.wantV);
            EXPECT_EQ(axis == 0 ? g.y : g.x, other);
            EXPECT_EQ(gotAt / 256, start / 256);  // an edge never takes a grain out of its column or row
            EXPECT_EQ(P::invariantFault(bed), "");
        }
    }
}

// Positions are in 256ths of a cell while the taken obstacles are whole cells, so x 712 lies in
// column 2.
struct Collision {
    const char* name;
    position_t x, y;
    int vx, vy;
    std::vector<Cell> taken;
    position_t wantX, wantY;
    int wantVx, wantVy;
};

// Runs one grain for one step and compares its record and the whole bitmap with the expected ones.
void runCollision(dimension_t w, dimension_t h, const Collision& c) {
    SCOPED_TRACE(c.name);
    Orvane_GrainBed bed(w, h, 1, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    // Obstacles are marks without a grain record, so the step cannot move them.
    for (const Cell& t : c.taken) bed.setPixel(static_cast<dimension_t>(t.x), static_cast<dimension_t>(t.y));
    place(bed, 0, c.x, c.y);
    steer(bed, {{c.vx, c.vy}});
    bed.iterate(0, 0, 8192);
    const Grain& g = P::grain(bed, 0);
    EXPECT_EQ(g.x, c.wantX);
    EXPECT_EQ(g.y, c.wantY);
    EXPECT_EQ(g.vx, c.wantVx);
    EXPECT_EQ(g.vy, c.wantVy);
    // The obstacles stay, the grain's old cell is freed and its new one marked.
    std::set<Cell> want(c.taken.begin(), c.taken.end());
    want.insert({c.wantX / 256, c.wantY / 256});
    std::set<Cell> got;
    // Scans every cell, so a mark left behind or set in the wrong place fails as well.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (bed.getPixel(static_cast<dimension_t>(x), static_cast<dimension_t>(y))) got.insert({x, y});
    EXPECT_EQ(got, want);
}

// When the target cell is taken on a diagonal, the grain keeps its faster axis if that cell is
// free, then tries the other, and otherwise stays with both speeds reversed; on a tie x goes
// first. From (712, 712) at (100, 80) the target (812, 792) is in cell (3, 3). If that is taken,
// the grain goes to (812, 712) and vy becomes -10; if (3, 2) is taken too, it goes to (712, 792)
// with vx -12. The edge clamp comes before the collision test, as the last case shows.
TEST(GrainBedStep, CollisionTable) {
    // Grain in cell (2, 2) of a 5x5 bed; elasticity 32 turns 100 into -12, 80 into -10, -20 into 2.
    const Collision cases[] = {
        {"sideways right blocked", 712, 600, 100, 10, {{3, 2}}, 712, 610, -12, 10},
        {"sideways left blocked", 520, 600, -20, 5, {{1, 2}}, 520, 605, 2, 5},
        {"falling onto a taken cell", 600, 712, 10, 100, {{2, 3}}, 610, 712, 10, -12},
        {"rising into a taken cell", 600, 520, 0, -100, {{2, 1}}, 600, 520, 0, 12},
        {"tie tries new column first", 712, 712, 100, 100, {{3, 3}}, 812, 712, 100, -12},
        {"tie, new column taken", 712, 712, 100, 100, {{3, 3}, {3, 2}}, 712, 812, -12, 100},
        {"tie, all taken", 712, 712, 100, 100, {{3, 3}, {3, 2}, {2, 3}}, 712, 712, -12, -12},
        {"mostly horizontal", 712, 712, 100, 80, {{3, 3}}, 812, 712, 100, -10},
        {"mostly horizontal, column taken", 712, 712, 100, 80, {{3, 3}, {3, 2}}, 712, 792, -12, 80},
        {"mostly vertical tries new row first", 712, 712, 80, 100, {{3, 3}}, 712, 812, -10, 100},
        {"mostly vertical, row taken", 712, 712, 80, 100, {{3, 3}, {2, 3}}, 792, 712, 80, -12},
        {"mostly vertical, all taken", 712, 712, 80, 100, {{3, 3}, {2, 3}, {3, 2}}, 712, 712, -10, -12},
        {"up-left, mostly horizontal", 520, 520, -100, -60, {{1, 1}}, 420, 520, -100, 7},
        {"diagonal into a free cell", 712, 712, 100, 100, {{3, 2}, {2, 3}}, 812, 812, 100, 100},
        {"within its own marked cell", 520, 520, 100, 100, {}, 620, 620, 100, 100},
        {"blocked at an edge clamp", 100, 712, -200, 100, {{0, 3}}, 0, 712, 25, -12},
    };
    for (const Collision& c : cases) runCollision(5, 5, c);
}

// Counting cells row by row, a step of one usually means sideways. One cell wide, (0, 1) to (0, 2)
// is such a step but vertical; two wide, (1, 0) to (0, 1) is diagonal. The step must still choose
// the right axis to bounce: the first two-wide case ends in cell (0, 0) with vy reversed, not back
// in its starting cell.
TEST(GrainBedStep, NarrowBedsKeepGrainsOffTakenCells) {
    // On beds 1 or 2 cells wide a one-cell change of cell number can be vertical or diagonal.
    const Collision oneWide[] = {
        {"falling, 1 wide", 100, 456, 0, 100, {{0, 2}}, 100, 456, 0, -12},
        {"rising, 1 wide", 100, 300, 0, -100, {{0, 0}}, 100, 300, 0, 12},
    };
    for (const Collision& c : oneWide) runCollision(1, 3, c);
    const Collision twoWide[] = {
        {"down-left diagonal, 2 wide", 356, 200, -150, 100, {{0, 1}, {1, 1}}, 206, 200, -150, -12},
        {"up-right diagonal, 2 wide", 200, 356, 100, -150, {{1, 0}}, 200, 206, -12, -150},
        {"falling, 2 wide", 300, 200, 0, 100, {{1, 1}}, 300, 200, 0, -12},
    };
    for (const Collision& c : twoWide) runCollision(2, 3, c);
}

TEST(GrainBedStep, GrainsMoveOneAfterAnother) {
    // Grain 0 leaves (3, 1) before grain 1 tests it; in the other order grain 1 still holds it.
    for (bool leaderFirst : {true, false}) {
        SCOPED_TRACE(leaderFirst);
        // Sorting is off, so the array order decides which grain moves first.
        Orvane_GrainBed bed(6, 3, 2, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        const grain_count_t leader = leaderFirst ? 0 : 1, follower = leaderFirst ? 1 : 0;
        place(bed, leader, 3 * 256 + 200, 256 + 100);
        place(bed, follower, 2 * 256 + 200, 256 + 100);
        steer(bed, {{100, 0}, {100, 0}});
        bed.iterate(0, 0, 8192);
        EXPECT_EQ(P::grain(bed, leader).x, 4 * 256 + 44);
        // If the leader has gone, 712 + 100 = 812 is 44 units into the free column 3. If not, the
        // follower stays at 712 and bounces with 100 * 32 / 256, truncated to 12.
        EXPECT_EQ(P::grain(bed, follower).x, leaderFirst ? 3 * 256 + 44 : 2 * 256 + 200);
        EXPECT_EQ(P::grain(bed, follower).vx, leaderFirst ? 100 : -12);
        EXPECT_EQ(P::invariantFault(bed), "");
    }
}

// Writing the record directly leaves the bitmap empty, and a move from 522 to 542 stays in cell 2.
// The step must mark the cell even though the grain did not change cells.
TEST(GrainBedStep, EveryGrainMarksItsCellEvenWhenItStays) {
    Orvane_GrainBed bed(8, 8, 1, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    P::grain(bed, 0) = Grain{2 * 256 + 10, 2 * 256 + 10, 0, 0};  // not marked
    steer(bed, {{20, 20}});
    bed.iterate(0, 0, 8192);
    EXPECT_TRUE(bed.getPixel(2, 2));
    EXPECT_EQ(P::bitsSet(bed), 1u);
}

}  // namespace
