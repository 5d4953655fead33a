// How every check firmware reports: the mask of its failed checks (0: all held) on every pixel of every
// frame, which check-firmware.sh reads back from the rig's frame dump.
#pragma once
#include <cstdint>

#include "Palette.h"
#include "Pokitto.h"
#include "board.h"

namespace check_screen {

// The mode-13 buffer, word-aligned as the refresh reads it; a check may use it before show().
alignas(4) inline uint8_t buffer[POK_SCREEN_W * POK_SCREEN_H];

// The SDK's colours, which the rig recovers frames with: a frame's indices 0..15 come back as they were.
inline const uint16_t* palette() {
    static uint16_t colours[256];
    for (int i = 0; i < 16; ++i)
        colours[i] = Pokitto::rgb565(paletteCGA[3 * i], paletteCGA[3 * i + 1], paletteCGA[3 * i + 2]);
    return colours;
}

[[noreturn]] inline void show(uint8_t failed) {
    const uint16_t* colours = palette();
    for (uint8_t& p : buffer) p = failed;
    for (;;) board::lcdRefresh(buffer, colours);
}

// The checks' own draws (xorshift32): the same inputs in every run, apart from the toys' generator.
inline uint32_t draw() {
    static uint32_t state = 2463534242u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace check_screen
