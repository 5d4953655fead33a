#include "PokittoRandom.h"
#include "RandomModulus.h"
#include "board.h"

namespace {

using pokitto_random::Modulus;

// The few divisors a toy draws with (a jitter width, the bed's two dimensions, placement ranges),
// each reciprocal computed once; `last` is the one drawn with most recently and `before` the one
// before it (placement alternates between two).
Modulus cache[4];
Modulus* last = &cache[0];
Modulus* before = &cache[1];
unsigned nextSlot = 0;

[[gnu::noinline]] Modulus* modulusFor(uint32_t d) {
    for (Modulus& c : cache)
        if (c.d == d) return &c;
    Modulus& c = cache[nextSlot];
    nextSlot = (nextSlot + 1) % 4;
    c = Modulus::of(d);
    return &c;
}

// rand() % a, the same value for every a and every generator output; divisors from 2 up take the
// reciprocal instead of the library's division (about 150 cycles on the console).
inline int remainder(int x, int a) {
    if (a < 2 || x < 0) return x % a;
    const uint32_t d = static_cast<uint32_t>(a);
    if (last->d != d) {
        Modulus* found = before->d == d ? before : modulusFor(d);
        before = last;
        last = found;
    }
    return static_cast<int>(last->reduce(static_cast<uint32_t>(x)));
}

}  // namespace

int random(int a) { return remainder(board::rngNext(), a); }

int random(int a, int b) { return a + remainder(board::rngNext(), b - a); }
