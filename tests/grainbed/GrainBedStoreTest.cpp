// The grain bed's store, bitmap and placement, and its misuse asserts.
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

// ---- store, bitmap and placement ----

TEST(GrainBedStore, ConstructAndFirstBegin) {
    // The constructor works out the sizes but allocates nothing; both pointers stay null until
    // begin().
    Orvane_GrainBed bed(55, 44, 256, 1, 32, false);
    EXPECT_EQ(P::w8(bed), 7);
    EXPECT_EQ(P::xMax(bed), 55 * 256 - 1);
    EXPECT_EQ(P::yMax(bed), 44 * 256 - 1);
    EXPECT_EQ(P::bitmap(bed), nullptr);
    EXPECT_EQ(P::grains(bed), nullptr);
    ASSERT_TRUE(bed.begin());
    // 55 columns round up to 7 bytes per row, and 7 * 44 rows make 308.
    EXPECT_EQ(P::bytes(bed), 308u);
    EXPECT_EQ(P::bitsSet(bed), 0u);
    for (grain_count_t i = 0; i < 256; i++) {
        const Grain& g = P::grains(bed)[i];
        EXPECT_TRUE(g.x == 0 && g.y == 0 && g.vx == 0 && g.vy == 0) << i;
    }
}

// A second begin() must neither allocate again nor reset anything, so both the addresses and the
// contents are compared.
TEST(GrainBedStore, SecondBeginKeepsEverything) {
    Orvane_GrainBed bed(55, 44, 256, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    board::rngSeed(3);
    bed.randomize();
    // Gives one grain a velocity other than zero, so that clearing the records would show in the
    // comparison.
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

// With no grains the record pointer stays null even after a successful begin(), and randomize and
// iterate have to cope with that.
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
    // Getting the first number after the seed shows that neither call drew from the generator.
    EXPECT_EQ(board::rngNext(), first);
    EXPECT_EQ(P::bitsSet(bed), 0u);
}

// The leftmost pixel is the highest bit of its byte, and each row starts on a new byte. Cell (9,
// 2) is in byte 2 * 7 + 9 / 8 = 15, and 9 % 8 = 1 gives the mask 0x80 >> 1 = 0x40.
TEST(GrainBedBits, LayoutTable) {
    struct Case {
        dimension_t x, y;
        size_t byte;
        uint8_t mask;
    };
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
        // Compares the whole bitmap, so a write to another byte fails too.
        EXPECT_EQ(bitmapCopy(bed), want);
        for (dimension_t y = 0; y < 44; y++)
            for (dimension_t x = 0; x < 55; x++) ASSERT_EQ(bed.getPixel(x, y), x == c.x && y == c.y) << x << "," << y;

        // Clearing touches that bit alone, also with its byte neighbours set.
        const dimension_t nx = static_cast<dimension_t>(c.x ^ 1);
        if (nx < 55) bed.setPixel(nx, c.y);
        bed.clearPixel(c.x, c.y);
        EXPECT_FALSE(bed.getPixel(c.x, c.y));
        if (nx < 55) {
            EXPECT_TRUE(bed.getPixel(nx, c.y));
        }
        EXPECT_EQ(P::bitsSet(bed), nx < 55 ? 1u : 0u);
    }
}

// clear() leaves the records as they were, so bitmap and grains disagree until the grains are
// placed again.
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

// A taken target makes setPosition return false and change nothing. A free one is marked and the
// grain is put at the cell's low corner, so column 20 gives x 5120, with its velocity kept. The
// old cell is not freed; a caller who wants it free has to clear it.
TEST(GrainBedPlacement, SetPositionOnTakenAndFreeCells) {
    Orvane_GrainBed bed(55, 44, 2, 1, 32, false);
    ASSERT_TRUE(bed.begin());
    Grain& g = P::grain(bed, 1);
    // Written directly, so the grain's own cell has to be marked by hand on the next line.
    g = Grain{3 * 256 + 17, 4 * 256 + 9, -40, 12};
    bed.setPixel(3, 4);
    bed.setPixel(10, 10);
    const auto before = bitmapCopy(bed);

    EXPECT_FALSE(bed.setPosition(1, 10, 10));
    EXPECT_EQ(bitmapCopy(bed), before);
    EXPECT_TRUE(g.x == 3 * 256 + 17 && g.y == 4 * 256 + 9 && g.vx == -40 && g.vy == 12);

    EXPECT_TRUE(bed.setPosition(1, 20, 30));
    EXPECT_EQ(g.x, 20 * 256);
    EXPECT_EQ(g.y, 30 * 256);
    EXPECT_EQ(g.vx, -40);
    EXPECT_EQ(g.vy, 12);
    EXPECT_TRUE(bed.getPixel(20, 30));
    EXPECT_TRUE(bed.getPixel(3, 4));  // the former cell stays marked
    // The old cell (3, 4), the obstacle at (10, 10) and the new cell (20, 30).
    EXPECT_EQ(P::bitsSet(bed), 3u);
}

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
        // Values no cell here can have, so an output that was not written shows.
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
    // Stops once all cells are taken; otherwise the retry loop below would never end.
    for (int i = 0; i < n && static_cast<int>(taken.size()) < w * h; i++) {
        for (;;) {
            // Two statements fix the order of the draws, which C++ leaves open for calls within
            // one argument list.
            const int x = draw(w);
            const int y = draw(h);
            // insert reports false for a taken cell, and the retry then draws both coordinates
            // again.
            if (taken.insert({x, y}).second) {
                out.push_back({x, y});
                break;
            }
        }
    }
    return out;
}

