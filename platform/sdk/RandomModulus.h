// x % d for the generator's values without a divide instruction: one widening multiply by a reciprocal,
// or, for small divisors, two folds and one short multiply.
#pragma once
#include <cstdint>

namespace pokitto_random {

// For 2 <= d < 2^31 and 0 <= x < 2^31: with l = ceil(log2 d), s = 31 + l and m = ceil(2^s / d), the
// quotient floor(x * m / 2^s) is exactly floor(x / d). m * d = 2^s + err with 0 <= err < d <= 2^l, so
// x * m / 2^s = x / d + x * err / (d * 2^s), and x * err < 2^31 * 2^l = 2^s keeps the excess below 1/d,
// too little to reach the next multiple of d. m stays below 2^32 (2^(l-1) < d unless d is a power of
// two, where m = 2^31).
//
// The folded form, for d up to kFoldMax: with c = 2^16 mod d, x = xh 2^16 + xl is xh c + xl modulo d.
// Folded twice, x < 2^31 comes down to z <= foldedMax(c) < 2^17. With n = ceil(2^17 / d), n d = 2^17 + e
// and 0 <= e < d, so z n / 2^17 = z / d + z e / (d 2^17) exceeds z / d by less than 1: floor(z n / 2^17)
// is the quotient or one more, and z less that many d, if negative, is one d short. z n fits 32 bits.
// RandomTest.cpp checks every z of every such divisor.
struct Modulus {
    static constexpr uint32_t kFoldMax = 256;

    uint32_t d = 0;
    uint32_t m = 0;
    uint32_t shift = 0;  // s - 32 = l - 1
    uint32_t fold = 0;   // c = 2^16 mod d
    uint32_t near = 0;   // n = ceil(2^17 / d) for d <= kFoldMax; 0 where the folded form is not used

    static constexpr Modulus of(uint32_t d) {
        uint32_t l = 0;
        while ((uint64_t{1} << l) < d) ++l;
        const uint64_t twoS = uint64_t{1} << (31 + l);
        const bool folds = d <= kFoldMax;
        return Modulus{d, static_cast<uint32_t>((twoS + d - 1) / d), l - 1, folds ? 0x10000u % d : 0u,
                       folds ? (0x20000u + d - 1) / d : 0u};
    }

    // The largest z that two folds by c leave of an x below 2^31.
    static constexpr uint32_t foldedMax(uint32_t c) {
        const uint32_t yMax = 0x7FFFu * c + 0xFFFFu, top = yMax >> 16;
        const uint32_t atTop = top * c + (yMax & 0xFFFFu);
        const uint32_t below = top == 0 ? 0u : (top - 1) * c + 0xFFFFu;
        return atTop > below ? atTop : below;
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

    // The folded form's last step, z % d for z <= foldedMax(fold), in 32-bit arithmetic.
    [[gnu::always_inline]] uint32_t reduceFolded(uint32_t z) const {
        const uint32_t qd = ((z * near) >> 17) * d;
        return z >= qd ? z - qd : z - qd + d;
    }

    // x % d for x < 2^31 and near != 0: the arithmetic of RandomPairs.S's folded loop.
    [[gnu::always_inline]] uint32_t foldReduce(uint32_t x) const {
        const uint32_t y = (x >> 16) * fold + (x & 0xFFFFu);
        return reduceFolded((y >> 16) * fold + (y & 0xFFFFu));
    }
};

}  // namespace pokitto_random
