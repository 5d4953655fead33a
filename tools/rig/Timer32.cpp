/*
 * Nothing here runs between accesses: read() and write() first pass check(), then catchUp() turns
 * the time since last_ into counter steps, so the registers are always handled as of now.
 */
#include "Timer32.h"

namespace rig {

void Timer32::catchUp() {
    uint64_t cycles = (clock_.now - last_) / clock_.unitsPerCycle;
    // Only whole cycles are consumed, so a remainder waits for the next call. This comes before
    // the stopped test, or a later start would count the stopped time too.
    last_ += cycles * clock_.unitsPerCycle;
    if ((tcr_ & 3) != 1) return;  // stopped, or held in reset
    // The prescale counter runs 0..PR; each wrap steps TC.
    uint64_t period = uint64_t{pr_} + 1, total = pc_ + cycles;
    // With PR 2, PC 1 and 7 cycles, total is 8 and the period 3: TC gains 2 and PC becomes 2.
    tc_ = static_cast<uint32_t>(tc_ + total / period);
    pc_ = static_cast<uint32_t>(total % period);
}

bool Timer32::check(uint32_t off, bool clocked) {
    if (!clocked) {
        faults_.fail(std::string(name_) + " accessed while its clock (SYSAHBCLKCTRL) is off");
        return false;
    }
    if (off != 0x04 && off != 0x08 && off != 0x0C && off != 0x10) {
        faults_.fail(std::string(name_) + " register at offset " + hex(off) +
                     " is not modelled (only TCR, TC, PR and PC: a free-running counter)");
        return false;
    }
    return true;
}

uint64_t Timer32::read(uint32_t off, bool clocked) {
    if (!check(off, clocked)) return 0;
    catchUp();
    switch (off) {
        case 0x04: return tcr_;
        case 0x08: return tc_;
        case 0x0C: return pr_;
        default: return pc_;
    }
}

void Timer32::write(uint32_t off, uint32_t value, bool clocked) {
    if (!check(off, clocked)) return;
    // Elapsed cycles must be counted under the old TCR and PR before either changes.
    catchUp();
    switch (off) {
        case 0x04:
            tcr_ = value & 3;
            if (tcr_ & 2) tc_ = pc_ = 0;
            return;
        case 0x08: tc_ = value; return;
        case 0x0C: pr_ = value; return;
        default: pc_ = value; return;
    }
}

}  // namespace rig
