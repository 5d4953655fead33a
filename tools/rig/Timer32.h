// A 32-bit counter/timer (CT32B1) as a free-running clock: TC steps once every PR + 1 cycles of the
// system clock while TCR bit 0 is set, and is held at 0 while TCR bit 1 is. Brought up to date at every
// access, to the cycle. Match, capture and interrupts are not modelled: touching them is a fault.
#pragma once
#include <cstdint>

#include "Peripheral.h"

namespace rig {

class Timer32 {
public:
    Timer32(const Clock& clock, Faults& faults, const char* name) : clock_(clock), faults_(faults), name_(name) {}

    // Offsets from the block's base (IR 0x00, TCR 0x04, TC 0x08, PR 0x0C, PC 0x10, ...); `clocked`: its
    // bit in SYSAHBCLKCTRL is set.
    uint64_t read(uint32_t off, bool clocked);
    void write(uint32_t off, uint32_t value, bool clocked);

    // Counts the cycles so far at the present clock rate: called before the system clock changes.
    void catchUp();

private:
    bool check(uint32_t off, bool clocked);

    const Clock& clock_;
    Faults& faults_;
    const char* name_;
    uint32_t tcr_ = 0, tc_ = 0, pr_ = 0, pc_ = 0;
    uint64_t last_ = 0;  // emulated time up to which tc_ and pc_ are counted (a whole number of cycles)
};

}  // namespace rig
