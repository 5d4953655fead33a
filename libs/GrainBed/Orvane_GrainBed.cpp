#include "Orvane_GrainBed.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "GrainLoops.h"

// rand() % a, then rand() % b, `pairs` times, into out[0], out[1], ...: the draws of that many random(a),
// random(b) in turn, for a, b > 0 with results below 2^16. The SDK's, at link time.
void randomPairs(uint16_t* out, unsigned pairs, int a, int b);

namespace {

// The direction sort orders by the comparators compare0 .. compare7 of sectors 0 .. 7:
//   0  b.x - a.x                      4  a.x - b.x
//   1  (b.x + b.y) - (a.x + a.y)      5  (a.x + a.y) - (b.x + b.y)
//   2  b.y - a.y                      6  a.y - b.y
//   3  (a.x - a.y) - (b.x - b.y)      7  (b.x - b.y) - (a.x - a.y)
// Each is key(a) - key(b) for key = kx * x + ky * y with these factors, so qsort is handed the keys
// instead of the grains. That leaves the grains in exactly the order sorting them would: qsort sees
// only what its comparator returns (the same value for the same two places) and moves its elements as
// opaque blocks, so its choices, and the order in which it leaves equal keys (it is not stable), depend
// on nothing else. Positions stay below 2^24, so no key or difference overflows.
constexpr int8_t kKeyX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int8_t kKeyY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Single precision on purpose: the slightly larger value keeps atan2(0, -1) * 8 / pi below 8.
constexpr float kPi = 3.141592741f;

// Draws are made in runs of this many pairs (randomPairs), on the stack.
constexpr unsigned kRun = 64;

inline void bounce(velocity_t& v, uint8_t elasticity) {
    v = static_cast<velocity_t>((-v * elasticity) / 256);
}

}  // namespace

Orvane_GrainBed::Orvane_GrainBed(dimension_t w, dimension_t h, grain_count_t n, uint8_t s, uint8_t e, bool sortOn)
    : width(w),
      height(h),
      w8(static_cast<dimension_t>(grain_cells::rowBytesFor(w))),
      xMax(static_cast<position_t>(w) * 256 - 1),
      yMax(static_cast<position_t>(h) * 256 - 1),
      n_grains(n),
      scale(s),
      elasticity(e),
      bitmap(nullptr),
      grain(nullptr),
      keys(nullptr),
      sort(sortOn) {}

Orvane_GrainBed::~Orvane_GrainBed() {
    if (bitmap) {
        free(bitmap);
        bitmap = nullptr;
    }
    if (grain) free(grain);
    if (keys) free(keys);
}

bool Orvane_GrainBed::begin() {
    if (bitmap) return true;
    bitmap = static_cast<uint8_t*>(calloc(static_cast<size_t>(w8) * height, 1));
    if (!bitmap) return false;
    if (n_grains == 0) return true;
    grain = static_cast<Grain*>(calloc(n_grains, sizeof(Grain)));
    if (grain && sort) keys = static_cast<SortKey*>(calloc(n_grains, sizeof(SortKey)));
    if (grain && (keys || !sort)) return true;
    free(grain);
    grain = nullptr;
    free(bitmap);
    bitmap = nullptr;
    return false;
}

void Orvane_GrainBed::clear() { memset(bitmap, 0, static_cast<size_t>(w8) * height); }

bool Orvane_GrainBed::setPosition(grain_count_t i, dimension_t x, dimension_t y) {
    assert(i < n_grains);
    if (getPixel(x, y)) return false;
    setPixel(x, y);
    grain[i].x = static_cast<position_t>(x) * 256;
    grain[i].y = static_cast<position_t>(y) * 256;
    return true;
}

