// The grain bed's speed limit in integer arithmetic: the float conversion, square root and double
// quotient it is defined by, in forms that give the same bits without floating point (the console has
// no FPU, and its soft-float routines cost hundreds of cycles a call).
#include <array>
#include <cstdint>

#include "GrainLoops.h"
#include "Orvane_GrainBed.h"

namespace {

// The speed v > 256 from its float bits: v = m * 2^(e - 23) with its 24-bit significand m and
// 8 <= e <= 15 (256 < v < 2^16). For a component c with |c| < 2v the double quotient (c as float,
// widened, times 256.0) / v is the rounding of |c| * 2^(31 - e) / m. That ratio is either a whole number
// or at least 1/m > 2^-24 away from one, far more than the double's half ulp below 512 (2^-44): its
// truncation is the integer quotient q = floor(512 a / m) of a = |c| * 2^(22 - e) < m, q < 512.
struct SpeedDivisor {
    uint32_t shift;  // 22 - e
    uint32_t m;
    uint32_t t;      // an under-estimate of 2^24 / (m / 2^15), for a first guess at the quotients
};

// floor(2^24 / (i + 1)) for the top nine bits i = 256 .. 511 of m: at most 2^24 / 2^15 * 2^15 / m,
// so the guess never exceeds q, and at most three short of it (the table's own rounding is 1/2^15
// relative, i + 1 instead of m / 2^15 at most 1/256, the dropped low bits of a less than one unit).
constexpr auto kReciprocal = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>((uint32_t{1} << 24) / (i + 257));
    return t;
}();

[[gnu::always_inline]] inline SpeedDivisor divisorOf(uint32_t vBits) {
    const uint32_t e = (vBits >> 23) - 127;
    const uint32_t m = (vBits & 0x7FFFFFu) | 0x800000u;
    return SpeedDivisor{22 - e, m, kReciprocal[(m >> 15) - 256]};
}

[[gnu::always_inline]] inline velocity_t quotient(velocity_t c, const SpeedDivisor& d) {
    const uint32_t mag = c < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(c)) : static_cast<uint32_t>(c);
    const uint32_t a = mag << d.shift;
    // (a / 2^8) * t < 2^16 * 2^16: no overflow. The remainder 512 a - q m is below 4m < 2^26, so it is
    // exact in 32 bits although 512 a is not.
    uint32_t q = ((a >> 8) * d.t) >> 22;
    uint32_t r = (a << 9) - q * d.m;
    while (r >= d.m) {
        r -= d.m;
        ++q;
    }
    return static_cast<velocity_t>(c < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q));
}

// static_cast<float>(n) for 2^16 < n <= 2^31: rounded to nearest, ties to even, as the conversion
// rounds. On the console the library's conversion counts leading zeros in software, one call more.
[[gnu::always_inline]] inline uint32_t floatBitsOf(uint32_t n) {
    uint32_t e = 16;  // n >= 2^e, found by halving the distance
    uint32_t t = n >> 16;
    if (t >= 256) e += 8, t >>= 8;
    if (t >= 16) e += 4, t >>= 4;
    if (t >= 4) e += 2, t >>= 2;
    if (t >= 2) e += 1;
    // The significand with its leading one adds one to the biased exponent e + 126; a rounding that
    // carries out of 24 bits moves on to the next power of two by itself.
    if (e <= 23) return ((e + 126) << 23) + (n << (23 - e));
    const uint32_t s = e - 23;
    uint32_t mant = n >> s;
    const uint32_t rest = n & ((1u << s) - 1), half = 1u << (s - 1);
    mant += rest > half || (rest == half && (mant & 1));
    return ((e + 126) << 23) + mant;
}

// sqrtf of a positive normal float, from and to its bits, without floating point; the soft-float square
// root costs the console about 300 cycles. f = M * 2^(E - 23) with its 24-bit significand M. With
// N = M * 2^23 for even E and M * 2^24 for odd E (2^46 <= N < 2^48), sqrtf(f) has the significand
// round(sqrt(N)) and the exponent floor(E / 2). An irrational root never lies halfway between two
// integers and an integer one needs no rounding, so nearest is the only rounding that matters.
//
// A table gives g ~ sqrt(N / 2^16) within 2^-9 and r ~ 2^30 / g. One Newton step with r brings
// x = 256 g within 40 of sqrt(N): N - x^2 is then below 2^31 in magnitude, so it is exact in 32-bit
// wrapping arithmetic although N and x^2 are not. A second step with it brings x within 2, and the
// same residue settles the last unit.
struct RootSeed {
    uint16_t g;
    uint16_t r;
};

