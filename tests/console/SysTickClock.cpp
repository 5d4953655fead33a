// The clock the board had before: milliseconds counted by the SysTick interrupt, frames paced on it
// the way the SDK's frame loop paces them (a frame starts once the clock is past the last start + 16).
// long-slices.sh runs it to show what an emulator's long slices do to such a clock.
#include <cstdint>

#include "board.h"

namespace {
alignas(4) uint8_t buffer[110 * 88];
uint16_t palette[256];
volatile uint32_t ticks = 0;
}  // namespace

extern "C" void SysTick_Handler() { ticks = ticks + 1; }

int main() {
    board::init();
    palette[1] = 0xFFFF;
    uint32_t last = ticks;
    for (uint32_t frame = 0;; ++frame) {
        while (frame > 0 && ticks - last <= 16) board::idle();
        last = ticks;
        buffer[frame % sizeof buffer] = 1;  // each frame differs from the last
        board::lcdRefresh(buffer, palette);
    }
}
