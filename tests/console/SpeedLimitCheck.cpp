// The console's speed limit (SpeedLimit.S) against the grain bed's C++ one (limitGrainSpeed):
// every velocity pair the toys reach with scale 1 (-389 .. 389 on both axes), pairs of the whole 16-bit
// range, and speeds squared at each exponent's ends and the float rounding's halfway points, from
// 65537 to 2^31; and the console's whole first loop of the step (velocities and limit) against
// speedUp(). Frame 0 shows the result: every pixel is the mask of failed checks.
#include <cstdint>

#include "GrainLoops.h"
#include "CheckScreen.h"
#include "board.h"

// SpeedLimit.S: the speed limit alone, as in grainSpeedLoop().
extern "C" void consoleLimitSpeed(Grain* g, uint32_t v2, const void* roots, const uint16_t* reciprocals);

namespace {

unsigned limited;  // cases over the limit, all checks

// Both limits on (vx, vy) with speed squared v2; false when they differ in any field.
bool same(int32_t vx, int32_t vy, uint32_t v2) {
    Grain a{1234, 5678, static_cast<velocity_t>(vx), static_cast<velocity_t>(vy)}, b = a;
    limitGrainSpeed(a, v2);
    {
        const GrainSpeedUp s = grainSpeedUp(0, 0);
        consoleLimitSpeed(&b, v2, s.roots, s.reciprocals);
    }
    ++limited;
    return a.x == b.x && a.y == b.y && a.vx == b.vx && a.vy == b.vy;
}

bool samePair(int32_t vx, int32_t vy) {
    const uint32_t v2 = static_cast<uint32_t>(vx * vx) + static_cast<uint32_t>(vy * vy);
    return v2 <= 65536u || same(vx, vy, v2);
}

uint32_t isqrt(uint32_t n) {
    uint32_t r = 0;
    for (uint32_t bit = 1u << 15; bit; bit >>= 1)
        if ((r + bit) * (r + bit) <= n) r += bit;
    return r;
}

// Components below the speed, as the quotients require: the speed itself, a third of it, both signs.
bool sameSpeed(uint32_t v2) {
    uint32_t c = isqrt(v2);
    if (c > 32767) c = 32767;
    const int32_t s = static_cast<int32_t>(c), t = s / 3;
    return same(s, -t, v2) && same(-s, t, v2) && same(t, s, v2) && same(-t, -s, v2);
}

// The whole first loop (grainSpeedLoop) against speedUp() with the C++ limit: runs of up to 64
// grains with random velocities, draws and accelerations, the toys' few and any.
bool sameLoop() {
    static Grain a[64], b[64];
    alignas(4) static uint16_t jitter[128];
    const unsigned n = check_screen::draw() % 65;
    const bool wide = check_screen::draw() % 4 == 0;
    const auto any = [wide](uint32_t small) {
        const uint32_t r = check_screen::draw();
        return static_cast<int16_t>(wide ? r : r % (2 * small + 1) - small);
    };
    const int16_t ax = any(140), ay = any(140);
    for (unsigned i = 0; i < n; ++i) {
        a[i] = b[i] = Grain{static_cast<position_t>(check_screen::draw() % 0x1000000), static_cast<position_t>(check_screen::draw() % 0x1000000),
                            any(300), any(300)};
        jitter[2 * i] = static_cast<uint16_t>(wide ? check_screen::draw() : check_screen::draw() % 11);
        jitter[2 * i + 1] = static_cast<uint16_t>(wide ? check_screen::draw() : check_screen::draw() % 11);
    }
    speedUp(a, a + n, jitter, ax, ay, [](Grain& g, uint32_t v2) {
        limitGrainSpeed(g, v2);
        ++limited;
    });
    const GrainSpeedUp s = grainSpeedUp(ax, ay);
    grainSpeedLoop(b, b + n, jitter, &s);
    for (unsigned i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].vx != b[i].vx || a[i].vy != b[i].vy) return false;
    return true;
}

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    for (int32_t vx = -389; vx <= 389; ++vx)
        for (int32_t vy = -389; vy <= 389; ++vy)
            if (!samePair(vx, vy)) failed |= 1;
    for (int k = 0; k < 200000; ++k) {
        const uint32_t r = check_screen::draw();
        if (!samePair(static_cast<int16_t>(r), static_cast<int16_t>(r >> 16))) failed |= 2;
    }
    for (uint32_t e = 16; e <= 31; ++e) {
        const uint32_t p = 1u << e;
        for (uint32_t k = 0; k <= 64; ++k) {
            if (p - k > 65536u && !sameSpeed(p - k)) failed |= 4;
            if (e < 31 && !sameSpeed(p + k + 1)) failed |= 4;
            if (e > 24) {
                // halfway between neighbouring floats and either side of it
                const uint32_t half = p + (2 * k + 1) * (1u << (e - 24));
                if (!sameSpeed(half) || !sameSpeed(half - 1) || !sameSpeed(half + 1)) failed |= 4;
            }
        }
    }
    for (int k = 0; k < 20000; ++k) {
        const uint32_t v2 = 65537u + check_screen::draw() % (0x80000000u - 65536u);
        if (!sameSpeed(v2)) failed |= 4;
    }
    for (int k = 0; k < 3000; ++k)
        if (!sameLoop()) failed |= 8;
    if (limited < 500000) failed |= 1;  // the sweeps did not reach the limit: masks go up to 15

    check_screen::show(failed);
}
