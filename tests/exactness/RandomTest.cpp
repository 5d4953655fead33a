// random(a) without the library's division: the reciprocal remainder against %.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "PokittoRandom.h"
#include "RandomModulus.h"
#include "Sweep.h"
#include "board.h"

namespace {

using pokitto_random::Modulus;

// The divisors the toys draw with: the bed's jitter widths (11 in tiltsand; 3 .. 9 at other az), its
// 55 x 44 placement, grainflow's placement (51, 40) and jitter (20).
constexpr uint32_t kToyDivisors[] = {3, 5, 7, 9, 11, 20, 40, 44, 51, 55};

// The estimate floor(x m / 2^s) is never below floor(x / d) (m >= 2^s / d) and never falls as x
// grows, so where it is right at the top q d + d - 1 of every block of d values it is right across
// the block. Checking every block top below 2^31 covers every generator output.
class EveryGeneratorOutput : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EveryGeneratorOutput, ForTheDivisor) {
    const uint32_t d = GetParam();
    const Modulus mod = Modulus::of(d);
    // Sanitizer builds take every 97th block and the last blocks below 2^31.
    const uint32_t stride = kSanitized ? 97 : 1;
    const uint32_t blocks = 0x80000000u / d;
    for (uint32_t q = 0; q < blocks; q += stride) {
        const uint32_t top = q * d + d - 1;
        if (mod.reduce(top) != d - 1) FAIL() << top << " % " << d;
    }
    for (uint32_t x = 0x7FFFFFFFu; x > 0x7FFFFFFFu - 4 * d; --x) ASSERT_EQ(mod.reduce(x), x % d) << x;
    ASSERT_EQ(mod.reduce(0), 0u);
    ASSERT_EQ(mod.reduce(d), 0u);
}

INSTANTIATE_TEST_SUITE_P(RandomModulus, EveryGeneratorOutput, ::testing::ValuesIn(kToyDivisors));

// The conditions the argument rests on, for every divisor up to 2^16 and a sample above.
TEST(RandomModulus, ReciprocalBoundsForEveryDivisor) {
    auto check = [](uint32_t d) {
        const Modulus mod = Modulus::of(d);
        const uint32_t l = mod.shift + 1;
        const unsigned __int128 twoS = static_cast<unsigned __int128>(1) << (31 + l);
        const unsigned __int128 md = static_cast<unsigned __int128>(mod.m) * d;
        return (uint64_t{1} << l) >= d && (l == 1 || (uint64_t{1} << (l - 1)) < d) && md >= twoS &&
               md - twoS < d;
    };
    for (uint32_t d = 2; d <= 65536; ++d) ASSERT_TRUE(check(d)) << d;
    std::uniform_int_distribution<uint32_t> any(2, 0x7FFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t d = any(sampler());
        ASSERT_TRUE(check(d)) << d;
    }
    ASSERT_TRUE(check(0x7FFFFFFFu));
    ASSERT_TRUE(check(0x40000000u));
}

TEST(RandomModulus, RandomOutputsAndDivisorsOfTheWholeType) {
    auto& rng = sampler();
    std::uniform_int_distribution<uint32_t> output(0, 0x7FFFFFFFu), divisor(2, 0x7FFFFFFFu),
        small(2, 1000);
    for (uint64_t i = 0; i < kSamples; ++i) {
        const uint32_t x = output(rng), d = (i & 1) ? divisor(rng) : small(rng);
        if (Modulus::of(d).reduce(x) != x % d) FAIL() << x << " % " << d;
    }
}

// The folded form of the console's runs of draws (RandomPairs.S), for every divisor it takes: the
// folds leave every x below 2^31 at some z no larger than foldedMax (each value of the upper half
// gives a run of z from yh c up, checked here run by run), and for every such z the short reciprocal
// and its correction give z % d in 32-bit arithmetic, with z * near never wrapping. Above kFoldMax
// the loop is never chosen.
TEST(RandomModulus, FoldedFormForEveryValueOfEveryFoldedDivisor) {
    for (uint32_t d = 2; d <= 65535; ++d) {
        const Modulus mod = Modulus::of(d);
        ASSERT_EQ(mod.near != 0, d <= Modulus::kFoldMax) << d;
        if (mod.near == 0) continue;
        const uint32_t c = mod.fold, zMax = Modulus::foldedMax(c);
        ASSERT_EQ(c, 0x10000u % d);
        ASSERT_EQ(mod.near, (0x20000u + d - 1) / d);
        const uint64_t yMax = uint64_t{0x7FFF} * c + 0xFFFF;  // from xh < 2^15 and xl < 2^16
        for (uint64_t yh = 0; yh <= yMax >> 16; ++yh) {
            const uint64_t yl = yh == yMax >> 16 ? (yMax & 0xFFFF) : 0xFFFF;
            ASSERT_LE(yh * c + yl, zMax) << d;
        }
        ASSERT_LT(zMax, 0x20000u) << d;
        ASSERT_LT(uint64_t{zMax} * mod.near, uint64_t{1} << 32) << d;
        for (uint32_t z = 0; z <= zMax; ++z)
            if (mod.reduceFolded(z) != z % d) FAIL() << z << " % " << d;
    }
}

// The toys' divisors take the folded loop; the whole form against % on the ends of the output range
// and random outputs, for every divisor it takes.
TEST(RandomModulus, FoldedFormAgainstTheRemainder) {
    for (uint32_t d : kToyDivisors) ASSERT_NE(Modulus::of(d).near, 0u) << d;
    std::uniform_int_distribution<uint32_t> output(0, 0x7FFFFFFFu);
    const int perDivisor = kSanitized ? 2000 : 40000;
    for (uint32_t d = 2; d <= Modulus::kFoldMax; ++d) {
        const Modulus mod = Modulus::of(d);
        for (uint32_t x = 0; x < 4 * d; ++x) ASSERT_EQ(mod.foldReduce(x), x % d) << x << " % " << d;
        for (uint32_t x = 0x7FFFFFFFu; x > 0x7FFFFFFFu - 4 * d; --x)
            ASSERT_EQ(mod.foldReduce(x), x % d) << x << " % " << d;
        for (int i = 0; i < perDivisor; ++i) {
            const uint32_t x = output(sampler());
            if (mod.foldReduce(x) != x % d) FAIL() << x << " % " << d;
        }
    }
}

// random() itself, with its cache of reciprocals: the same draws as rand() % a, for divisors that
// keep pushing each other out of the cache, for 1, and for divisors the reciprocal does not take.
TEST(RandomModulus, DrawsEqualTheLibraryRemainder) {
    const std::vector<int> divisors = {11, 55, 44, 11, 51, 40, 20, 11, 3, 1, 2, 65536, 0x7FFFFFFF, -7, 55, 44};
    for (uint32_t seed : {1u, 5u, 34u, 123456789u}) {
        std::vector<int> want, got;
        board::rngSeed(seed);
        for (int i = 0; i < 20000; ++i) {
            const int a = divisors[static_cast<size_t>(i) % divisors.size()];
            want.push_back(board::rngNext() % a);
            const int lo = a > INT_MAX - 17 ? a - 17 : a;  // a range of 17 that fits an int
            want.push_back(lo + board::rngNext() % 17);
        }
        board::rngSeed(seed);
        for (int i = 0; i < 20000; ++i) {
            const int a = divisors[static_cast<size_t>(i) % divisors.size()];
            got.push_back(random(a));
            const int lo = a > INT_MAX - 17 ? a - 17 : a;
            got.push_back(random(lo, lo + 17));
        }
        ASSERT_EQ(got, want) << "seed " << seed;
    }
}

}  // namespace
