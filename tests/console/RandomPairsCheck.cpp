// The console's runs of draws (RandomPairs.S through randomPairs) against the generator drawn one at a
// time with the plain remainder: divisors from 2 to 65535, equal and unequal, the toys' own among them,
// both sides of the folded loop's limit, runs of 0 to 300 pairs, several seeds and chosen states, and
// the state left behind. Frame 0 shows the result: every pixel is the mask of failed checks.
#include <cstdint>

#include "ConsoleRand.h"
#include "PokittoRandom.h"
#include "CheckScreen.h"
#include "board.h"

namespace {

constexpr unsigned kMaxPairs = 300;
uint16_t out[2 * kMaxPairs + 2];

uint8_t check(console_rand::State start, unsigned pairs, int a, int b) {
    uint8_t failed = 0;
    console_rand::state = start;
    console_rand::State reference = start;
    out[2 * pairs] = out[2 * pairs + 1] = 0xBEEF;
    randomPairs(out, pairs, a, b);
    for (unsigned k = 0; k < pairs; ++k) {
        if (out[2 * k] != console_rand::next(reference) % a) failed |= 1;
        if (out[2 * k + 1] != console_rand::next(reference) % b) failed |= 1;
    }
    if (out[2 * pairs] != 0xBEEF || out[2 * pairs + 1] != 0xBEEF) failed |= 2;  // written past the run
    if (console_rand::state.lo != reference.lo || console_rand::state.hi != reference.hi) failed |= 4;
    return failed;
}

constexpr uint32_t kLo = 0x4C957F2Du;

// kLo^-1 modulo 2^32, by Newton's iteration (kLo is odd).
constexpr uint32_t inverseOfKLo() {
    uint32_t inv = kLo;
    for (int i = 0; i < 5; ++i) inv *= 2 - kLo * inv;
    return inv;
}

// A state with low word lo whose next output is x, with bit 31 of the new high word as given: the new
// high word is hi * kLo plus what lo alone gives.
console_rand::State leadingTo(uint32_t lo, uint32_t x, uint32_t bit31) {
    console_rand::State s{lo, 0};
    console_rand::next(s);
    return console_rand::State{lo, ((x | bit31 << 31) - s.hi) * inverseOfKLo()};
}

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    const int divisors[][2] = {{2, 3},     {11, 11},     {3, 11},         {55, 44},      {51, 40},
                               {20, 20},   {255, 256},   {256, 257},      {257, 3},      {7, 1000},
                               {4096, 4097}, {65535, 65535}, {2, 65535}};
    const uint32_t seeds[] = {1, 5, 0xFFFFFFFFu, 1234567};
    const unsigned counts[] = {0, 1, 2, 63, 64, kMaxPairs};
    for (const auto& d : divisors)
        for (uint32_t s : seeds)
            for (unsigned n : counts) failed |= check(console_rand::State{s, 0}, n, d[0], d[1]);

    // Chosen starts: the low word whose product with kLo is all ones (the + 1 carries into the high
    // word), and first outputs at the ends of the range with bit 31 of the state set and clear.
    constexpr uint32_t carrying = 0xFFFFFFFFu * inverseOfKLo();
    static_assert(carrying * kLo == 0xFFFFFFFFu);
    const console_rand::State starts[] = {
        {carrying, 0},
        {carrying, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0, 0},
        leadingTo(carrying, 0x7FFFFFFFu, 1),
        leadingTo(12345, 0x7FFFFFFFu, 0),
        leadingTo(777, 0, 1),
        leadingTo(0xFFFFFFFFu, 0x7FFF0000u, 0),
    };
    for (const auto& d : divisors)
        for (const auto& s : starts) failed |= check(s, 3, d[0], d[1]);
    const uint32_t wanted[] = {0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0x7FFF0000u};
    for (int i = 0; i < 4; ++i) {
        console_rand::State s = starts[4 + i];
        if (static_cast<uint32_t>(console_rand::next(s)) != wanted[i] || (s.hi >> 31) != (i == 0 || i == 2 ? 1u : 0u))
            failed |= 8;  // a chosen start not leading where it should
    }

    check_screen::show(failed);
}
