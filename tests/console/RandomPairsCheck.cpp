// The console's runs of draws (RandomPairs.S through randomPairs) against the generator drawn one at a
// time with the plain remainder: divisors from 2 to 65535, equal and unequal, the toys' own among them,
// runs of 0 to 300 pairs, several seeds, and the state left behind. Frame 0 shows the result: every pixel
// is the mask of failed checks.
#include <cstdint>

#include "ConsoleRand.h"
#include "PokittoRandom.h"
#include "board.h"

namespace {

constexpr uint16_t kCga[16] = {0x0000, 0xFFFF, 0xF81F, 0x07FF, 0xFFE0, 0x07E0, 0x001F, 0xF800,
                               0x39E7, 0x7BEF, 0x780F, 0x03EF, 0x79E0, 0x03E0, 0x000F, 0x7800};
alignas(4) uint8_t buffer[110 * 88];
uint16_t palette[256];

constexpr unsigned kMaxPairs = 300;
uint16_t out[2 * kMaxPairs + 2];

uint8_t check(uint32_t seed, unsigned pairs, int a, int b) {
    uint8_t failed = 0;
    console_rand::seed(seed);
    console_rand::State reference = console_rand::state;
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

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    const int divisors[][2] = {{2, 3}, {11, 11}, {3, 11}, {55, 44}, {7, 1000}, {4096, 4097}, {65535, 65535}, {2, 65535}};
    const uint32_t seeds[] = {1, 5, 0xFFFFFFFFu, 1234567};
    const unsigned counts[] = {0, 1, 2, 63, 64, kMaxPairs};
    for (const auto& d : divisors)
        for (uint32_t s : seeds)
            for (unsigned n : counts) failed |= check(s, n, d[0], d[1]);

    for (int i = 0; i < 16; ++i) palette[i] = kCga[i];
    for (uint8_t& p : buffer) p = failed;
    for (;;) board::lcdRefresh(buffer, palette);
}
