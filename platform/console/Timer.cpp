// The board's 1 ms clock: CT32B1 counting milliseconds, read straight from its counter, so time needs no
// interrupt to advance and an emulator that delivers timer interrupts late or in bunches still keeps it.
// SysTick stays on as a 1 kHz wake-up for the frame loop's WFI; its handler does nothing.
#include "ConsoleBoard.h"
#include "Lpc11u68.h"

// Weak: a probe firmware may count ticks in its own handler.
extern "C" [[gnu::weak]] void SysTick_Handler() {}

namespace console {

void timerInit() {
    using lpc::reg;
    reg(lpc::SYSAHBCLKCTRL) |= lpc::CLK_CT32B1;
    reg(lpc::CT32B1_TCR) = 2;  // held at 0 while the prescaler is set
    reg(lpc::CT32B1_PR) = kCpuHz / 1000 - 1;
    reg(lpc::CT32B1_TCR) = 1;
    // The 32-bit counter wraps after 2^32 ms, as the seam's clock does.
    reg(lpc::SYST_RVR) = kCpuHz / 1000 - 1;
    reg(lpc::SYST_CVR) = 0;
    reg(lpc::SYST_CSR) = 7;  // core clock, interrupt, on
}

uint32_t millis() { return lpc::reg(lpc::CT32B1_TC); }

void delayMs(uint32_t ms) {
    uint32_t start = millis();
    // One more than asked: the counter may step at once.
    while (millis() - start <= ms) asm volatile("wfi");
}

}  // namespace console
