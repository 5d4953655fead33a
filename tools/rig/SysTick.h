// SysTick on the core clock: counts RVR + 1 cycles per period, sets COUNTFLAG and, with TICKINT,
// makes exception 15 pending.
// Under the slice rule it is updated instead only at the end of each slice of CPU time, as an emulator
// that runs the CPU in long slices does it: CVR -= the slice's cycles, and if that leaves it negative,
// CVR += RVR (one reload, however long the slice) and the period ends. A slice that starts with the
// counter on and CVR not negative ends one cycle after CVR runs out, so the period is RVR cycles; any
// other slice is as long as the whole slice.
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

    void useSliceRule() { sliceRule_ = true; }
    // The cycles of the slice that starts now, given the whole slice's.
    uint64_t sliceCycles(uint64_t whole) const;
    void endSlice(uint64_t cycles);

    bool pending = false;

private:
    const Clock& clock_;
    Faults& faults_;
    uint32_t csr_ = 0, rvr_ = 0;
    uint64_t nextTick_ = 0;
    bool sliceRule_ = false;
    int64_t cvr_ = 0;  // under the slice rule
};

}  // namespace rig
