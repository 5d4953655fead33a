// The grain bed's direction sort.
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

// ---- direction sort ----

TEST(GrainBedSort, SectorBoundaries) {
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
        bed.iterate(static_cast<int16_t>(2 * (c.ax + 1)), static_cast<int16_t>(2 * (c.ay + 1)), 8192);

        std::vector<int> want = {0, 1, 2, 3, 4};
        std::sort(want.begin(), want.end(), [&](int a, int b) {
            return keys[c.q](start[static_cast<size_t>(a)]) > keys[c.q](start[static_cast<size_t>(b)]);
        });
        std::vector<int> got;
        for (grain_count_t i = 0; i < 5; i++) {
            dimension_t x, y;
            bed.getPosition(i, &x, &y);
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
void heapSort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*)) {
    char* const a = static_cast<char*>(base);
    auto at = [&](size_t i) { return a + i * size; };
    auto sift = [&](size_t i, size_t end) {
        for (size_t c; (c = 2 * i + 1) < end; i = c) {
            if (c + 1 < end && cmp(at(c), at(c + 1)) < 0) c++;
            if (cmp(at(i), at(c)) >= 0) return;
            swapBlocks(at(i), at(c), size);
        }
    };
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
    for (size_t i = 0; i + 1 < n; i++)
        if (cmp(at(i), at(n - 1)) <= 0) swapBlocks(at(i), at(store++), size);
    swapBlocks(at(store), at(n - 1), size);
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
                for (grain_count_t i = 0; i < n; i++)
                    grains[i] = Grain{values[rng() % 8], values[rng() % 8], static_cast<velocity_t>(i),
                                      static_cast<velocity_t>(-i)};
                std::vector<Grain> want = grains;
                sorter(want.data(), n, sizeof(Grain), kCompare[q]);
                GrainBedProbe::sortAlong(grains.data(), n, q, sorter);
                for (grain_count_t i = 0; i < n; i++)
                    ASSERT_EQ(grains[i].vx, want[i].vx) << "place " << i;
            }
}

}  // namespace
