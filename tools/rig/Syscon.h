// System configuration as the board layer uses it: SYSCON (clocks, PLL, power), IOCON, the flash
// controller's FLASHCFG and the RTC's seconds counter.
#pragma once
#include <cstdint>

#include "Peripheral.h"

namespace rig {

constexpr uint32_t kClkCt32b1 = 1u << 10, kClkUsart0 = 1u << 12, kClkIocon = 1u << 16;

class Syscon {
public:
    Syscon(Clock& clock, Faults& faults);

    uint64_t read(uint32_t off);
    void write(uint32_t off, uint32_t value);
    bool clocked(uint32_t bit) const { return (regs_[kAhbClkCtrl] & bit) != 0; }
    uint32_t usart0ClockDiv() const { return regs_[kUsart0ClkDiv]; }

    uint32_t readIocon(uint32_t off) const { return iocon_[off / 4]; }
    void writeIocon(uint32_t off, uint32_t value);

    uint32_t flashcfg() const { return flashcfg_; }
    void setFlashcfg(uint32_t value) { flashcfg_ = value; }

    uint32_t rtcSeconds = 0;

private:
    static constexpr uint32_t kAhbClkCtrl = 0x080 / 4, kUsart0ClkDiv = 0x098 / 4;

    Clock& clock_;
    Faults& faults_;
    uint32_t regs_[1024] = {};
    uint32_t iocon_[128] = {};
    // FLASHTIM 2 (3 clocks) from reset: the SDK's start-up runs every console at 48 MHz without touching it.
    uint32_t flashcfg_ = 2;
};

}  // namespace rig
