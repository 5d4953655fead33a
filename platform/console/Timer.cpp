// SysTick as the board's 1 ms clock.
#include "ConsoleBoard.h"
#include "Lpc11u68.h"

namespace {
volatile uint32_t milliseconds = 0;
}

extern "C" void SysTick_Handler() { milliseconds = milliseconds + 1; }

namespace console {

void timerInit() {
    lpc::reg(lpc::SYST_RVR) = kCpuHz / 1000 - 1;
    lpc::reg(lpc::SYST_CVR) = 0;
    lpc::reg(lpc::SYST_CSR) = 7;  // core clock, interrupt, on
}

uint32_t millis() { return milliseconds; }

void delayMs(uint32_t ms) {
    uint32_t start = milliseconds;
    // One more than asked: the first tick may come at once.
    while (milliseconds - start <= ms) asm volatile("wfi");
}

}  // namespace console
