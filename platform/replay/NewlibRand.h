// Newlib's rand(): the console C library's generator, so every board can draw the firmware's numbers.
// The recurrence itself is libs/ConsoleRand, the form the firmware runs.
#pragma once
#include <cstdint>

#include "ConsoleRand.h"

namespace replay {

struct NewlibRand {
    console_rand::State state;
    void seed(uint32_t s) { console_rand::seed(state, s); }
    int draw() { return console_rand::next(state); }
};

}  // namespace replay
