// x % d for the generator's values without a divide instruction: one widening multiply by a reciprocal.
#pragma once
#include <cstdint>

namespace pokitto_random {

// For 2 <= d < 2^31 and 0 <= x < 2^31: with l = ceil(log2 d), s = 31 + l and m = ceil(2^s / d), the
// quotient floor(x * m / 2^s) is exactly floor(x / d). m * d = 2^s + err with 0 <= err < d <= 2^l, so
// x * m / 2^s = x / d + x * err / (d * 2^s), and x * err < 2^31 * 2^l = 2^s keeps the excess below 1/d,
// too little to reach the next multiple of d. m stays below 2^32 (2^(l-1) < d unless d is a power of
// two, where m = 2^31).
struct Modulus {
    uint32_t d = 0;
    uint32_t m = 0;
    uint32_t shift = 0;  // s - 32 = l - 1

    static constexpr Modulus of(uint32_t d) {
        uint32_t l = 0;
        while ((uint64_t{1} << l) < d) ++l;
        const uint64_t twoS = uint64_t{1} << (31 + l);
        return Modulus{d, static_cast<uint32_t>((twoS + d - 1) / d), l - 1};
    }

    // The high word of x * m, in four 16-bit products (the Cortex-M0+ has no long multiply).
    [[gnu::always_inline]] static uint32_t mulHigh(uint32_t x, uint32_t m) {
        const uint32_t xl = x & 0xFFFFu, xh = x >> 16, ml = m & 0xFFFFu, mh = m >> 16;
        const uint32_t low = xl * ml;
        const uint32_t mid1 = xh * ml + (low >> 16);        // < 2^31 + 2^16
        const uint32_t mid2 = xl * mh + (mid1 & 0xFFFFu);   // < 2^32
        return xh * mh + (mid1 >> 16) + (mid2 >> 16);
    }

    [[gnu::always_inline]] uint32_t reduce(uint32_t x) const { return x - (mulHigh(x, m) >> shift) * d; }
};

}  // namespace pokitto_random
