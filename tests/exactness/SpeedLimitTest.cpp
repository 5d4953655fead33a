// The grain bed's speed limit: integer square root and quotients against sqrtf and the two double
// divisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Orvane_GrainBed.h"
#include "Sweep.h"

struct GrainBedProbe {
    static velocity_t limited(velocity_t c, uint32_t vBits) { return Orvane_GrainBed::limited(c, vBits); }
    static uint32_t floatBits(uint32_t n) { return Orvane_GrainBed::floatBits(n); }
    static uint32_t sqrtBits(uint32_t f) { return Orvane_GrainBed::sqrtBits(f); }
};

namespace {

struct Pair {
    velocity_t vx, vy;
    bool operator==(const Pair&) const = default;
};

// The step as written out: sqrtf of v2 as float, then each component as float, widened, times 256.0,
// divided by v widened, truncated toward zero, stored into 16 bits.
Pair literal(velocity_t vx, velocity_t vy) {
    const uint32_t v2 = static_cast<uint32_t>(vx * vx) + static_cast<uint32_t>(vy * vy);
    if (v2 <= 65536u) return {vx, vy};
    const float v = sqrtf(static_cast<float>(v2));
    return {static_cast<velocity_t>(
                static_cast<int>((static_cast<double>(static_cast<float>(vx)) * 256.0) / static_cast<double>(v))),
            static_cast<velocity_t>(
                static_cast<int>((static_cast<double>(static_cast<float>(vy)) * 256.0) / static_cast<double>(v)))};
}

Pair rewritten(velocity_t vx, velocity_t vy) {
    const uint32_t v2 = static_cast<uint32_t>(vx * vx) + static_cast<uint32_t>(vy * vy);
    if (v2 <= 65536u) return {vx, vy};
    const uint32_t bits = GrainBedProbe::sqrtBits(GrainBedProbe::floatBits(v2));
    return {GrainBedProbe::limited(vx, bits), GrainBedProbe::limited(vy, bits)};
}

// With scale 1 a step adds (ax * 1) / 256 - az + random(2 az + 1) to a component that the previous
// step left at |v| <= 256: at most 127 + 5 and at least -128 - 5, so every component the limit sees
// lies in -389 .. 388. The sweep takes -389 .. 389 on both axes.
TEST(SpeedLimit, EveryPairReachableWithScaleOne) {
    long over = 0;
    for (int vx = -389; vx <= 389; ++vx)
        for (int vy = -389; vy <= 389; ++vy) {
            const auto x = static_cast<velocity_t>(vx), y = static_cast<velocity_t>(vy);
            const Pair want = literal(x, y), got = rewritten(x, y);
            if (!(want == got)) FAIL() << "vx " << vx << " vy " << vy << ": " << got.vx << "," << got.vy
                                       << " instead of " << want.vx << "," << want.vy;
            over += vx * vx + vy * vy > 65536;
        }
    EXPECT_GT(over, 300000);  // most of the square lies over the limit
}

TEST(SpeedLimit, ExamplesAndEdges) {
    EXPECT_EQ(rewritten(300, 400), (Pair{153, 204}));
    EXPECT_EQ(rewritten(256, 0), (Pair{256, 0}));
    EXPECT_EQ(rewritten(-999, 3), (Pair{-255, 0}));
    EXPECT_EQ(rewritten(257, 0), (Pair{256, 0}));
    // Two components of -32768 make v2 exactly 2^31, the largest speed the 16-bit fields can hold.
    EXPECT_EQ(rewritten(-32768, -32768), literal(-32768, -32768));
    EXPECT_EQ(rewritten(32767, -32768), literal(32767, -32768));
    EXPECT_EQ(rewritten(-32768, 0), (Pair{-256, 0}));
}

TEST(SpeedLimit, RandomPairsOfTheWholeType) {
    std::uniform_int_distribution<int> any(-32768, 32767);
    auto& rng = sampler();
    for (uint64_t i = 0; i < kSamples; ++i) {
        const auto x = static_cast<velocity_t>(any(rng)), y = static_cast<velocity_t>(any(rng));
        const Pair want = literal(x, y), got = rewritten(x, y);
        if (!(want == got)) FAIL() << "vx " << x << " vy " << y;
    }
}

// The quotient alone, for any float speed 256 < v < 65536 and any 16-bit component below 2v, not
// only the speeds sqrtf gives: (c as float, widened, * 256.0) / v widened, truncated.
TEST(SpeedLimit, QuotientForRandomFloatSpeeds) {
    auto& rng = sampler();
    std::uniform_int_distribution<uint32_t> bitsOf(0x43800001u, 0x477FFFFFu);  // just above 256 .. below 65536
    for (uint64_t i = 0; i < kSamples; ++i) {
        const uint32_t bits = bitsOf(rng);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        const int limit = static_cast<int>(std::fmin(2.0f * v - 1.0f, 32768.0f));
        const int c = std::uniform_int_distribution<int>(-limit, std::min(limit, 32767))(rng);
        const auto want = static_cast<velocity_t>(
            static_cast<int>((static_cast<double>(static_cast<float>(c)) * 256.0) / static_cast<double>(v)));
        if (GrainBedProbe::limited(static_cast<velocity_t>(c), bits) != want) FAIL() << "c " << c << " v " << v;
    }
}

// The conversion of v2 to float: every value over the limit up to 2^31 (sanitizer builds every 4099th,
// plus each power of two and the values around it, where the exponent and the rounding change).
TEST(SpeedLimit, FloatOfEverySquaredSpeed) {
    auto same = [](uint32_t n) {
        const float f = static_cast<float>(n);
        uint32_t want;
        std::memcpy(&want, &f, sizeof want);
        return GrainBedProbe::floatBits(n) == want;
    };
    const uint32_t stride = kSanitized ? 4099 : 1;
    for (uint64_t n = 65537; n <= 0x80000000u; n += stride)
        if (!same(static_cast<uint32_t>(n))) FAIL() << n;
    for (uint32_t e = 17; e <= 31; ++e) {
        const uint32_t p = 1u << e;
        for (uint32_t k = 0; k <= 300; ++k) {
            ASSERT_TRUE(same(p - k)) << p - k;
            if (e == 31) continue;  // nothing above 2^31 reaches the conversion
            ASSERT_TRUE(same(p + k)) << p + k;
            // halfway between neighbouring floats, where ties go to even
            if (e > 24) {
                ASSERT_TRUE(same(p + (2 * k + 1) * (1u << (e - 24)))) << e << " " << k;
            }
        }
    }
    ASSERT_TRUE(same(0x80000000u));
}

// The square root of every float that v2 can convert to, 65537 .. 2^31: fifteen exponents of both
// parities, so every significand with either parity, which is all the route looks at (sanitizer builds
// every 4099th, plus both ends of each exponent).
TEST(SpeedLimit, SquareRootOfEveryFloatSquaredSpeed) {
    auto same = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        const float r = sqrtf(f);
        uint32_t want;
        std::memcpy(&want, &r, sizeof want);
        return GrainBedProbe::sqrtBits(bits) == want;
    };
    const uint32_t first = GrainBedProbe::floatBits(65537), last = GrainBedProbe::floatBits(0x80000000u);
    const uint32_t stride = kSanitized ? 4099 : 1;
    for (uint32_t b = first; b <= last; b += stride)
        if (!same(b)) FAIL() << std::hex << b;
    for (uint32_t e = 144; e <= 158; ++e)
        for (uint32_t k = 0; k < 64; ++k) {
            ASSERT_TRUE(same(e << 23 | k)) << e << " " << k;
            ASSERT_TRUE(same(e << 23 | (0x7FFFFFu - k))) << e << " " << k;
        }
}

}  // namespace
