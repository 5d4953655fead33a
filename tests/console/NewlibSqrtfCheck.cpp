// The console C library's sqrtf and int-to-float conversion against the grain bed's integer forms of
// them (Orvane_GrainBed::floatBits, sqrtBits), which every board runs in the speed limit in their place:
// every speed squared v2 from 65537 to 2 * 389^2 (all the velocity pairs the toys reach with scale 1,
// -389 .. 389 on both axes, give one of these), and 300,000 drawn from the whole 16-bit range of pairs.
// Frame 0 shows the result: every pixel is the mask of failed checks.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CheckScreen.h"
#include "Orvane_GrainBed.h"
#include "board.h"

struct GrainBedProbe {
    static uint32_t floatBits(uint32_t n) { return Orvane_GrainBed::floatBits(n); }
    static uint32_t sqrtBits(uint32_t f) { return Orvane_GrainBed::sqrtBits(f); }
};

namespace {



// Through volatile pointers: the library's own square root and conversion, not the compiler's.
float (*volatile root)(float) = sqrtf;
float toFloat(uint32_t n) {
    volatile uint32_t v = n;
    return static_cast<float>(v);
}

uint8_t check(uint32_t v2) {
    const float f = toFloat(v2);
    uint32_t fBits, rBits;
    std::memcpy(&fBits, &f, 4);
    const float r = root(f);
    std::memcpy(&rBits, &r, 4);
    uint8_t failed = 0;
    if (GrainBedProbe::floatBits(v2) != fBits) failed |= 1;
    if (GrainBedProbe::sqrtBits(fBits) != rBits) failed |= 2;
    return failed;
}

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    for (uint32_t v2 = 65537; v2 <= 2u * 389u * 389u; ++v2) failed |= check(v2);
    unsigned over = 0;
    for (int k = 0; k < 300000; ++k) {
        const uint32_t r = check_screen::draw();
        const int32_t vx = static_cast<int16_t>(r), vy = static_cast<int16_t>(r >> 16);
        const uint32_t v2 = static_cast<uint32_t>(vx * vx) + static_cast<uint32_t>(vy * vy);
        if (v2 > 65536u) failed |= check(v2), ++over;
    }
    if (over < 290000) failed |= 4;  // the draws missed the range above the limit

    check_screen::show(failed);
}
