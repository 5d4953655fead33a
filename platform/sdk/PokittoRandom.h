// random() of the console SDK: draws from the C library generator that Core::begin() seeds.
#pragma once
#include "RandomModulus.h"
#include "board.h"
#if defined(POKITTO_RNG_IS_RAND)
#include "ConsoleRand.h"
#endif

namespace pokitto_random {

// The board's generator. Where it is rand() itself (the firmware's rand() shares the state), in its
// inline form: the toys draw per grain, and on the console a call costs as much as the draw.
inline int next() {
#if defined(POKITTO_RNG_IS_RAND)
    return console_rand::next();
#else
    return board::rngNext();
#endif
}

// The reciprocals of the two divisors drawn with most recently (placement alternates between two);
// never ones below 2.
extern const Modulus* last;
extern const Modulus* before;
// rand() % a for every a and x, making a the `last` divisor.
int remainderAgain(int x, int a);

// rand() % a: the same value for every a and every generator output. Inline because the grain bed
// draws twice per grain with one divisor, and on the console a call costs as much as the reduction.
[[gnu::always_inline]] inline int remainder(int x, int a) {
    const uint32_t d = static_cast<uint32_t>(a);
    if (__builtin_expect(x >= 0, 1)) {
        const Modulus* m = last;
        if (__builtin_expect(d != m->d, 0)) m = before;
        if (__builtin_expect(d == m->d, 1)) return static_cast<int>(m->reduce(static_cast<uint32_t>(x)));
    }
    return remainderAgain(x, a);
}

}  // namespace pokitto_random

// rand() % a, then rand() % b, `pairs` times, into out[0], out[1], out[2], ...: exactly the draws of that
// many random(a), random(b) in turn, for a, b > 0 with results below 2^16. For runs of draws, where a
// call per draw would cost more than the draw: on the console the state stays in registers throughout.
void randomPairs(uint16_t* out, unsigned pairs, int a, int b);

// rand() % a: 0 .. a-1 for a > 0.
[[gnu::always_inline]] inline int random(int a) { return pokitto_random::remainder(pokitto_random::next(), a); }
// a + rand() % (b - a): a .. b-1 for b > a.
[[gnu::always_inline]] inline int random(int a, int b) { return a + pokitto_random::remainder(pokitto_random::next(), b - a); }
