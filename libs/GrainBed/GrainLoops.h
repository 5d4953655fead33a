// The grain bed's loops over the grains, apart from the bed so that a board may supply them.
//
// The placement's: each pair of draws (x, y) puts the next grain on cell (x, y), fraction 0, if the cell
// is free; a taken cell spends the pair.
//
// The step's first: each grain's velocity gains the acceleration and its jitter, a pair of draws a
// grain, and a grain then over the speed limit is brought down to it (limitGrainSpeed()).
//
// The step's second: every grain moves by its velocity. The common move is done here: within the
// walls, into the grain's own cell or a free one. Any other grain, from the grain as it was, is handed
// to `other`, which does the bounces and the ways around a taken cell. Coordinates are below 2^24.
//
// The bed calls the three through grainPlaceLoop(), grainSpeedLoop() and grainMoveLoop(), chosen at
// link time: PortableLoops.cpp's, which run the inline forms below, or a board's own (the console's
// Thumb-1 ones keep their values in registers, where the compiled ones spill). A board's must have
// exactly the effects of placeGrains(), speedUp() and moveGrains(), the last in the same order of calls
// to `other`, on the layouts of the structures here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "GrainCells.h"
#include "Orvane_GrainBed.h"

struct GrainMoves {
    uint8_t* bits;    // occupancy, most significant bit first
    size_t rowBytes;  // bitmap bytes per row
    uint32_t xLimit;  // the largest coordinate within the walls
    uint32_t yLimit;
    void (*other)(void* bed, Grain* g);
    void* bed;
};

// The step's first loop's constants: the acceleration and the speed limit's tables (the root seeds,
// word-aligned, and the reciprocals), for a board's loop that limits in line.
struct GrainSpeedUp {
    int32_t ax;
    int32_t ay;
    const void* roots;
    const uint16_t* reciprocals;
};

// Grain g over the speed limit, v2 its speed squared (> 65536): brought down to it (SpeedLimit.cpp).
void limitGrainSpeed(Grain& g, uint32_t v2);
// The first loop's constants for the acceleration (ax, ay).
GrainSpeedUp grainSpeedUp(int16_t ax, int16_t ay);

// The placement's loop over the pairs from p to end; the grain after the last one placed.
inline Grain* placeGrains(Grain* gp, const uint16_t* p, const uint16_t* end, uint8_t* bits, size_t rowBytes) {
    for (; p != end; p += 2) {
        const uint32_t x = p[0], y = p[1];
        const size_t at = grain_cells::byteOf(x, y, rowBytes);
        const uint32_t bit = grain_cells::maskOf(x), v = bits[at];
        if (v & bit) continue;
        bits[at] = static_cast<uint8_t>(v | bit);
        gp->x = static_cast<position_t>(grain_cells::cornerOf(x));
        gp->y = static_cast<position_t>(grain_cells::cornerOf(y));
        ++gp;
    }
    return gp;
}

// The step's first loop, with the speed limit `limit`(grain, its speed squared).
template <class Limit>
inline void speedUp(Grain* g, Grain* end, const uint16_t* jitter, int16_t ax, int16_t ay, Limit limit) {
    for (; g != end; ++g, jitter += 2) {
        g->vx = static_cast<velocity_t>(g->vx + ax + jitter[0]);
        g->vy = static_cast<velocity_t>(g->vy + ay + jitter[1]);
        // Unsigned: two components of -32768 make exactly 2^31.
        const uint32_t v2 = static_cast<uint32_t>(g->vx * g->vx) + static_cast<uint32_t>(g->vy * g->vy);
        if (v2 > 65536u) limit(*g, v2);
    }
}

// Unsigned compares take a negative coordinate as beyond the wall.
inline void moveGrains(Grain* g, Grain* end, const GrainMoves& m) {
    uint8_t* const bits = m.bits;
    const size_t rowBytes = m.rowBytes;
    const uint32_t xLimit = m.xLimit, yLimit = m.yLimit;
    for (; g != end; ++g) {
        const uint32_t x = static_cast<uint32_t>(g->x), y = static_cast<uint32_t>(g->y);
        const uint32_t newx = static_cast<uint32_t>(g->x + g->vx), newy = static_cast<uint32_t>(g->y + g->vy);
        if (newx > xLimit || newy > yLimit) {
            m.other(m.bed, g);
            continue;
        }
        using grain_cells::byteOf, grain_cells::cellOf, grain_cells::maskOf;
        uint8_t& to = bits[byteOf(cellOf(newx), cellOf(newy), rowBytes)];
        const uint8_t toBit = maskOf(cellOf(newx));
        // The same cell when the coordinates agree above their fractions.
        if (cellOf((newx ^ x) | (newy ^ y))) {
            if (to & toBit) {
                m.other(m.bed, g);
                continue;
            }
            bits[byteOf(cellOf(x), cellOf(y), rowBytes)] &= static_cast<uint8_t>(~maskOf(cellOf(x)));
        }
        // In its own cell the bit is cleared and set again: set.
        g->x = static_cast<position_t>(newx);
        g->y = static_cast<position_t>(newy);
        to |= toBit;
    }
}

// The loops the bed runs, on draws word-aligned.
extern "C" {
Grain* grainPlaceLoop(Grain* gp, const uint16_t* p, const uint16_t* end, uint8_t* bits, size_t rowBytes);
void grainSpeedLoop(Grain* g, Grain* end, const uint16_t* jitter, const GrainSpeedUp* s);
void grainMoveLoop(Grain* g, Grain* end, const GrainMoves* m);
}
