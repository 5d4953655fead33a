// The main clock: 12 MHz IRC through the system PLL, in the order of the SDK's mbed-port start-up.
#include "ConsoleBoard.h"
#include "Lpc11u68.h"

namespace console {

void clockInit() {
    using lpc::reg;
    reg(lpc::SYSAHBCLKCTRL) |= lpc::CLK_GPIO | lpc::CLK_IOCON | lpc::CLK_RTC;
    reg(lpc::SYSPLLCLKSEL) = 0;  // IRC
    reg(lpc::SYSPLLCLKUEN) = 0;
    reg(lpc::SYSPLLCLKUEN) = 1;
#if POKITTO_CPU_MHZ > 50
    // Overclocked past the rated 50 MHz: the longest flash access the controller offers (3 clocks), set
    // here rather than taken on trust, keeping the other bits. Emulators that fault on reading the flash
    // controller cannot run this image.
    reg(lpc::FLASHCFG) = (reg(lpc::FLASHCFG) & ~3u) | 2;
#endif
    // At 48 MHz the flash controller keeps its reset value, as the SDK's start-up does on every console.
    // PDRUNCFG bits 11, 14 and 15 must be written as ones.
    reg(lpc::PDRUNCFG) = (reg(lpc::PDRUNCFG) & 0x25FF) | 0xC800 | (1u << 7);
    reg(lpc::SYSPLLCTRL) = POKITTO_CPU_MHZ == 72 ? 0x25 : 0x23;  // M = 6 or 4, P = 2
    reg(lpc::PDRUNCFG) = (reg(lpc::PDRUNCFG) & 0x25FF & ~(1u << 7)) | 0xC800;
    while ((reg(lpc::SYSPLLSTAT) & 1) == 0) {
    }
    reg(lpc::SYSAHBCLKDIV) = 1;
    reg(lpc::MAINCLKSEL) = 3;  // PLL output
    reg(lpc::MAINCLKUEN) = 0;
    reg(lpc::MAINCLKUEN) = 1;
}

}  // namespace console
