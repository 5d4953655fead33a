// The layouts GrainLoops.S and SpeedLimit.S read the grain bed's structures by.
#include <cstddef>

#include "GrainLoops.h"

// Generates no code: it stops the build when a field moves, because offsets written into assembly
// would not follow the C++ structures.
static_assert(offsetof(GrainSpeedUp, ax) == 0 && offsetof(GrainSpeedUp, ay) == 4 &&
              offsetof(GrainSpeedUp, roots) == 8 && offsetof(GrainSpeedUp, reciprocals) == 12);
// The size is pinned too, as it sets the array stride: grain 2 starts at byte 24, its vy at 34.
static_assert(offsetof(GrainMoves, bits) == 0 && offsetof(GrainMoves, rowBytes) == 4 &&
              offsetof(GrainMoves, xLimit) == 8 && offsetof(GrainMoves, yLimit) == 12 &&
              offsetof(GrainMoves, other) == 16 && offsetof(GrainMoves, bed) == 20 && offsetof(Grain, x) == 0 &&
              offsetof(Grain, y) == 4 && offsetof(Grain, vx) == 8 && offsetof(Grain, vy) == 10 && sizeof(Grain) == 12);