// Uses the bed's current count, which randomize may have lowered, and keeps the array order so
// that the draw order can be compared.
std::vector<Cell> cellsOf(const Orvane_GrainBed& bed) {
    std::vector<Cell> out;
    for (grain_count_t i = 0; i < P::count(bed); i++) {
        const Grain& g = P::grains(bed)[i];
        out.push_back({g.x / 256, g.y / 256});
    }
    return out;
}

// The 3x3 bed with 9 grains and the 1x1 bed with 1 fill up completely, so the last grains depend
// on the retries.
TEST(GrainBedPlacement, RandomizeDrawsXThenYAndPlacesDistinctCells) {
    const struct {
        dimension_t w, h;
        grain_count_t n;
    } cases[] = {{55, 44, 256}, {3, 3, 9}, {1, 1, 1}, {2, 5, 7}, {256, 1, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " n=" << c.n);
        Orvane_GrainBed bed(c.w, c.h, c.n, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        const auto want = modelPlacement(c.w, c.h, c.n, {}, 42);
        // The model has used up numbers from the shared generator, so the bed needs the same seed
        // again.
        board::rngSeed(42);
        bed.randomize();
        ASSERT_EQ(P::count(bed), c.n);
        EXPECT_EQ(cellsOf(bed), want);
        for (grain_count_t i = 0; i < c.n; i++) {
            // A placed grain sits at the low corner of its cell, not in the middle.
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
    // Gives the grains velocities to keep; straight after begin() they are all zero. Sorting is
    // off, so an index still means the same grain later on.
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

// Each block checks that randomize ends when no free cell is left and lowers the count to the
// grains it placed.
TEST(GrainBedPlacement, RandomizeOnAFullBedPlacesWhatFitsAndEnds) {
    // More grains than cells.
    {
        Orvane_GrainBed bed(2, 2, 6, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        const auto want = modelPlacement(2, 2, 6, {}, 4);
        board::rngSeed(4);
        bed.randomize();
        EXPECT_EQ(P::count(bed), 4);
        EXPECT_EQ(cellsOf(bed), want);
        EXPECT_EQ(P::invariantFault(bed), "");
        for (int s = 0; s < 50; s++) {
            // Sweeps ax from -15000 to 19300, pushing the grains both ways on a bed where no cell
            // is free to move into.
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
        // Nine cells less the two marked beforehand leave room for 7 grains. The bitmap still has
        // 9 bits, so the invariant, which wants a grain for each bit, is not checked here.
        EXPECT_EQ(P::count(bed), 7);
        EXPECT_EQ(cellsOf(bed), want);
        EXPECT_EQ(P::bitsSet(bed), 9u);
    }
    // A bed without cells.
    {
        // Zero width gives no cells at all, so the count has to drop to 0 without an endless
        // search.
        Orvane_GrainBed bed(0, 4, 3, 1, 32, false);
        ASSERT_TRUE(bed.begin());
        bed.randomize();
        EXPECT_EQ(P::count(bed), 0);
    }
}

// ---- misuse caught in debug builds ----

TEST(GrainBedDeathTest, OutOfRangeCellsAndIndexesAssert) {
#ifdef NDEBUG
    // Without asserts these calls would go ahead with cells and indexes outside the bed.
    GTEST_SKIP() << "asserts are compiled out";
#else
    // Makes each death test run the test program afresh for its child process instead of carrying
    // on from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Valid columns are 0 to 54, rows 0 to 43 and grains 0 to 3; the calls below mostly go just
    // one past an end.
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
