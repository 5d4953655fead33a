// The console's inline rand() against newlib's documented recurrence: next = next * 6364136223846793005
// + 1 on 64 bits, srand(s) sets next = s, the state before any srand is 1, and each output is
// (next >> 32) & 0x7fffffff. The whole state is compared after every draw, not only the output.
#include <gtest/gtest.h>

#include <cstdint>

#include "ConsoleRand.h"
#include "Sweep.h"

namespace {

struct Recurrence {
    uint64_t next = 1;
    int draw() {
        next = next * 6364136223846793005ULL + 1;
        return static_cast<int>((next >> 32) & 0x7fffffff);
    }
};

uint64_t whole(const console_rand::State& s) { return static_cast<uint64_t>(s.hi) << 32 | s.lo; }

// The first 10^8 outputs (sanitizer builds 10^6) from the given start.
void expectSameSequence(console_rand::State s, Recurrence r) {
    const uint64_t draws = kSanitized ? 1'000'000 : 100'000'000;
    for (uint64_t i = 0; i < draws; ++i) {
        const int got = console_rand::next(s), want = r.draw();
        if (got != want || whole(s) != r.next)
            FAIL() << "draw " << i << ": " << got << " instead of " << want << ", state " << whole(s)
                   << " instead of " << r.next;
    }
}

// 0 and all ones at the ends of the seed range, 5 as the rig's sessions seed, and a time() of 2026 as
// the console seeds.
TEST(ConsoleRand, FirstHundredMillionOutputsPerSeed) {
    for (uint32_t seed : {0u, 5u, 0xFFFFFFFFu, 1766400000u}) {
        SCOPED_TRACE(seed);
        console_rand::State s;
        console_rand::seed(s, seed);
        expectSameSequence(s, Recurrence{seed});
    }
}

TEST(ConsoleRand, UnseededStartsWhereNewlibDoes) { expectSameSequence(console_rand::State{}, Recurrence{}); }

// The low word times kLo wraps to all ones for exactly one low word: the + 1 then carries into the
// high word, which a sequence of a few hundred million draws need not meet.
TEST(ConsoleRand, CarryOfThePlusOne) {
    // kLo is odd, so l * kLo = 0xFFFFFFFF has one solution: l = -1 / kLo mod 2^32.
    uint32_t inv = 0x4C957F2Du;  // Newton's iteration for the inverse modulo 2^32
    for (int i = 0; i < 5; ++i) inv *= 2 - 0x4C957F2Du * inv;
    const uint32_t l = 0xFFFFFFFFu * inv;
    ASSERT_EQ(l * 0x4C957F2Du, 0xFFFFFFFFu);
    for (uint32_t hi : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        console_rand::State s;
        s.lo = l;
        s.hi = hi;
        Recurrence r{static_cast<uint64_t>(hi) << 32 | l};
        EXPECT_EQ(console_rand::next(s), r.draw());
        EXPECT_EQ(whole(s), r.next);
    }
}

// The firmware's one state: seeding it and drawing from it go through the same variable.
TEST(ConsoleRand, SharedStateSeedsAndDraws) {
    console_rand::seed(77);
    Recurrence r{77};
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(console_rand::next(), r.draw());
    EXPECT_EQ(whole(console_rand::state), r.next);
}

}  // namespace
