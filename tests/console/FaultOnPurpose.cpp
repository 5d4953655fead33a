// A console firmware that faults on purpose: frame 0 is drawn as usual (green), then it faults in the
// way that --seed (what its time() reads) picks, and fault-screen.sh checks the screen its handler paints.
//   0  an unaligned word load at faultHere: HardFault, red
//   1  a recursion that runs the stack below SRAM0: HardFault on the bus error, red, no frame to show
//   2  a load from below SRAM0 at loadBelowRamAt, not its block's first instruction: HardFault, red
//   3  SVC at svcHere, an exception nothing handles: blue
//   4  mode 0 inside the SysTick handler: the HardFault preempts it
//   5  mode 1 inside the SysTick handler
#include <cstdint>

#include "board.h"

extern "C" uint32_t faultHere(const void* p);
extern "C" uint32_t loadBelowRam(const void* p);
extern "C" void svcHere();
asm(R"(
    .section .text.faultHere, "ax", %progbits
    .global faultHere
    .type faultHere, %function
    .thumb_func
faultHere:
    ldr r0, [r0]
    bx lr
    .size faultHere, . - faultHere

    .global loadBelowRam
    .type loadBelowRam, %function
    .thumb_func
loadBelowRam:
    movs r1, #0
    adds r1, #4
    .global loadBelowRamAt
loadBelowRamAt:
    ldr r0, [r0, r1]
    bx lr
    .size loadBelowRam, . - loadBelowRam

    .global svcHere
    .type svcHere, %function
    .thumb_func
svcHere:
    svc #0
    .global svcReturn
svcReturn:
    bx lr
    .size svcHere, . - svcHere
)");

namespace {
alignas(4) uint8_t buffer[110 * 88];
uint16_t palette[256];
volatile uint32_t sink;
volatile uint32_t inHandler = 0;  // 1 + the fault the SysTick handler is to make, once armed

// Each call keeps a frame on the stack and adds to its result after the call, so it is no tail call.
[[gnu::noinline]] uint32_t recurse(uint32_t depth) {
    volatile uint32_t local[4] = {depth, 0, 0, 0};
    if (depth == 0xFFFFFFFF) return 0;  // never: the stack runs out long before
    return recurse(depth + 1) + local[0];
}

void fault(uint32_t mode) {
    switch (mode) {
        case 1: sink = recurse(0); break;
        case 2: sink = loadBelowRam(reinterpret_cast<const void*>(0x0FFFFFF0 - 4)); break;
        case 3: svcHere(); break;
        default: sink = faultHere(buffer + 1); break;
    }
}
}  // namespace

extern "C" void SysTick_Handler() {
    if (inHandler) fault(inHandler - 1);
}

int main() {
    board::init();
    for (uint8_t& p : buffer) p = 1;
    palette[1] = 0x07E0;
    board::lcdRefresh(buffer, palette);
    uint32_t mode = board::seed();
    if (mode == 4 || mode == 5) inHandler = mode - 3;
    else fault(mode);
    for (;;) board::idle();
}
