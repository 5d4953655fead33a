// rand(), srand() and random() are one generator on the desktop board, in each mode, as on the console:
// a toy that seeds with srand() or mixes rand() with random() draws the console's numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostBoard.h"
#include "NewlibRand.h"
#include "Pokitto.h"

namespace {

// The calls of a toy in turn: 's' srand(42), 'r' rand(), 'm' random(10), 'M' random(5, 9), 'b' begin().
std::vector<int> draws(host::Rng rng, const std::string& calls) {
    host::Config config;
    config.seedGiven = true;
    config.seed = 5;
    config.rng = rng;
    host::configure(config);
    std::vector<int> out;
    for (char c : calls) {
        if (c == 's') std::srand(42);
        if (c == 'r') out.push_back(std::rand());
        if (c == 'm') out.push_back(random(10));
        if (c == 'M') out.push_back(random(5, 9));
        if (c == 'b') Pokitto::Core::begin();  // seeds with the board's seed (5)
    }
    return out;
}

// What one generator gives: `next` draws, `seed` seeds it.
template <typename Next, typename Seed>
std::vector<int> expected(const std::string& calls, Next next, Seed seed) {
    std::vector<int> out;
    for (char c : calls) {
        if (c == 's') seed(42);
        if (c == 'r') out.push_back(next());
        if (c == 'm') out.push_back(next() % 10);
        if (c == 'M') out.push_back(5 + next() % 4);
        if (c == 'b') seed(5);
    }
    return out;
}

const char* const kCalls[] = {
    "srrr",          // srand fixes rand's sequence
    "smmm",          // ... and random()'s
    "srmrMmr",       // interleaved: one sequence
    "bmmsrmbr",      // begin() reseeds the same generator srand() does
    "rrm",           // no seed yet: as after srand(1)... in host mode; console mode as newlib's start
};

}  // namespace

TEST(Rand, ConsoleModeIsTheConsolesOneSequence) {
    for (const char* calls : kCalls) {
        replay::NewlibRand newlib;
        auto want = expected(calls, [&] { return newlib.draw(); }, [&](uint32_t s) { newlib.seed(s); });
        EXPECT_EQ(draws(host::Rng::Console, calls), want) << calls;
    }
}

#if defined(__GLIBC__)
// The desktop's default mode keeps the C library's numbers: its srand/rand recurrence, now shared with
// random() as on the console.
TEST(Rand, HostModeIsTheCLibrarysRecurrenceSharedWithRandom) {
    for (const char* calls : kCalls) {
        random_data state{};
        char buffer[128] = {};
        initstate_r(1, buffer, sizeof buffer, &state);
        auto want = expected(calls, [&] {
            int32_t r = 0;
            random_r(&state, &r);
            return static_cast<int>(r);
        }, [&](uint32_t s) { srandom_r(s, &state); });
        EXPECT_EQ(draws(host::Rng::Host, calls), want) << calls;
    }
}
#endif
