// Newlib's rand(): the console C library's generator, so every board can draw the firmware's numbers.
#pragma once
#include <cstdint>

namespace replay {

struct NewlibRand {
    uint64_t next = 1;
    void seed(uint32_t s) { next = s; }
    int draw() {
        next = next * 6364136223846793005ULL + 1;
        return static_cast<int>((next >> 32) & 0x7fffffff);
    }
};

}  // namespace replay