// For 7 significand bits below the leading one and the parity of E: g = round(sqrt(N / 2^16)) at the
// middle of the range of N they select, r = floor(2^30 / g). 2^15 < g < 2^16, r < 2^15.
// Word-aligned: the console's speed limit loads a seed as one word.
alignas(4) constexpr auto kRootSeed = [] {
    std::array<RootSeed, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t parity = i >> 7, m = 0x800000u + ((i & 0x7Fu) << 16) + 0x8000u;
        const uint64_t n = static_cast<uint64_t>(m) << (7 + parity);
        uint64_t g = 0;
        for (uint64_t bit = uint64_t{1} << 16; bit; bit >>= 1)
            if ((g + bit) * (g + bit) <= n) g += bit;
        if (n - g * g > g) ++g;
        t[i] = RootSeed{static_cast<uint16_t>(g), static_cast<uint16_t>((uint32_t{1} << 30) / g)};
    }
    return t;
}();

[[gnu::always_inline]] inline uint32_t sqrtBitsOf(uint32_t fBits) {
    const uint32_t biased = fBits >> 23;            // 1 .. 254
    const uint32_t odd = (biased & 1u) ^ 1u;        // E = biased - 127 is odd
    const uint32_t m = (fBits & 0x7FFFFFu) | 0x800000u;
    const RootSeed seed = kRootSeed[(odd << 7) | ((m >> 16) & 0x7Fu)];
    const uint32_t g = seed.g, r = seed.r;
    // N / 2^16, exact: the low bits of N are zero.
    const uint32_t top = m << (7 + odd);
    // The first step: x = 256 g + (top - g^2) * 2^7 / g; |top - g^2| < 2^24.
    const int32_t d0 = static_cast<int32_t>(top - g * g);
    uint32_t x = (g << 8) + static_cast<uint32_t>(((d0 >> 9) * static_cast<int32_t>(r)) >> 14);
    // The second: x += (N - x^2) / (2x), with 1/(2x) ~ r / 2^39.
    const uint32_t low = m << (23 + odd);  // N mod 2^32
    const int32_t d1 = static_cast<int32_t>(low - x * x);
    x += static_cast<uint32_t>(((d1 >> 16) * static_cast<int32_t>(r)) >> 23);
    // x = floor(sqrt(N)) once 0 <= N - x^2 <= 2x, then nearest.
    int32_t d = static_cast<int32_t>(low - x * x);
    while (d < 0) {
        --x;
        d += static_cast<int32_t>(2 * x + 1);
    }
    while (d > static_cast<int32_t>(2 * x)) {
        d -= static_cast<int32_t>(2 * x + 1);
        ++x;
    }
    if (d > static_cast<int32_t>(x)) ++x;
    return ((((biased + 127) >> 1) - 1) << 23) + x;
}

}  // namespace

uint32_t Orvane_GrainBed::sqrtBits(uint32_t fBits) { return sqrtBitsOf(fBits); }

uint32_t Orvane_GrainBed::floatBits(uint32_t n) { return floatBitsOf(n); }

velocity_t Orvane_GrainBed::limited(velocity_t c, uint32_t vBits) { return quotient(c, divisorOf(vBits)); }

GrainSpeedUp grainSpeedUp(int16_t ax, int16_t ay) { return GrainSpeedUp{ax, ay, kRootSeed.data(), kReciprocal.data()}; }

// Out of line: in the step's loop its values would crowd out the loop's own.
void limitGrainSpeed(Grain& g, uint32_t v2) {
    // v = sqrtf(v2 as float); each component becomes (vx as float, widened, times 256.0) / v in double
    // precision, truncated. floatBitsOf(), sqrtBitsOf() and quotient() get the same values without
    // floating point.
    const SpeedDivisor d = divisorOf(sqrtBitsOf(floatBitsOf(v2)));
    g.vx = quotient(g.vx, d);
    g.vy = quotient(g.vy, d);
}
