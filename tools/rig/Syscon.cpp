/*
 * Stores register writes first and then checks their consequences, so a rejected value still reads
 * back. Clock settings merely accumulate in regs_ until MAINCLKUEN goes from 0 to 1; that edge
 * evaluates source, PLL, divider and flash timing together and, if all pass, updates the shared
 * clock_. Firmware must therefore have those settings in place before the edge.
 */
#include "Syscon.h"

namespace rig {

namespace {
// SYSCON word offsets
constexpr uint32_t SYSPLLCTRL = 0x008, SYSPLLSTAT = 0x00C, MAINCLKSEL = 0x070, MAINCLKUEN = 0x074,
                   SYSAHBCLKDIV = 0x078, SYSAHBCLKCTRL = 0x080, PDRUNCFG = 0x238;
}  // namespace

Syscon::Syscon(Clock& clock, Faults& faults) : clock_(clock), faults_(faults) {
    // Reset values that matter: PLL powered down, IRC as main clock, system clock divider 1.
    regs_[PDRUNCFG / 4] = 0xEDF0;
    regs_[SYSAHBCLKDIV / 4] = 1;
    // Bits 12 and 16 are clear, so clocked() is false for USART0 and IOCON until firmware enables
    // them.
    regs_[SYSAHBCLKCTRL / 4] = 0x485F;
}

uint64_t Syscon::read(uint32_t off) {
    if (off == SYSPLLSTAT) return (regs_[PDRUNCFG / 4] & (1u << 7)) ? 0 : 1;  // locks at once when powered
    return regs_[off / 4];
}

void Syscon::write(uint32_t off, uint32_t value) {
    uint32_t old = regs_[off / 4];
    regs_[off / 4] = value;
    if (off == PDRUNCFG && (value & 0xC800) != 0xC800) faults_.fail("PDRUNCFG written without bits 11, 14 and 15 set");
    if (off == SYSPLLCTRL && !(regs_[PDRUNCFG / 4] & (1u << 7)) && regs_[MAINCLKSEL / 4] == 3)
        faults_.fail("SYSPLLCTRL changed while the PLL drives the main clock");
    if (off == MAINCLKUEN && (old & 1) == 0 && (value & 1)) {
        // Sources 0 and 1 both keep the 12 MHz default; each failure below returns before clock_
        // changes.
        uint32_t sel = regs_[MAINCLKSEL / 4] & 3, fout = 12;
        if (sel == 2) return faults_.fail("main clock switched to the watchdog oscillator");
        if (sel == 3) {
            if (regs_[PDRUNCFG / 4] & (1u << 7)) return faults_.fail("main clock switched to a powered-down PLL");
            uint32_t pll = regs_[SYSPLLCTRL / 4];
            fout = 12 * ((pll & 31) + 1);
            // SYSPLLCTRL 0x23 gives fout = 12 * 4 = 48 and fcco = 48 * 2 * 2 = 192, which is in
            // range.
            uint32_t fcco = fout * 2 * (1u << ((pll >> 5) & 3));
            if (fcco < 156 || fcco > 320)
                return faults_.fail("PLL CCO at " + std::to_string(fcco) + " MHz, outside 156..320 MHz");
        }
        uint32_t div = regs_[SYSAHBCLKDIV / 4] & 0xFF;
        if (div == 0) return faults_.fail("system clock divider 0 stops the core");
        uint32_t mhz = fout / div;
        // The remainder test must come first: a divider above fout makes mhz 0, and the short
        // circuit then avoids 144 % 0. The second test keeps unitsPerCycle a whole number, as with
        // 144 / 48 = 3.
        if (fout % div || (144 % mhz) != 0)
            return faults_.fail("a " + std::to_string(mhz) + " MHz clock is not modelled");
        // Faster clocks need a larger FLASHTIM: 24 MHz needs 1, 48 MHz needs 2.
        uint32_t needed = mhz > 40 ? 2 : mhz > 20 ? 1 : 0;
        if ((flashcfg_ & 3) < needed)
            return faults_.fail("FLASHTIM " + std::to_string(flashcfg_ & 3) + " too short for " +
                                std::to_string(mhz) + " MHz");
        clock_.mhz = mhz;
        clock_.unitsPerCycle = 144 / mhz;
    }
}

void Syscon::writeIocon(uint32_t off, uint32_t value) {
    if (!clocked(kClkIocon)) return faults_.fail("IOCON written while its clock is off");
    iocon_[off / 4] = value;
}

}  // namespace rig
