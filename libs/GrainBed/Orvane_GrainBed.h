// A fixed number of sand grains on a grid of cells, one grain per cell at most. Positions and velocities
// are integers in 1/256 of a cell; an occupancy bitmap (one bit per cell, most significant bit first)
// keeps grains apart. Memory comes from calloc in the first begin() and is returned by the destructor.
//
// Walls: a cell set with setPixel() that no grain holds is taken for good; grains bounce off it as off the
// bed's edges. A toy draws its walls after begin() (and again after every clear(), which frees them too).
//
// Arguments are not validated in optimised builds: callers keep x below the width, y below the height and
// grain indexes below the grain count. Debug builds assert on each of them.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "GrainCells.h"

typedef uint16_t dimension_t;    // a grid dimension or a cell coordinate
typedef int32_t position_t;      // a grain coordinate in 1/256 of a cell
typedef uint16_t grain_count_t;  // a number of grains or a grain index
typedef int16_t velocity_t;      // 1/256 of a cell per step

struct Grain {
    position_t x;  // 0 .. xMax
    position_t y;  // 0 .. yMax
    velocity_t vx;
    velocity_t vy;
};

class Orvane_GrainBed {
public:
    // A bed of w x h cells (1 .. 65535 each) holding n grains. Allocates nothing; begin() does.
    //   s       the scale of iterate()'s inputs, in 1/256: the acceleration a grain gets is ax * s / 256
    //           (s = 1 makes an input of 256 one 1/256 of a cell per step per step; s = 0 stops the tilt);
    //   e       elasticity, in 1/256: a grain that meets an edge, a wall or a taken cell bounces back with
    //           its velocity times -e / 256 along that axis (0 stops it dead, 255 nearly keeps its speed);
    //   sortOn  before each step, order the grains along the acceleration, so that the grains in front
    //           move first and a heap slides as one (costs a sort per step and n sort records).
    Orvane_GrainBed(dimension_t w, dimension_t h, grain_count_t n, uint8_t s, uint8_t e, bool sortOn);
    ~Orvane_GrainBed();
    Orvane_GrainBed(const Orvane_GrainBed&) = delete;
    Orvane_GrainBed& operator=(const Orvane_GrainBed&) = delete;

    // Allocates the zeroed bitmap and grain records on the first call. Later calls return true and change
    // nothing. With the direction sort on, also the sort's keys, one record per grain. False when memory
    // is short; every buffer is then released and begin() may be retried.
    bool begin();
    // Marks cell (x, y) taken: a wall, when no grain is on it. The grains' own cells are marked by the bed.
    void setPixel(dimension_t x, dimension_t y);
    // Frees cell (x, y), wall or grain's: a grain still on it is then not seen by the others.
    void clearPixel(dimension_t x, dimension_t y);
    // Frees every cell, walls included; the grain records stay as they are (positions and velocities), so
    // that randomize() or setPosition() can place them again.
    void clear();
    // Whether cell (x, y) is taken (a grain's or a wall).
    bool getPixel(dimension_t x, dimension_t y) const;
    // Puts grain i on cell (x, y), fraction 0, if the cell is free (false if it is taken). Does not free the
    // grain's former cell and keeps its velocity (set after clear(), it is the velocity it had): it
    // places grains into a bitmap that does not hold them yet.
    bool setPosition(grain_count_t i, dimension_t x, dimension_t y);
    // The cell that grain i is on.
    void getPosition(grain_count_t i, dimension_t* x, dimension_t* y) const;
    // Gives grains 0, 1, ... in turn a random free cell: random(0, width) then random(0, height) per
    // attempt, until setPosition succeeds. Call it after the first begin() or after clear().
    // When no free cell is left for grain i, the grains from i on do not fit: the bed drops them for good
    // (the grain count becomes i), so that it stays a consistent bed that iterate() can step, with every
    // remaining grain marked on its own cell. Beds that can hold their grains draw exactly as described.
    void randomize();
    // One step. (ax, ay) accelerate every grain: its velocity grows by ax * scale / 256 and ay * scale / 256
    // (truncated; 1/256 of a cell per step, +x right and +y down the bed). az sets the random jitter added
    // to both: |az * scale / 2048| of 0 .. 3 gives a draw of +-(5 - that), more gives +-1, so a larger |az|
    // (a board lying flat reads about 1000 along z) means less jitter. Each grain draws twice, in array
    // order. A grain faster than one cell a step is slowed to it, keeping its direction; then every
    // grain moves, bouncing off edges, walls and taken cells (elasticity). With the sort on, the array
    // is first reordered along the acceleration.
    void iterate(int16_t ax, int16_t ay, int16_t az);

private:
    friend struct GrainBedProbe;  // tests only; never defined in a toy

