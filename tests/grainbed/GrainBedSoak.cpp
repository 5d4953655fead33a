// Invariant soak: random beds, grain counts, settings and inputs; the bed must stay consistent after
// every step. Usage: grainbed_soak [steps] [seed]. Exits non-zero on the first fault.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "GrainBedProbe.h"
#include "Numbers.h"
#include "Orvane_GrainBed.h"
#include "board.h"

namespace {

struct Size {
    dimension_t w, h;
};
// 256x256 has 65536 cells, one more than the 65535 that n is capped at below, so even its full bed
// keeps one cell empty.
constexpr Size kSizes[] = {{1, 1}, {2, 5}, {3, 3}, {55, 44}, {256, 256}};

// Chooses beds, settings and inputs, apart from the board's own generator. main seeds both with
// the same number, so a seed repeats the whole run.
std::mt19937 rng;

int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Half the calls give an end of the 16-bit range or zero, which a plain uniform draw would almost
// never hit.
int16_t input() {
    switch (pick(0, 5)) {
    case 0: return -32768;
    case 1: return 32767;
    case 2: return 0;
    case 3: return static_cast<int16_t>(pick(-300, 300));
    case 4: return static_cast<int16_t>(pick(-3000, 3000));
    default: return static_cast<int16_t>(pick(-32768, 32767));
    }
}

uint8_t extreme8(int typical) {
    switch (pick(0, 3)) {
    case 0: return 0;
    case 1: return 255;
    case 2: return static_cast<uint8_t>(typical);
    default: return static_cast<uint8_t>(pick(0, 255));
    }
}

}  // namespace

// Exits with 2 for bad arguments and 1 for a failed check.
int main(int argc, char** argv) {
    // A mistyped argument must not pass for a soak that held.
    uint64_t steps64 = 1000000, seed64 = 1;
    std::string why;
    // With too many arguments nothing is parsed, so why stays empty and the usage line ends
    // without a reason. The seed's upper bound keeps the later cast to unsigned from losing bits.
    if (argc > 3 || (argc > 1 && !replay::parseNumber(argv[1], 1, 1000000000000ull, steps64, why)) ||
        (argc > 2 && !replay::parseNumber(argv[2], 0, UINT32_MAX, seed64, why))) {
        std::fprintf(stderr, "usage: grainbed_soak [STEPS [SEED]]%s%s\n", why.empty() ? "" : ": ", why.c_str());
        return 2;
    }
    const auto steps = static_cast<long long>(steps64);
    const auto seed = static_cast<unsigned>(seed64);
    rng.seed(seed);
    board::rngSeed(seed);

    long long done = 0, beds = 0;
    while (done < steps) {
        Size size = kSizes[pick(0, 4)];
        if (pick(0, 5) == 0) size = {static_cast<dimension_t>(pick(1, 70)), static_cast<dimension_t>(pick(1, 70))};
        const int cells = size.w * size.h;
        const int cap = cells < 65535 ? cells : 65535;
        int n;
        switch (pick(0, 4)) {
        case 0: n = cap; break;                                    // full bed
        case 1: n = pick(0, cap); break;
        // Only beds of up to 16 cells are overfilled: 2x5 gets 11 to 14 grains.
        case 2: n = cells <= 16 ? cells + pick(1, 4) : pick(0, 8); break;  // more grains than cells, or a few
        default: n = pick(0, cap < 600 ? cap : 600); break;
        }
        Orvane_GrainBed bed(size.w, size.h, static_cast<grain_count_t>(n), extreme8(1), extreme8(32), pick(0, 1) == 1);
        if (!bed.begin()) {
            std::fprintf(stderr, "begin failed for %dx%d n=%d\n", size.w, size.h, n);
            return 1;
        }
        bed.randomize();
        // The count must come out as the smaller of grains and cells: 13 grains on 2x5 leave 10.
        const int placed = n < cells ? n : cells;
        if (GrainBedProbe::count(bed) != placed) {
            std::fprintf(stderr, "randomize placed %d of %d on %dx%d\n", GrainBedProbe::count(bed), n, size.w, size.h);
            return 1;
        }
        // Spread the work: big populations get fewer steps per bed.
        const long long budget = 2000000LL / (n + 8);
        // A bed of 65535 grains has a budget of 30 steps, while one of 4992 or fewer reaches the
        // 400 ceiling. Taking the minimum with what is left makes the total exactly the requested
        // steps, and at least one step per bed keeps the outer loop advancing.
        const long long bedSteps = std::min<long long>(steps - done, pick(1, static_cast<int>(std::clamp(budget, 2LL, 400LL))));
        int16_t ax = input(), ay = input(), az = input();
        for (long long s = 0; s < bedSteps; s++) {
            // Inputs hold for about ten steps on average, so grains have time to pile up under one
            // pull before it changes.
            if (pick(0, 9) == 0) { ax = input(); ay = input(); az = input(); }
            if (pick(0, 199) == 0) {
                bed.clear();
                bed.randomize();
            }
            bed.iterate(ax, ay, az);
            // An empty string means the bed is consistent. Checking after each step makes the
            // report name the first step that broke it, with s and beds both counted from zero.
            const std::string fault = GrainBedProbe::invariantFault(bed);
            if (!fault.empty()) {
                std::fprintf(stderr,
                             "step %lld of bed %lld (%dx%d, %d grains, scale %d, elasticity %d, sort %d, in %d,%d,%d): %s\n",
                             s, beds, size.w, size.h, n, GrainBedProbe::scale(bed), GrainBedProbe::elasticity(bed),
                             GrainBedProbe::sorted(bed), ax, ay, az, fault.c_str());
                return 1;
            }
        }
        done += bedSteps;
        beds++;
    }
    std::printf("grainbed soak: %lld steps on %lld beds, invariant held\n", done, beds);
    return 0;
}
