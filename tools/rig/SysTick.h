// SysTick on the core clock: counts RVR + 1 cycles per period, sets COUNTFLAG and, with TICKINT,
// makes exception 15 pending.
#pragma once
#include <cstdint>

#include "Peripheral.h"

namespace rig {

class SysTick {
public:
    SysTick(const Clock& clock, Faults& faults) : clock_(clock), faults_(faults) {}

    // Offsets from 0xE000E010 (CSR, RVR, CVR, CALIB).
    uint64_t read(uint32_t off);
    void write(uint32_t off, uint32_t value);
    // Counts the periods that have ended by now.
    void advance();
    uint64_t nextEvent(uint64_t t) const;

    bool pending = false;

private:
    const Clock& clock_;
    Faults& faults_;
    uint32_t csr_ = 0, rvr_ = 0;
    uint64_t nextTick_ = 0;
};

}  // namespace rig
