// The console's grain bed loops (GrainLoops.S) against the C++ loops they stand for (GrainLoops.h), on
// random beds from 1x1 to 48x40 cells with random bitmaps, from empty to nearly full.
// The common move (moveGrains): grains on any coordinate and at the walls, velocities small and up to
// the whole 16-bit range. `other` logs each grain it is handed, as it was, and changes the bed the way
// a move would, so that later grains depend on it.
// The placement (placeGrains): runs of up to 64 pairs of draws, cells free and taken, pairs that repeat
// a cell. Frame 0 shows the result: every pixel is the mask of failed checks.
#include <cstdint>
#include <cstring>

#include "GrainLoops.h"
#include "CheckScreen.h"
#include "board.h"

namespace {

constexpr unsigned kMaxGrains = 80, kMaxBytes = 6 * 40;

uint32_t state = 12345;
uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

struct Call {
    uint32_t index;
    Grain as;  // the grain when handed over
};

struct Run {
    Grain grains[kMaxGrains];
    uint8_t bits[kMaxBytes];
    Call calls[kMaxGrains];
    unsigned count;
};
Run reference, board;

struct Bed {
    Run* run;
    uint32_t w, h, rowBytes;
};

// Logs the grain, moves it to a cell of its index and flips that cell's bit, bounces it.
void other(void* bed, Grain* g) {
    Bed& b = *static_cast<Bed*>(bed);
    Run& r = *b.run;
    const uint32_t i = static_cast<uint32_t>(g - r.grains);
    r.calls[r.count++] = Call{i, *g};
    const uint32_t col = i % b.w, row = (i / 3) % b.h;
    r.bits[row * b.rowBytes + col / 8] ^= static_cast<uint8_t>(0x80u >> (col % 8));
    g->x = static_cast<position_t>(col * 256 + (i & 255));
    g->y = static_cast<position_t>(row * 256 + 255 - (i & 255));
    g->vx = static_cast<velocity_t>(-g->vx / 2);
    g->vy = static_cast<velocity_t>(-g->vy / 2);
}

velocity_t velocity() {
    switch (next() % 4) {
        case 0: return static_cast<velocity_t>(static_cast<int32_t>(next() % 65536) - 32768);
        case 1: return static_cast<velocity_t>(static_cast<int32_t>(next() % 129) - 64);
        default: return static_cast<velocity_t>(static_cast<int32_t>(next() % 1025) - 512);
    }
}

position_t coordinate(uint32_t cells) {
    const uint32_t max = cells * 256 - 1;
    switch (next() % 8) {
        case 0: return 0;
        case 1: return static_cast<position_t>(max);
        default: return static_cast<position_t>(next() % (max + 1));
    }
}

// Paths the beds took, over all trials: own cell, a free cell entered, a taken one, a wall.
unsigned ownCell, entered, taken, walls;

uint8_t trial() {
    const uint32_t w = 1 + next() % 48, h = 1 + next() % 40, rowBytes = (w + 7) / 8;
    const unsigned n = next() % (kMaxGrains + 1);
    const uint32_t density = next() % 4;  // bitmap bits set in 8: 0, 2, 4, 7
    const uint32_t setIn8[] = {0, 2, 4, 7};
    for (uint32_t b = 0; b < rowBytes * h; ++b) {
        uint8_t v = 0;
        for (int k = 0; k < 8; ++k) v = static_cast<uint8_t>(v << 1 | (next() % 8 < setIn8[density]));
        reference.bits[b] = v;
    }
    for (unsigned i = 0; i < n; ++i) {
        Grain& g = reference.grains[i];
        g.x = coordinate(w);
        g.y = coordinate(h);
        g.vx = velocity();
        g.vy = velocity();
    }
    reference.count = 0;
    std::memcpy(&board, &reference, sizeof board);

    Bed refBed{&reference, w, h, rowBytes}, boardBed{&board, w, h, rowBytes};
    const uint32_t xLimit = w * 256 - 1, yLimit = h * 256 - 1;
    const GrainMoves refMoves{reference.bits, rowBytes, xLimit, yLimit, other, &refBed};
    const GrainMoves boardMoves{board.bits, rowBytes, xLimit, yLimit, other, &boardBed};
    moveGrains(reference.grains, reference.grains + n, refMoves);

    // The paths taken, from the grains as they were: the board's copy, not yet moved.
    unsigned c = 0;
    for (unsigned i = 0; i < n; ++i) {
        const Grain& s = board.grains[i];
        const uint32_t nx = static_cast<uint32_t>(s.x + s.vx), ny = static_cast<uint32_t>(s.y + s.vy);
        if (c < reference.count && reference.calls[c].index == i) {
            ++c;
            if (nx > xLimit || ny > yLimit) ++walls;
            else ++taken;
        } else if (((nx ^ static_cast<uint32_t>(s.x)) | (ny ^ static_cast<uint32_t>(s.y))) >> 8) {
            ++entered;
        } else {
            ++ownCell;
        }
    }
    grainMoveLoop(board.grains, board.grains + n, &boardMoves);

    uint8_t failed = 0;
    if (std::memcmp(reference.grains, board.grains, sizeof reference.grains) != 0) failed |= 1;
    if (std::memcmp(reference.bits, board.bits, sizeof reference.bits) != 0) failed |= 2;
    if (reference.count != board.count ||
        std::memcmp(reference.calls, board.calls, reference.count * sizeof(Call)) != 0)
        failed |= 4;
    return failed;
}

// Cells placed in and taken ones passed over, over all placement trials.
unsigned placed, passed;

uint8_t placement() {
    const uint32_t w = 1 + next() % 48, h = 1 + next() % 40, rowBytes = (w + 7) / 8;
    const uint32_t setIn8[] = {0, 2, 4, 7};
    const uint32_t density = setIn8[next() % 4];
    for (uint32_t b = 0; b < rowBytes * h; ++b) {
        uint8_t v = 0;
        for (int k = 0; k < 8; ++k) v = static_cast<uint8_t>(v << 1 | (next() % 8 < density));
        reference.bits[b] = v;
    }
    for (Grain& g : reference.grains) g = Grain{static_cast<position_t>(next()), 7, velocity(), velocity()};
    std::memcpy(&board, &reference, sizeof board);
    alignas(4) static uint16_t draws[128];
    const unsigned pairs = next() % 65;
    for (unsigned k = 0; k < pairs; ++k) {
        draws[2 * k] = static_cast<uint16_t>(next() % w);
        draws[2 * k + 1] = static_cast<uint16_t>(next() % h);
    }
    Grain* const first = reference.grains + next() % (kMaxGrains - 64);
    const Grain* const r = placeGrains(first, draws, draws + 2 * pairs, reference.bits, rowBytes);
    const Grain* const b =
        grainPlaceLoop(board.grains + (first - reference.grains), draws, draws + 2 * pairs, board.bits, rowBytes);
    placed += static_cast<unsigned>(r - first);
    passed += pairs - static_cast<unsigned>(r - first);
    uint8_t failed = 0;
    if (std::memcmp(reference.grains, board.grains, sizeof reference.grains) != 0) failed |= 1;
    if (std::memcmp(reference.bits, board.bits, sizeof reference.bits) != 0) failed |= 2;
    if (b - board.grains != r - reference.grains) failed |= 4;
    return failed;
}

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    for (int t = 0; t < 600; ++t) failed |= trial();
    for (int t = 0; t < 600; ++t) failed |= placement();
    if (ownCell < 1000 || entered < 1000 || taken < 1000 || walls < 1000 || placed < 1000 || passed < 1000) failed |= 8;

    check_screen::show(failed);
}
