#include "PokittoRandom.h"

#include <cstddef>

namespace pokitto_random {

namespace {

// The few divisors a toy draws with (a jitter width, the bed's two dimensions, placement ranges),
// each reciprocal computed once. Slots 0 and 1 start as real divisors so that `last` and `before`
// always are ones.
Modulus cache[4] = {Modulus::of(2), Modulus::of(3)};
unsigned nextSlot = 2;

// Out of line: the lookup that finds its divisor then saves no registers for the computation.
[[gnu::noinline]] const Modulus* newModulus(uint32_t d) {
    Modulus& c = cache[nextSlot];
    nextSlot = (nextSlot + 1) % 4;
    c = Modulus::of(d);
    return &c;
}

const Modulus* modulusFor(uint32_t d) {
    for (const Modulus& c : cache)
        if (c.d == d) return &c;
    return newModulus(d);
}

}  // namespace

const Modulus* last = &cache[0];
const Modulus* before = &cache[1];

// Divisors from 2 up take the reciprocal instead of the library's division (a long loop on the
// console, which has no divide instruction); the rest, and outputs a generator never gives, the plain
// remainder.
int remainderAgain(int x, int a) {
    if (a < 2 || x < 0) return x % a;
    const Modulus* found = modulusFor(static_cast<uint32_t>(a));
    before = last;
    last = found;
    return static_cast<int>(found->reduce(static_cast<uint32_t>(x)));
}

}  // namespace pokitto_random

#if defined(POKITTO_RNG_IS_RAND)
// RandomPairs.S, on the layouts asserted below.
extern "C" {
void consoleRemainderPairs(uint16_t* out, uint32_t pairs, const pokitto_random::Modulus* a,
                           const pokitto_random::Modulus* b, console_rand::State* s);
void consoleFoldPairs(uint16_t* out, uint32_t pairs, const pokitto_random::Modulus* a,
                      const pokitto_random::Modulus* b, console_rand::State* s);
}
static_assert(offsetof(pokitto_random::Modulus, d) == 0 && offsetof(pokitto_random::Modulus, m) == 4 &&
              offsetof(pokitto_random::Modulus, shift) == 8 && offsetof(pokitto_random::Modulus, fold) == 12 &&
              offsetof(pokitto_random::Modulus, near) == 16 && offsetof(console_rand::State, lo) == 0 &&
              offsetof(console_rand::State, hi) == 4);

namespace {

using RunOfPairs = void (*)(uint16_t*, uint32_t, const pokitto_random::Modulus*, const pokitto_random::Modulus*,
                            console_rand::State*);

// The two divisors of the last run, copied, and the loop that takes them: a toy calls with the same two
// run after run, and looking up b may take the cache slot a was found in.
struct PairOfDivisors {
    int a = 0, b = 0;
    pokitto_random::Modulus ma, mb;
    RunOfPairs run = nullptr;
} pairOf;

[[gnu::noinline]] void takePair(int a, int b) {
    pairOf.ma = *pokitto_random::modulusFor(static_cast<uint32_t>(a));
    pairOf.mb = b == a ? pairOf.ma : *pokitto_random::modulusFor(static_cast<uint32_t>(b));
    pairOf.a = a;
    pairOf.b = b;
    pairOf.run = pairOf.ma.near != 0 && pairOf.mb.near != 0 ? consoleFoldPairs : consoleRemainderPairs;
}

}  // namespace
#endif

namespace {

[[gnu::noinline]] void pairsOneAtATime(uint16_t* out, unsigned pairs, int a, int b) {
    for (unsigned k = 0; k < pairs; ++k) {
        out[2 * k] = static_cast<uint16_t>(random(a));
        out[2 * k + 1] = static_cast<uint16_t>(random(b));
    }
}

}  // namespace

void randomPairs(uint16_t* out, unsigned pairs, int a, int b) {
#if defined(POKITTO_RNG_IS_RAND)
    if (a >= 2 && b >= 2) {
        if (a != pairOf.a || b != pairOf.b) takePair(a, b);
        pairOf.run(out, pairs, &pairOf.ma, &pairOf.mb, &console_rand::state);
        return;
    }
#endif
    pairsOneAtATime(out, pairs, a, b);
}
