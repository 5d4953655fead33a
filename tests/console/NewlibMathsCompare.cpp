// Reads the frames of the maths check firmware (NewlibMathsCheck.cpp) as the rig dumped them and
// requires the host's form of the console library's sinf and cosf (replay::newlibSinf/newlibCosf) to
// give the console's bits for every input. The first inputs must be exactly the reachable angles, which
// this program finds for itself (the closure of 0.0 under the toys' left and right steps, |angle| <= 400),
// so a table that missed some would not pass.
//   newlib-maths-compare DUMP
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "NewlibMaths.h"

namespace {

// Walks outward from 0.0 with a work list: each new angle is stepped both ways, and the set of bit
// patterns keeps one from being queued twice. The step is taken in double and rounded to float, as
// rounding decides which angles exist: 0.1f - 0.1 gives about 1.49e-9, not 0, so stepping back
// does not close the loop. It ends because the floats within 400 are finite in number.
std::vector<float> reachableAngles() {
    std::set<uint32_t> seen{replay::floatBits(0.0f)};
    std::vector<float> todo{0.0f};
    while (!todo.empty()) {
        const float a = todo.back();
        todo.pop_back();
        for (const float n : {static_cast<float>(static_cast<double>(a) - 0.1), static_cast<float>(static_cast<double>(a) + 0.1)})
            if (std::fabs(n) <= 400.0f && seen.insert(replay::floatBits(n)).second) todo.push_back(n);
    }
    std::vector<float> out;
    for (const uint32_t b : seen) out.push_back(replay::floatFromBits(b));
    // The set orders by bits, which puts negative angles after the positive ones; main() compares
    // by index, so the order must be numeric.
    std::sort(out.begin(), out.end());
    return out;
}

// Unpacks 32-bit words from pixels, the low four bits of each, lowest digit first: 0x48544D4E is
// the pixels E 4 D 4 4 5 8 4. A word cut short returns false and moves nothing.
struct Stream {
    std::vector<uint8_t> pixels;
    size_t at = 0;
    bool word(uint32_t& w) {
        if (at + 8 > pixels.size()) return false;
        w = 0;
        for (int i = 0; i < 8; ++i) w |= static_cast<uint32_t>(pixels[at + static_cast<size_t>(i)] & 0xF) << (4 * i);
        at += 8;
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DUMP\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Stream s{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    // Catches a file that did not open. The iterators bypass the stream's flags, so an empty file
    // passes here and fails at the header instead.
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 2;
    }
    uint32_t magic = 0, reachable = 0, samples = 0;
    if (!s.word(magic) || magic != 0x48544D4E || !s.word(reachable) || !s.word(samples)) {
        std::printf("the frames do not start with the check's header\n");
        return 1;
    }
    const std::vector<float> angles = reachableAngles();
    // Must come before the loop, which indexes angles by i up to reachable.
    if (reachable != angles.size()) {
        std::printf("the firmware evaluated %u reachable angles, there are %zu\n", reachable, angles.size());
        return 1;
    }
    unsigned long differ = 0, notLibrary = 0, notAngle = 0;
    for (uint32_t i = 0; i < reachable + samples; ++i) {
        uint32_t x = 0, sine = 0, cosine = 0;
        if (!s.word(x) || !s.word(sine) || !s.word(cosine)) {
            std::printf("the frames end at input %u of %u\n", i, reachable + samples);
            return 1;
        }
        const float f = replay::floatFromBits(x);
        if (i < reachable && x != replay::floatBits(angles[i])) ++notAngle;
        const uint32_t hostSine = replay::floatBits(replay::newlibSinf(f)), hostCosine = replay::floatBits(replay::newlibCosf(f));
        if (hostSine != sine || hostCosine != cosine) {
            // Prints the first ten differences but counts them all.
            if (differ < 10)
                std::printf("x = %.9g (0x%08X): console sinf 0x%08X cosf 0x%08X, host 0x%08X 0x%08X\n", static_cast<double>(f),
                            x, sine, cosine, hostSine, hostCosine);
            ++differ;
        }
        // For information only: this count never affects the exit status.
        if (i < reachable && (replay::floatBits(std::sin(f)) != sine || replay::floatBits(std::cos(f)) != cosine)) ++notLibrary;
    }
    uint32_t done = 0;
    // Read straight after the last input's three words, so a wrong count in the header lands on
    // some other word.
    if (!s.word(done) || done != 0x454E4F44) {
        std::printf("the frames lack the check's end mark (the firmware's sample count was off)\n");
        return 1;
    }
    if (notAngle) {
        std::printf("%lu of the first %u inputs are not the reachable angles in order\n", notAngle, reachable);
        return 1;
    }
    if (differ) {
        std::printf("%lu of %u inputs differ\n", differ, reachable + samples);
        return 1;
    }
    std::printf("%u reachable angles and %u samples: sinf and cosf as the console's (this C library's own differ at %lu "
                "reachable angles)\n",
                reachable, samples, notLibrary);
    return 0;
}