    static int8_t sector(int16_t ax, int16_t ay);
    // The step's move of grain g of the bed, bounces and the ways around a taken cell included; the
    // common move's `other` (GrainLoops.h).
    static void moveGrain(void* bed, Grain* g);
    // What the direction sort hands qsort in place of the grains: the key that comparator q orders by,
    // and the grain's index before the sort.
    struct SortKey {
        int32_t key;
        uint32_t from;
    };
    // The keys of sector q, most along the direction least.
    static void keysAlong(const Grain* grains, SortKey* keys, grain_count_t n, int8_t q);
    static int compareKeys(const void* a, const void* b);
    // Moves grain keys[i].from to place i, for every i, in place; keys[].from is spent doing it.
    static void permute(Grain* grains, SortKey* keys, grain_count_t n);
    // One component of a grain over the speed limit: (c as float, widened, times 256.0) / v in double
    // precision, truncated toward zero, for the speed v = sqrtf(v2) > 256 given by its float bits and
    // |c| < 2v. Integer arithmetic only; the same result for every such input.
    static velocity_t limited(velocity_t c, uint32_t vBits);
    // The bits of static_cast<float>(n) for 2^16 < n <= 2^31, in integer arithmetic.
    static uint32_t floatBits(uint32_t n);
    // The bits of sqrtf(f) for a positive normal float f given by its bits, in integer arithmetic.
    static uint32_t sqrtBits(uint32_t fBits);
    static dimension_t cellOf(position_t p);
    // The byte and the bit of cell (x, y) in a bitmap of rowBytes bytes a row.
    static uint8_t& cellByte(uint8_t* bits, size_t rowBytes, dimension_t x, dimension_t y);
    static uint8_t cellBit(dimension_t x);

    dimension_t width;
    dimension_t height;
    dimension_t w8;  // bitmap bytes per row
    position_t xMax;
    position_t yMax;
    grain_count_t n_grains;
    uint8_t scale;
    uint8_t elasticity;  // bounce factor in 1/256
    uint8_t* bitmap;
    Grain* grain;
    SortKey* keys;  // n_grains records, with the sort on only
    bool sort;
};

// The cell of a grain coordinate, p / 256: coordinates are never negative, so a shift is the quotient.
[[gnu::always_inline]] inline dimension_t Orvane_GrainBed::cellOf(position_t p) {
    assert(p >= 0);
    return static_cast<dimension_t>(grain_cells::cellOf(static_cast<uint32_t>(p)));
}

[[gnu::always_inline]] inline uint8_t& Orvane_GrainBed::cellByte(uint8_t* bits, size_t rowBytes, dimension_t x,
                                                                 dimension_t y) {
    return bits[grain_cells::byteOf(x, y, rowBytes)];
}

[[gnu::always_inline]] inline uint8_t Orvane_GrainBed::cellBit(dimension_t x) {
    return grain_cells::maskOf(x);
}

// Inline: the step and the toy's drawing call these for every grain, and a call costs the console more
// than the work.
[[gnu::always_inline]] inline void Orvane_GrainBed::setPixel(dimension_t x, dimension_t y) {
    assert(x < width && y < height);
    cellByte(bitmap, w8, x, y) |= cellBit(x);
}

[[gnu::always_inline]] inline void Orvane_GrainBed::clearPixel(dimension_t x, dimension_t y) {
    assert(x < width && y < height);
    cellByte(bitmap, w8, x, y) &= static_cast<uint8_t>(~cellBit(x));
}

[[gnu::always_inline]] inline bool Orvane_GrainBed::getPixel(dimension_t x, dimension_t y) const {
    assert(x < width && y < height);
    return (cellByte(bitmap, w8, x, y) & cellBit(x)) != 0;
}

[[gnu::always_inline]] inline void Orvane_GrainBed::getPosition(grain_count_t i, dimension_t* x, dimension_t* y) const {
    assert(i < n_grains);
    *x = cellOf(grain[i].x);
    *y = cellOf(grain[i].y);
}