void Orvane_GrainBed::randomize() {
    // Counting the free cells first costs no draws, so beds that can hold their grains draw as before;
    // a full bed would otherwise retry for ever.
    size_t taken = 0;
    const size_t bytes = static_cast<size_t>(w8) * height;
    size_t b = 0;
    // Four bytes at a time, bits summed in place: the console has no population count instruction. A
    // word load where the bitmap allows it (calloc's always does); a bed being placed is mostly empty.
    const bool aligned = (reinterpret_cast<uintptr_t>(bitmap) & 3) == 0;
    for (; b + 4 <= bytes; b += 4) {
        const uint8_t* q = bitmap + b;
        uint32_t v;
        if (aligned) std::memcpy(&v, __builtin_assume_aligned(q, 4), 4);
        else v = static_cast<uint32_t>(q[0] | q[1] << 8 | q[2] << 16) | static_cast<uint32_t>(q[3]) << 24;
        if (v == 0) continue;
        v = v - ((v >> 1) & 0x55555555u);
        v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
        v = (v + (v >> 4)) & 0x0F0F0F0Fu;
        taken += (v * 0x01010101u) >> 24;
    }
    for (; b < bytes; b++) taken += static_cast<size_t>(std::popcount(bitmap[b]));
    const size_t cells = static_cast<size_t>(width) * height;
    size_t freeCells = cells > taken ? cells - taken : 0;

    // The attempts' draws come in runs, x before y in each, none beyond those the attempts use: every
    // attempt places a grain or fails, so a run no longer than the grains left to place, nor than the
    // free cells left, is used up whole before the placement ends.
    alignas(4) uint16_t draws[2 * kRun];  // word-aligned for the board's loops
    // setPosition() in line, on members in locals.
    uint8_t* const bits = bitmap;
    const size_t rowBytes = w8;
    Grain* const grains = grain;
    const grain_count_t n = n_grains;
    grain_count_t i = 0;
    while (i < n) {
        if (freeCells == 0) {
            n_grains = i;
            return;
        }
        size_t run = n - i;
        if (run > freeCells) run = freeCells;
        if (run > kRun) run = kRun;
        randomPairs(draws, static_cast<unsigned>(run), width, height);
        // By pointer, the grains placed counted after the run: fewer values live in the loop.
        Grain* const first = grains + i;
        assert(first + run <= grains + n);
#ifndef NDEBUG
        for (size_t k = 0; k < run; ++k) assert(draws[2 * k] < width && draws[2 * k + 1] < height);
#endif
        Grain* const gp = grainPlaceLoop(first, draws, draws + 2 * run, bits, rowBytes);
        const size_t placed = static_cast<size_t>(gp - first);
        i = static_cast<grain_count_t>(i + placed);
        freeCells -= placed;
    }
}

int8_t Orvane_GrainBed::sector(int16_t ax, int16_t ay) {
    int8_t q = static_cast<int8_t>(atan2(static_cast<double>(ay), static_cast<double>(ax)) * 8.0 /
                                   static_cast<double>(kPi));
    if (q < 0) q = static_cast<int8_t>((q + 16) / 2);
    else q = static_cast<int8_t>((q + 1) / 2);
    if (q > 7) q = 7;
    return q;
}

void Orvane_GrainBed::keysAlong(const Grain* grains, SortKey* k, grain_count_t n, int8_t q) {
    const int32_t kx = kKeyX[q], ky = kKeyY[q];
    for (grain_count_t i = 0; i < n; i++) k[i] = SortKey{kx * grains[i].x + ky * grains[i].y, i};
}

int Orvane_GrainBed::compareKeys(const void* a, const void* b) {
    return static_cast<const SortKey*>(a)->key - static_cast<const SortKey*>(b)->key;
}

void Orvane_GrainBed::permute(Grain* grains, SortKey* k, grain_count_t n) {
    // Each cycle of the permutation once: a place whose key names itself is settled.
    for (uint32_t start = 0; start < n; start++) {
        if (k[start].from == start) continue;
        const Grain first = grains[start];
        uint32_t to = start;
        for (;;) {
            const uint32_t from = k[to].from;
            k[to].from = to;
            if (from == start) break;
            grains[to] = grains[from];
            to = from;
        }
        grains[to] = first;
    }
}

