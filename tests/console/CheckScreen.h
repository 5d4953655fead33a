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

[[noreturn]] inline void show(uint8_t failed) {
    static uint16_t palette[256];  // the SDK's colours, which the rig recovers frames with
    for (int i = 0; i < 16; ++i)
        palette[i] = Pokitto::rgb565(paletteCGA[3 * i], paletteCGA[3 * i + 1], paletteCGA[3 * i + 2]);
    for (uint8_t& p : buffer) p = failed;
    for (;;) board::lcdRefresh(buffer, palette);
}

}  // namespace check_screen
