// Helpers the grain bed's tests share: cells, bitmap copies, and grains put or steered exactly.
#pragma once
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "GrainBedProbe.h"
#include "Orvane_GrainBed.h"
#include "board.h"

namespace grainbed_test {

using P = GrainBedProbe;

struct Cell {
    int x, y;
    bool operator<(const Cell& o) const { return std::tie(x, y) < std::tie(o.x, o.y); }
    bool operator==(const Cell& o) const = default;
};

inline std::vector<uint8_t> bitmapCopy(const Orvane_GrainBed& b) {
    return {P::bitmap(b), P::bitmap(b) + P::bytes(b)};
}

// random(a) as the SDK defines it, drawn straight from the generator to predict the bed's draws.
inline int draw(int a) { return board::rngNext() % a; }

// Sets every grain's velocity so that, after the velocity update of iterate(0, 0, 8192) on a bed of
// scale >= 1 (an offset of -1 plus a draw of 0..2 per component), it equals want[i]. The stores wrap
// like the bed's, so any target comes out exactly. Leaves the generator seeded for that step.
inline void steer(Orvane_GrainBed& bed, const std::vector<std::pair<int, int>>& want, uint32_t seed = 7) {
    board::rngSeed(seed);
    for (size_t i = 0; i < want.size(); i++) {
        Grain& g = P::grain(bed, static_cast<grain_count_t>(i));
        g.vx = static_cast<velocity_t>(want[i].first + 1 - draw(3));
        g.vy = static_cast<velocity_t>(want[i].second + 1 - draw(3));
    }
    board::rngSeed(seed);
}

// Puts grain i at exact positions and marks its cell.
inline void place(Orvane_GrainBed& bed, grain_count_t i, position_t x, position_t y) {
    Grain& g = P::grain(bed, i);
    g.x = x;
    g.y = y;
    bed.setPixel(static_cast<dimension_t>(x / 256), static_cast<dimension_t>(y / 256));
}

}  // namespace grainbed_test