void Orvane_GrainBed::iterate(int16_t ax, int16_t ay, int16_t az) {
    assert(bitmap && (n_grains == 0 || grain));

    ax = static_cast<int16_t>((ax * scale) / 256);
    ay = static_cast<int16_t>((ay * scale) / 256);
    az = static_cast<int16_t>(abs((az * scale) / 2048));
    az = static_cast<int16_t>(az > 3 ? 1 : 5 - az);
    // Offsetting by the half-width centres the draw 0 .. 2 az on zero.
    ax = static_cast<int16_t>(ax - az);
    ay = static_cast<int16_t>(ay - az);
    const int16_t az2 = static_cast<int16_t>(2 * az + 1);

    if (sort && n_grains > 1) {
        keysAlong(grain, keys, n_grains, sector(ax, ay));
        qsort(keys, n_grains, sizeof(SortKey), compareKeys);
        permute(grain, keys, n_grains);
    }

    // Members in locals: every store into the bitmap or a grain, and every call, would otherwise make
    // the compiler load them again.
    Grain* const grains = grain;
    const grain_count_t n = n_grains;
    // Each grain's two draws, a run of grains at a time.
    alignas(4) uint16_t draws[2 * kRun];  // word-aligned for the board's loops
    const GrainSpeedUp speedUpBy = grainSpeedUp(ax, ay);
    for (Grain *gp = grains, *const end = grains + n; gp != end;) {
        const unsigned left = static_cast<unsigned>(end - gp), run = left < kRun ? left : kRun;
        randomPairs(draws, run, az2, az2);
        grainSpeedLoop(gp, gp + run, draws, &speedUpBy);
        gp += run;
    }

    // Everything but the common move is moveGrain()'s, out of line: fewer values live in the loop,
    // which the Cortex-M0+'s eight low registers otherwise spill.
    const GrainMoves moves{bitmap, w8, static_cast<uint32_t>(xMax), static_cast<uint32_t>(yMax), moveGrain, this};
    grainMoveLoop(grains, grains + n, &moves);
}

// The whole move of one grain: the walls, the cell it would enter and the ways around a taken one.
// Out of line, so that the step's loop keeps only the common move in registers.
void Orvane_GrainBed::moveGrain(void* bed, Grain* grain) {
    const Orvane_GrainBed& b = *static_cast<const Orvane_GrainBed*>(bed);
    Grain& g = *grain;
    uint8_t* const bits = b.bitmap;
    const uint32_t rowBytes = b.w8;
    const position_t xLimit = b.xMax, yLimit = b.yMax;
    const uint8_t e = b.elasticity;
    auto cell = [&](uint32_t x, uint32_t y) -> uint8_t& {
        assert(x < b.width && y < b.height);
        return bits[grain_cells::byteOf(x, y, rowBytes)];
    };
    auto bitOf = [](uint32_t x) { return grain_cells::maskOf(x); };
    auto taken = [&](uint32_t x, uint32_t y) { return (cell(x, y) & bitOf(x)) != 0; };
    auto cellAt = [](position_t p) {
        assert(p >= 0);
        return grain_cells::cellOf(static_cast<uint32_t>(p));
    };

    position_t newx = g.x + g.vx;
    position_t newy = g.y + g.vy;
    if (newx < 0) {
        newx = 0;
        bounce(g.vx, e);
    } else if (newx > xLimit) {
        newx = xLimit;
        bounce(g.vx, e);
    }
    if (newy < 0) {
        newy = 0;
        bounce(g.vy, e);
    } else if (newy > yLimit) {
        newy = yLimit;
        bounce(g.vy, e);
    }

    const uint32_t oldCol = cellAt(g.x);
    const uint32_t oldRow = cellAt(g.y);
    const uint32_t newCol = cellAt(newx);
    const uint32_t newRow = cellAt(newy);

    if ((newCol != oldCol || newRow != oldRow) && taken(newCol, newRow)) {
        // Sideways and vertical moves are told apart by row and column, not by the distance between
        // cell numbers, which on beds under 3 cells wide cannot separate them from diagonal moves.
        if (newRow == oldRow) {
            newx = g.x;
            bounce(g.vx, e);
        } else if (newCol == oldCol) {
            newy = g.y;
            bounce(g.vy, e);
        } else if (abs(g.vx) >= abs(g.vy)) {
            if (!taken(newCol, oldRow)) {
                newy = g.y;
                bounce(g.vy, e);
            } else if (!taken(oldCol, newRow)) {
                newx = g.x;
                bounce(g.vx, e);
            } else {
                newx = g.x;
                newy = g.y;
                bounce(g.vx, e);
                bounce(g.vy, e);
            }
        } else {
            if (!taken(oldCol, newRow)) {
                newx = g.x;
                bounce(g.vx, e);
            } else if (!taken(newCol, oldRow)) {
                newy = g.y;
                bounce(g.vy, e);
            } else {
                newx = g.x;
                newy = g.y;
                bounce(g.vx, e);
                bounce(g.vy, e);
            }
        }
    }

    // Also when the cell is unchanged: the bit under the grain is always set afresh.
    cell(oldCol, oldRow) &= static_cast<uint8_t>(~bitOf(oldCol));
    g.x = newx;
    g.y = newy;
    const uint32_t col = cellAt(newx);
    cell(col, cellAt(newy)) |= bitOf(col);
}
