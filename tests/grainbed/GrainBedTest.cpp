/*
 * Drives a grain bed, which keeps an array of moving grains beside a bitmap with one bit per
 * occupied cell, through its public calls and reads the private state back through a probe.
 * Positions are in 1/256 of a cell, so dividing by 256 gives the cell. Expected results are worked
 * out by seeding the board's random generator, replaying the draws the bed will make, and seeding
 * it again before the call under test. The tests go from storage and placement through single
 * steps with speed limit, edges and collisions to the direction sort and the debug assertions. A
 * bed needs begin() before its bitmap or grains can be touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "GrainBedProbe.h"
#include "Orvane_GrainBed.h"
#include "board.h"

namespace {

using P = GrainBedProbe;

// Whole-cell coordinates. The ordering lets std::set hold occupied cells, and the equality lets
// whole vectors of cells be compared in one expectation.
struct Cell {
    int x, y;
    bool operator<(const Cell& o) const { return std::tie(x, y) < std::tie(o.x, o.y); }
    bool operator==(const Cell& o) const = default;
};

// Copies the bytes by value so that a later call on the bed cannot change the snapshot. The bitmap
// pointer is null until begin() has run, so call this after it.
std::vector<uint8_t> bitmapCopy(const Orvane_GrainBed& b) {
    return {P::bitmap(b), P::bitmap(b) + P::bytes(b)};
}

// random(a) as the SDK defines it, drawn straight from the generator to predict the bed's draws.
int draw(int a) { return board::rngNext() % a; }

// Sets every grain's velocity so that, after the velocity update of iterate(0, 0, 8192) on a bed of
// scale >= 1 (an offset of -1 plus a draw of 0..2 per component), it equals want[i]. The stores wrap
// like the bed's, so any target comes out exactly. Leaves the generator seeded for that step.
void steer(Orvane_GrainBed& bed, const std::vector<std::pair<int, int>>& want, uint32_t seed = 7) {
    // The draws below must be taken in the order the step takes them, grain by grain and vx before
    // vy, or each grain would be corrected for another's jitter.
    board::rngSeed(seed);
    for (size_t i = 0; i < want.size(); i++) {
        Grain& g = P::grain(bed, static_cast<grain_count_t>(i));
        // Takes off in advance what the step will add. For a target of 300 and a draw of 2 this
        // stores 299, and the step then adds -1 + 2 to reach 300.
        g.vx = static_cast<velocity_t>(want[i].first + 1 - draw(3));
        g.vy = static_cast<velocity_t>(want[i].second + 1 - draw(3));
    }
    // Rewinds the generator, because the draws above have used up the very values the step has to
    // see.
    board::rngSeed(seed);
}

// Puts grain i at exact positions and marks its cell.
void place(Orvane_GrainBed& bed, grain_count_t i, position_t x, position_t y) {
    Grain& g = P::grain(bed, i);
    g.x = x;
    g.y = y;
    // Marks the new cell without clearing the one the grain had before, and leaves its velocity
    // alone. Tests that place the same grain repeatedly clear the bitmap first.
    bed.setPixel(static_cast<dimension_t>(x / 256), static_cast<dimension_t>(y / 256));
}

// ---- store, bitmap and placement ----

TEST(GrainBedStore, ConstructAndFirstBegin) {
    Orvane_GrainBed bed(55, 44, 256, 1, 32, false);
    EXPECT_EQ(P::w8(bed), 7);
    // The limit is the last position still inside the last column: 55 * 256 - 1 = 14079, and 14079
    // / 256 = 54.
    EXPECT_EQ(P::xMax(bed), 55 * 256 - 1);
    EXPECT_EQ(P::yMax(bed), 44 * 256 - 1);
    EXPECT_EQ(P::bitmap(bed), nullptr);
    EXPECT_EQ(P::grains(bed), nullptr);
    ASSERT_TRUE(bed.begin());
    // Rows are padded to whole bytes. 55 columns need 7 bytes, and 7 * 44 rows make 308.
    EXPECT_EQ(P::bytes(bed), 308u);
    EXPECT_EQ(P::bitsSet(bed), 0u);
    for (grain_count_t i = 0; i < 256; i++) {
        const Grain& g = P::grains(bed)[i];
        EXPECT_TRUE(g.x == 0 && g.y == 0 && g.vx == 0 && g.vy == 0) << i;
    }
}

TEST(GrainBedStore, SecondBeginKeepsEverything) {
    Orvane_GrainBed bed(55, 44, 256, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    board::rngSeed(3);
    bed.randomize();
    // A velocity that randomize() would not have written, so a second begin() that zeroed or
    // rebuilt the records would show in the comparison below.
    P::grain(bed, 5).vx = -77;
    const uint8_t* bits = P::bitmap(bed);
    const Grain* grains = P::grains(bed);
    const auto before = bitmapCopy(bed);
    std::vector<Grain> records(grains, grains + 256);

    ASSERT_TRUE(bed.begin());
    EXPECT_EQ(P::bitmap(bed), bits);
    EXPECT_EQ(P::grains(bed), grains);
    EXPECT_EQ(bitmapCopy(bed), before);
    EXPECT_EQ(0, memcmp(records.data(), P::grains(bed), sizeof(Grain) * 256));
}

TEST(GrainBedStore, NoGrainsAllocatesBitmapOnlyAndRandomizeDrawsNothing) {
    Orvane_GrainBed bed(55, 44, 0, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    EXPECT_NE(P::bitmap(bed), nullptr);
    EXPECT_EQ(P::grains(bed), nullptr);
    board::rngSeed(11);
    const int first = board::rngNext();
    board::rngSeed(11);
    bed.randomize();
    bed.iterate(100, 100, 64);
    // Getting the first value after seeding once more proves that neither randomize() nor
    // iterate() drew anything when there are no grains.
    EXPECT_EQ(board::rngNext(), first);
    EXPECT_EQ(P::bitsSet(bed), 0u);
}

TEST(GrainBedBits, LayoutTable) {
    struct Case {
        dimension_t x, y;
        size_t byte;
        uint8_t mask;
    };
    // The byte is y * 7 + x / 8 and the leftmost cell is the highest bit, so the mask is 0x80 >>
    // (x % 8). For (9, 2) that is byte 14 + 1 = 15 and mask 0x80 >> 1 = 0x40.
    const Case cases[] = {
        {9, 2, 15, 0x40}, {0, 0, 0, 0x80}, {7, 0, 0, 0x01}, {8, 0, 1, 0x80}, {54, 43, 43 * 7 + 6, 0x02}, {48, 1, 13, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Orvane_GrainBed bed(55, 44, 1, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        bed.setPixel(c.x, c.y);
        std::vector<uint8_t> want(308, 0);
        want[c.byte] = c.mask;
        EXPECT_EQ(bitmapCopy(bed), want);
        for (dimension_t y = 0; y < 44; y++)
            for (dimension_t x = 0; x < 55; x++) ASSERT_EQ(bed.getPixel(x, y), x == c.x && y == c.y) << x << "," << y;

        // Clearing touches that bit alone, also with its byte neighbours set.
        const dimension_t nx = static_cast<dimension_t>(c.x ^ 1);
        // Flipping the lowest bit of x gives a neighbour in the same byte, such as 8 for 9. For x
        // = 54 the neighbour would be 55, outside the bed, so that case runs without one.
        if (nx < 55) bed.setPixel(nx, c.y);
        bed.clearPixel(c.x, c.y);
        EXPECT_FALSE(bed.getPixel(c.x, c.y));
        if (nx < 55) {
            EXPECT_TRUE(bed.getPixel(nx, c.y));
        }
        EXPECT_EQ(P::bitsSet(bed), nx < 55 ? 1u : 0u);
    }
}

// After clear() the records still hold positions whose cells are no longer marked, so bitmap and
// grains disagree until the grains are placed again.
TEST(GrainBedBits, ClearEmptiesBitmapAndKeepsGrains) {
    Orvane_GrainBed bed(55, 44, 256, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    board::rngSeed(5);
    bed.randomize();
    std::vector<Grain> records(P::grains(bed), P::grains(bed) + 256);
    bed.clear();
    EXPECT_EQ(P::bitsSet(bed), 0u);
    EXPECT_EQ(0, memcmp(records.data(), P::grains(bed), sizeof(Grain) * 256));
}

TEST(GrainBedPlacement, SetPositionOnTakenAndFreeCells) {
    Orvane_GrainBed bed(55, 44, 2, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    Grain& g = P::grain(bed, 1);
    // The offsets 17 and 9 lie off the cell's corner, so a refused move that still rewrote the
    // position would be noticed even if it stayed in the same cell.
    g = Grain{3 * 256 + 17, 4 * 256 + 9, -40, 12};
    bed.setPixel(3, 4);
    bed.setPixel(10, 10);
    const auto before = bitmapCopy(bed);

    EXPECT_FALSE(bed.setPosition(1, 10, 10));
    EXPECT_EQ(bitmapCopy(bed), before);
    EXPECT_TRUE(g.x == 3 * 256 + 17 && g.y == 4 * 256 + 9 && g.vx == -40 && g.vy == 12);

    // An accepted move puts the grain on the corner of the target cell, dropping any fraction, and
    // keeps its velocity. Freeing the former cell is left to the caller, so three bits are set in
    // the end: (3, 4), (10, 10) and (20, 30).
    EXPECT_TRUE(bed.setPosition(1, 20, 30));
    EXPECT_EQ(g.x, 20 * 256);
    EXPECT_EQ(g.y, 30 * 256);
    EXPECT_EQ(g.vx, -40);
    EXPECT_EQ(g.vy, 12);
    EXPECT_TRUE(bed.getPixel(20, 30));
    EXPECT_TRUE(bed.getPixel(3, 4));  // the former cell stays marked
    EXPECT_EQ(P::bitsSet(bed), 3u);
}

// Fractions are cut off, not rounded: 511 is almost two cells but belongs to cell 1, and 255 still
// belongs to cell 0.
TEST(GrainBedPlacement, GetPositionTruncates) {
    const struct {
        position_t x, y;
        dimension_t cx, cy;
    } cases[] = {{511, 256, 1, 1}, {55 * 256 - 1, 44 * 256 - 1, 54, 43}, {255, 0, 0, 0}, {256, 255, 1, 0}, {0, 0, 0, 0}};
    Orvane_GrainBed bed(55, 44, 1, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    for (const auto& c : cases) {
        P::grain(bed, 0).x = c.x;
        P::grain(bed, 0).y = c.y;
        // 999 is outside the bed, so an output that was never written cannot pass as a result.
        dimension_t x = 999, y = 999;
        bed.getPosition(0, &x, &y);
        EXPECT_EQ(x, c.cx) << c.x;
        EXPECT_EQ(y, c.cy) << c.y;
    }
}

// Rejection sampling as the bed must do it: x then y per attempt, retried until the cell is free.
std::vector<Cell> modelPlacement(int w, int h, int n, std::set<Cell> taken, uint32_t seed) {
    board::rngSeed(seed);
    std::vector<Cell> out;
    // Stopping once the taken set covers the bed keeps the endless retry below from hanging. With
    // zero cells it also stops before the first draw, which would otherwise take a remainder by
    // zero.
    for (int i = 0; i < n && static_cast<int>(taken.size()) < w * h; i++) {
        for (;;) {
            const int x = draw(w);
            const int y = draw(h);
            // insert() reports false for a cell already in the set, and then both coordinates are
            // drawn afresh. Redrawing just one would shift the rest of the sequence.
            if (taken.insert({x, y}).second) {
                out.push_back({x, y});
                break;
            }
        }
    }
    return out;
}

// Lists the cells in array order, so comparing with the model checks which grain got which cell
// and not just the set of occupied cells. The length follows the bed's current count, which
// randomize() can lower.
std::vector<Cell> cellsOf(const Orvane_GrainBed& bed) {
    std::vector<Cell> out;
    for (grain_count_t i = 0; i < P::count(bed); i++) {
        const Grain& g = P::grains(bed)[i];
        out.push_back({g.x / 256, g.y / 256});
    }
    return out;
}

TEST(GrainBedPlacement, RandomizeDrawsXThenYAndPlacesDistinctCells) {
    const struct {
        dimension_t w, h;
        grain_count_t n;
    } cases[] = {{55, 44, 256}, {3, 3, 9}, {1, 1, 1}, {2, 5, 7}, {256, 1, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " n=" << c.n);
        // The 3x3 bed with 9 grains and the 1x1 bed fill up completely, so the last grains depend
        // on retrying. The 256-wide bed has column numbers up to 255.
        Orvane_GrainBed bed(c.w, c.h, c.n, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        const auto want = modelPlacement(c.w, c.h, c.n, {}, 42);
        board::rngSeed(42);
        bed.randomize();
        ASSERT_EQ(P::count(bed), c.n);
        EXPECT_EQ(cellsOf(bed), want);
        for (grain_count_t i = 0; i < c.n; i++) {
            EXPECT_EQ(P::grains(bed)[i].x % 256, 0);
            EXPECT_EQ(P::grains(bed)[i].y % 256, 0);
        }
        EXPECT_EQ(P::invariantFault(bed), "");
    }
}

TEST(GrainBedPlacement, ClearThenRandomizeKeepsVelocities) {
    Orvane_GrainBed bed(55, 44, 256, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    board::rngSeed(9);
    bed.randomize();
    // Thirty steps under a steady pull along y build up velocities that a reset to zero could not
    // match.
    for (int s = 0; s < 30; s++) bed.iterate(0, 3000, 64);
    std::vector<std::pair<int, int>> v;
    for (grain_count_t i = 0; i < 256; i++) v.emplace_back(P::grains(bed)[i].vx, P::grains(bed)[i].vy);

    bed.clear();
    bed.randomize();
    EXPECT_EQ(P::invariantFault(bed), "");
    for (grain_count_t i = 0; i < 256; i++) {
        EXPECT_EQ(P::grains(bed)[i].vx, v[i].first);
        EXPECT_EQ(P::grains(bed)[i].vy, v[i].second);
    }
}

TEST(GrainBedPlacement, RandomizeOnAFullBedPlacesWhatFitsAndEnds) {
    // More grains than cells.
    {
        Orvane_GrainBed bed(2, 2, 6, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        const auto want = modelPlacement(2, 2, 6, {}, 4);
        board::rngSeed(4);
        bed.randomize();
        // Grains that find no free cell are dropped from the count: six grains on four cells leave
        // four.
        EXPECT_EQ(P::count(bed), 4);
        EXPECT_EQ(cellsOf(bed), want);
        EXPECT_EQ(P::invariantFault(bed), "");
        for (int s = 0; s < 50; s++) {
            // The sideways input sweeps from -15000 to 19300 over the 50 steps, so the full bed is
            // pushed both ways while no grain has a free cell to move to.
            bed.iterate(static_cast<int16_t>(s * 700 - 15000), 3000, 0);
            ASSERT_EQ(P::invariantFault(bed), "") << s;
        }
    }
    // Cells already marked by a placement without clear(): the remaining free cells fill up.
    {
        Orvane_GrainBed bed(3, 3, 9, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        bed.setPixel(0, 0);
        bed.setPixel(2, 1);
        const auto want = modelPlacement(3, 3, 9, {{0, 0}, {2, 1}}, 8);
        board::rngSeed(8);
        bed.randomize();
        // Two of the nine cells are marked beforehand, which leaves room for seven grains.
        EXPECT_EQ(P::count(bed), 7);
        EXPECT_EQ(cellsOf(bed), want);
        EXPECT_EQ(P::bitsSet(bed), 9u);
    }
    // A bed without cells.
    {
        Orvane_GrainBed bed(0, 4, 3, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        bed.randomize();
        EXPECT_EQ(P::count(bed), 0);
    }
}

// ---- step: inputs, draws and speed limit ----

struct Scaled {
    uint8_t scale;
    int16_t ax, ay, az;
    int wantAx, wantAy, wantAz2;  // the offsets after scaling and the number of jitter values
};

TEST(GrainBedStep, InputsScaleAndJitterTable) {
    // Inputs are multiplied by the scale and divided by 256, truncating towards zero: -511 * 2 /
    // 256 = -3. The size of az, scaled and divided by 2048, sets the spread: 0 gives 5, 1 gives 4,
    // and 4 or more gives 1. The offset subtracts the spread and the jitter takes 2 * spread + 1
    // values, so it is centred on zero. With ax = 1000 and spread 5 the offset is 3 - 5 = -2.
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
        Orvane_GrainBed bed(64, 64, 1, c.scale, 32, false);
        ASSERT_TRUE(bed.begin());
        for (uint32_t seed = 1; seed <= 16; seed++) {
            bed.clear();
            place(bed, 0, 32 * 256 + 128, 32 * 256 + 128);
            // From rest the new velocity is just offset plus draw. The fastest case, about -129 by
            // 128, stays below the limit of 256, so limiting cannot blur the result.
            P::grain(bed, 0).vx = P::grain(bed, 0).vy = 0;
            board::rngSeed(seed);
            // vx and vy are drawn in separate statements because C++ does not fix the order of
            // evaluation of arguments or operands, and the bed draws vx first.
            const int wantVx = c.wantAx + draw(c.wantAz2);
            const int wantVy = c.wantAy + draw(c.wantAz2);
            board::rngSeed(seed);
            bed.iterate(c.ax, c.ay, c.az);
            ASSERT_EQ(P::grain(bed, 0).vx, wantVx) << seed;
            ASSERT_EQ(P::grain(bed, 0).vy, wantVy) << seed;
            ASSERT_EQ(P::grain(bed, 0).x, 32 * 256 + 128 + wantVx);
            ASSERT_EQ(P::grain(bed, 0).y, 32 * 256 + 128 + wantVy);
        }
    }
}

TEST(GrainBedStep, TwoDrawsPerGrainVxThenVyInArrayOrder) {
    Orvane_GrainBed bed(20, 20, 3, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    place(bed, 0, 5 * 256 + 100, 5 * 256 + 100);
    place(bed, 1, 10 * 256 + 100, 5 * 256 + 100);
    place(bed, 2, 15 * 256 + 100, 15 * 256 + 100);
    board::rngSeed(77);
    int want[6];
    for (int& w : want) w = -5 + draw(11);
    // The seventh value of the sequence. Meeting it again after the step shows that three grains
    // used exactly six draws.
    const int next = board::rngNext();
    board::rngSeed(77);
    bed.iterate(0, 0, 0);
    for (grain_count_t i = 0; i < 3; i++) {
        EXPECT_EQ(P::grains(bed)[i].vx, want[2 * i]) << i;
        EXPECT_EQ(P::grains(bed)[i].vy, want[2 * i + 1]) << i;
    }
    EXPECT_EQ(board::rngNext(), next);
}

// A velocity longer than 256, one cell per step, is shortened to that length with each component
// truncated. (300, 400) has length 500, so 300 / 500 * 256 = 153.6 becomes 153 and 204.8 becomes
// 204. (181, 181) has the squared length 65522, under 65536, and passes unchanged, while (182,
// 181) has 65885 and is cut.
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
        place(bed, 0, 8 * 256 + 128, 8 * 256 + 128);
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
    // A grain that would pass an edge is set on the edge and its velocity becomes -v * elasticity
    // / 256, truncated towards zero. Starting at 100 with -200 it would reach -100, so it stops at
    // 0 with 200 * 32 / 256 = 25. A speed of 7 gives 0.875 and comes to rest.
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
    for (int axis = 0; axis < 2; axis++) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " e=" << int(c.elasticity) << " at " << c.at << " v " << c.v);
            Orvane_GrainBed bed(55, 44, 1, 1, c.elasticity, false);
            ASSERT_TRUE(bed.begin());
            const position_t edge = c.farEdge ? (axis == 0 ? xMax : yMax) : 0;
            const position_t start = edge + c.at;
            // The middle of cell 20 on the other axis, away from both edges, so the bounce under
            // test is the sole one.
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

// One step of a single grain: start and wanted end in 1/256 cells, and the velocity as it stands
// after the step's own update. The obstacles in taken are whole cells.
struct Collision {
    const char* name;
    position_t x, y;
    int vx, vy;
    std::vector<Cell> taken;
    position_t wantX, wantY;
    int wantVx, wantVy;
};

void runCollision(dimension_t w, dimension_t h, const Collision& c) {
    SCOPED_TRACE(c.name);
    Orvane_GrainBed bed(w, h, 1, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    // Obstacles are bare bits with no grain behind them, so nothing in the step can move them.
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
    // Just the grain's final cell joins the obstacles here. If the step left the old cell marked,
    // it would turn up as an extra entry in the set read back from the bed.
    want.insert({c.wantX / 256, c.wantY / 256});
    std::set<Cell> got;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (bed.getPixel(static_cast<dimension_t>(x), static_cast<dimension_t>(y))) got.insert({x, y});
    EXPECT_EQ(got, want);
}

// A blocked straight move bounces the one component that changes cell and keeps the other. A
// blocked diagonal tries the larger component alone, then the smaller, and stays put with both
// bounced if neither fits. In "mostly horizontal" x goes from 712 to 812, column 3, while y stays
// at 712 and vy turns from 80 into -10. In the clamp case the edge has already handled x, so the
// rest counts as a vertical move.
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

// With cells numbered y * width + x, falling from (0, 1) to (0, 2) on a bed 1 wide goes from 1 to
// 2, and moving from (1, 0) to (0, 1) on a bed 2 wide does the same. A collision test that took a
// difference of 1 for a sideways move would bounce the wrong component.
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
        Orvane_GrainBed bed(6, 3, 2, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        const grain_count_t leader = leaderFirst ? 0 : 1, follower = leaderFirst ? 1 : 0;
        place(bed, leader, 3 * 256 + 200, 256 + 100);
        place(bed, follower, 2 * 256 + 200, 256 + 100);
        steer(bed, {{100, 0}, {100, 0}});
        bed.iterate(0, 0, 8192);
        EXPECT_EQ(P::grain(bed, leader).x, 4 * 256 + 44);
        // With the leader first, the follower goes from 2 * 256 + 200 to 3 * 256 + 44, into the
        // cell just left. Otherwise it keeps its place and its speed of 100 turns into -12.
        EXPECT_EQ(P::grain(bed, follower).x, leaderFirst ? 3 * 256 + 44 : 2 * 256 + 200);
        EXPECT_EQ(P::grain(bed, follower).vx, leaderFirst ? 100 : -12);
        EXPECT_EQ(P::invariantFault(bed), "");
    }
}

TEST(GrainBedStep, EveryGrainMarksItsCellEvenWhenItStays) {
    Orvane_GrainBed bed(8, 8, 1, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    P::grain(bed, 0) = Grain{2 * 256 + 10, 2 * 256 + 10, 0, 0};  // not marked
    steer(bed, {{20, 20}});
    bed.iterate(0, 0, 8192);
    // The grain moves from offset 10 to 30 within cell (2, 2), so the bit gets set only if the
    // step marks the cell without first checking that it changed.
    EXPECT_TRUE(bed.getPixel(2, 2));
    EXPECT_EQ(P::bitsSet(bed), 1u);
}

// ---- direction sort ----

TEST(GrainBedSort, SectorBoundaries) {
    // Sectors are 45 degrees wide and centred on the axes and diagonals, so the borders lie at
    // 22.5 degrees and its odd multiples. (100, 41) is at about 22.3 degrees and falls in sector
    // 0, (100, 42) at about 22.8 in sector 1. Directions just below 180 degrees on either side
    // both belong to sector 4.
    const struct {
        int16_t ax, ay;
        int q;
    } cases[] = {
        {100, 0, 0},   {0, 0, 0},      {100, 41, 0},   {100, 42, 1},   {42, 100, 1},   {41, 100, 2},
        {0, 100, 2},   {-100, 100, 3}, {-100, 0, 4},   {-100, -1, 4},  {-100, -41, 4}, {-100, -42, 5},
        {-100, -100, 5}, {0, -100, 6}, {100, -100, 7}, {100, -41, 0},  {100, -42, 7},  {-32768, 0, 4},
        {32767, 32767, 1}, {-1, 0, 4}, {0, -1, 6},
        // Just past each sector boundary, where the single-precision pi still gives the lower sector.
        {8119, 3363, 0},   {2378, 5741, 1},  {-985, 2378, 2},  {-3363, 1393, 3},
        {8119, -3363, 0},  {2378, -5741, 7}, {-985, -2378, 6}, {-3363, -1393, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(P::sector(c.ax, c.ay), c.q) << c.ax << "," << c.ay;
}

// Through iterate: five grains far apart whose order differs under every comparator; after the step each
// is still within a cell of where it started, so the array order shows which comparator sorted it.
TEST(GrainBedSort, IterateSortsAlongTheAcceleration) {
    const std::array<Cell, 5> start = {{{10, 30}, {20, 10}, {30, 40}, {40, 20}, {50, 50}}};
    using Key = std::function<int(const Cell&)>;  // larger key sorts first
    // Indexed by sector, each key measures how far a cell lies along that sector's direction.
    // Grains furthest along the pull come first, so they can leave their cells before those behind
    // them test for room.
    const Key keys[8] = {
        [](const Cell& c) { return c.x; },        [](const Cell& c) { return c.x + c.y; },
        [](const Cell& c) { return c.y; },        [](const Cell& c) { return c.y - c.x; },
        [](const Cell& c) { return -c.x; },       [](const Cell& c) { return -(c.x + c.y); },
        [](const Cell& c) { return -c.y; },       [](const Cell& c) { return c.x - c.y; },
    };
    const struct {
        int ax, ay, q;  // after scaling and offset
    } cases[] = {
        {100, 0, 0},  {0, 0, 0},      {100, 100, 1},   {0, 100, 2},  {-100, 100, 3}, {-100, 0, 4},  {-100, -1, 4},
        {-100, -100, 5}, {0, -100, 6}, {100, -100, 7}, {100, 41, 0}, {100, 42, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay);
        // Scale 128 halves the inputs and az 8192 makes the offset -1, so an input of 2 (a + 1) gives a.
        Orvane_GrainBed bed(64, 64, 5, 128, 32, true);
        ASSERT_TRUE(bed.begin());
        for (grain_count_t i = 0; i < 5; i++) place(bed, i, start[i].x * 256 + 128, start[i].y * 256 + 128);
        board::rngSeed(21);
        // For a wanted value of 100 the input is 202, which scales to 202 * 128 / 256 = 101 and
        // becomes 100 after the offset of -1.
        bed.iterate(static_cast<int16_t>(2 * (c.ax + 1)), static_cast<int16_t>(2 * (c.ay + 1)), 8192);

        std::vector<int> want = {0, 1, 2, 3, 4};
        // The five keys differ within each sector, so there is a single correct order and
        // std::sort's freedom with equal elements does not matter.
        std::sort(want.begin(), want.end(), [&](int a, int b) {
            return keys[c.q](start[static_cast<size_t>(a)]) > keys[c.q](start[static_cast<size_t>(b)]);
        });
        std::vector<int> got;
        for (grain_count_t i = 0; i < 5; i++) {
            dimension_t x, y;
            bed.getPosition(i, &x, &y);
            // A step moves a grain by at most one cell and the starting cells are at least ten
            // apart, so the match below is unique. A grain that matches nothing stays -1 and fails
            // the comparison.
            int found = -1;
            for (size_t k = 0; k < 5; k++)
                if (abs(start[k].x - x) <= 1 && abs(start[k].y - y) <= 1) found = static_cast<int>(k);
            got.push_back(found);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(P::invariantFault(bed), "");
    }
}

// The comparators as the step orders by them, on whole grain records.
const Grain& rec(const void* p) { return *static_cast<const Grain*>(p); }
// Indexed by sector like the keys above; a negative result puts a first. Entry 3, for example,
// gives a negative value when a has the larger y - x. The positions used here are below 55 * 256,
// so the subtractions cannot overflow an int.
int (*const kCompare[8])(const void*, const void*) = {
    [](const void* a, const void* b) { return rec(b).x - rec(a).x; },
    [](const void* a, const void* b) { return (rec(b).x + rec(b).y) - (rec(a).x + rec(a).y); },
    [](const void* a, const void* b) { return rec(b).y - rec(a).y; },
    [](const void* a, const void* b) { return (rec(a).x - rec(a).y) - (rec(b).x - rec(b).y); },
    [](const void* a, const void* b) { return rec(a).x - rec(b).x; },
    [](const void* a, const void* b) { return (rec(a).x + rec(a).y) - (rec(b).x + rec(b).y); },
    [](const void* a, const void* b) { return rec(a).y - rec(b).y; },
    [](const void* a, const void* b) { return (rec(b).x - rec(b).y) - (rec(a).x - rec(a).y); },
};

// Two sorts that, unlike the host's qsort, do not keep equal keys in their order, so a key record that
// carried the wrong grain or a comparator that broke ties would show. Both see elements only as blocks
// of `size` bytes, as qsort does.
void swapBlocks(char* a, char* b, size_t size) {
    for (size_t i = 0; i < size; i++) std::swap(a[i], b[i]);
}
// Builds a heap with the largest element on top, then repeatedly swaps the top to the end of the
// shrinking range and repairs the rest. These long-distance swaps are what scatter equal keys.
void heapSort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*)) {
    char* const a = static_cast<char*>(base);
    auto at = [&](size_t i) { return a + i * size; };
    auto sift = [&](size_t i, size_t end) {
        // c is set in the condition, so the loop ends when i has no child inside the range.
        // Otherwise the larger child is chosen and the descent goes on from its place.
        for (size_t c; (c = 2 * i + 1) < end; i = c) {
            if (c + 1 < end && cmp(at(c), at(c + 1)) < 0) c++;
            if (cmp(at(i), at(c)) >= 0) return;
            swapBlocks(at(i), at(c), size);
        }
    };
    // The test comes before the decrement, so the unsigned index runs from n / 2 - 1 down to 0 and
    // the loop body is skipped when n / 2 is 0.
    for (size_t i = n / 2; i-- > 0;) sift(i, n);
    for (size_t end = n; end > 1; end--) {
        swapBlocks(at(0), at(end - 1), size);
        sift(0, end - 1);
    }
}
void quickSort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*)) {
    if (n < 2) return;
    char* const a = static_cast<char*>(base);
    auto at = [&](size_t i) { return a + i * size; };
    swapBlocks(at(n / 2), at(n - 1), size);  // the middle as pivot, parked at the end
    size_t store = 0;
    // Everything before store compares less than or equal to the pivot. When store equals i the
    // block is swapped with itself, which changes nothing.
    for (size_t i = 0; i + 1 < n; i++)
        if (cmp(at(i), at(n - 1)) <= 0) swapBlocks(at(i), at(store++), size);
    swapBlocks(at(store), at(n - 1), size);
    // The pivot is already in its final place and is left out of both halves, so each call shrinks
    // and the recursion ends even if the keys are all equal. Equal keys go to the left half, so
    // many ties make it deeper, at most n levels.
    quickSort(a, store, size, cmp);
    quickSort(at(store + 1), n - store - 1, size, cmp);
}

// The sort hands qsort keys in place of the grains; the grains must end in the order that sorting the
// grains themselves with the same sort leaves them, equal keys included. Positions come from a few
// values so that most keys tie; each grain's velocity tells it apart.
TEST(GrainBedSort, KeysLeaveTheGrainsAsSortingTheGrainsWould) {
    const GrainBedProbe::Sorter sorters[] = {qsort, heapSort, quickSort};
    const position_t values[] = {0, 1, 255, 256, 257, 512, 5 * 256 + 17, 54 * 256 + 255};
    std::mt19937 rng(5);
    for (const auto sorter : sorters)
        for (const grain_count_t n : std::initializer_list<grain_count_t>{2, 3, 6, 7, 8, 40, 41, 300, 4000})
            for (int8_t q = 0; q < 8; q++) {
                SCOPED_TRACE(testing::Message() << "n " << n << " q " << int(q));
                std::vector<Grain> grains(n);
                // The index goes into vx and its negative into vy, giving each record an identity
                // that the comparators never read. Tied grains can then be told apart, and a
                // mismatch names the exact place.
                for (grain_count_t i = 0; i < n; i++)
                    grains[i] = Grain{values[rng() % 8], values[rng() % 8], static_cast<velocity_t>(i),
                                      static_cast<velocity_t>(-i)};
                std::vector<Grain> want = grains;
                // The same sorter runs on equal input both times. It acts on comparison results
                // alone, so if the keys compare as the grains do, even ties must end in the same
                // places.
                sorter(want.data(), n, sizeof(Grain), kCompare[q]);
                GrainBedProbe::sortAlong(grains.data(), n, q, sorter);
                for (grain_count_t i = 0; i < n; i++)
                    ASSERT_EQ(grains[i].vx, want[i].vx) << "place " << i;
            }
}

// ---- misuse caught in debug builds ----

TEST(GrainBedDeathTest, OutOfRangeCellsAndIndexesAssert) {
#ifdef NDEBUG
    GTEST_SKIP() << "asserts are compiled out";
#else
    // In this style each death check runs the test binary anew in a child process instead of just
    // forking, which stays reliable if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Valid columns are 0 to 54, rows 0 to 43 and grain indexes 0 to 3, so most checks below use
    // the first value past a limit: 55, 44 or 4.
    Orvane_GrainBed bed(55, 44, 4, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    EXPECT_DEATH(bed.setPixel(55, 0), "");
    EXPECT_DEATH(bed.clearPixel(0, 44), "");
    EXPECT_DEATH((void)bed.getPixel(56, 43), "");
    EXPECT_DEATH((void)bed.setPosition(4, 1, 1), "");
    dimension_t x, y;
    EXPECT_DEATH(bed.getPosition(4, &x, &y), "");
    EXPECT_DEATH((void)bed.setPosition(0, 55, 0), "");
#endif
}

}  // namespace
