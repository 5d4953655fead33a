#include "PokittoRandom.h"

namespace pokitto_random {

namespace {

// The few divisors a toy draws with (a jitter width, the bed's two dimensions, placement ranges),
// each reciprocal computed once. Slots 0 and 1 start as real divisors so that `last` and `before`
// always are ones.
Modulus cache[4] = {Modulus::of(2), Modulus::of(3)};
unsigned nextSlot = 2;

const Modulus* modulusFor(uint32_t d) {
    for (const Modulus& c : cache)
        if (c.d == d) return &c;
    Modulus& c = cache[nextSlot];
    nextSlot = (nextSlot + 1) % 4;
    c = Modulus::of(d);
    return &c;
}

}  // namespace

const Modulus* last = &cache[0];
const Modulus* before = &cache[1];

// Divisors from 2 up take the reciprocal instead of the library's division (about 150 cycles on the
// console); the rest, and outputs a generator never gives, the plain remainder.
int remainderAgain(int x, int a) {
    if (a < 2 || x < 0) return x % a;
    const Modulus* found = modulusFor(static_cast<uint32_t>(a));
    before = last;
    last = found;
    return static_cast<int>(found->reduce(static_cast<uint32_t>(x)));
}

}  // namespace pokitto_random
