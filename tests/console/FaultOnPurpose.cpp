// A console firmware that faults on purpose: frame 0 is drawn as usual (green), then an unaligned word
// load at faultHere sends the chip to its HardFault handler, whose screen fault-screen.sh checks.
#include <cstdint>

#include "board.h"

extern "C" uint32_t faultHere(const void* p);
asm(R"(
    .section .text.faultHere, "ax", %progbits
    .global faultHere
    .type faultHere, %function
    .thumb_func
faultHere:
    ldr r0, [r0]
    bx lr
    .size faultHere, . - faultHere
)");

namespace {
alignas(4) uint8_t buffer[110 * 88];
uint16_t palette[256];
volatile uint32_t sink;
}  // namespace

int main() {
    board::init();
    for (uint8_t& p : buffer) p = 1;
    palette[1] = 0x07E0;
    board::lcdRefresh(buffer, palette);
    sink = faultHere(buffer + 1);
    for (;;) board::idle();
}
