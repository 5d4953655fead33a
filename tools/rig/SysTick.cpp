/*
 * Models the timer in one of two ways, chosen by sliceRule_. Without it, nextTick_ holds the clock
 * time of the next tick and advance catches up with it. With it, cvr_ is a real down counter:
 * sliceCycles limits how far to run and endSlice subtracts what ran. Both ways set COUNTFLAG and,
 * if the interrupt is enabled, pending.
 */
#include "SysTick.h"

#include <algorithm>

namespace rig {

void SysTick::advance() {
    if (!sliceRule_ && (csr_ & 1) && clock_.now >= nextTick_) {
        // A reload of 11999 at 12 units per cycle makes 12000 * 12 = 144000 units, 1 ms. Several
        // missed ticks leave a single pending.
        uint64_t period = (uint64_t{rvr_} + 1) * clock_.unitsPerCycle;
        while (clock_.now >= nextTick_) nextTick_ += period;
        csr_ |= 1u << 16;  // COUNTFLAG
        if (csr_ & 2) pending = true;
    }
}

uint64_t SysTick::nextEvent(uint64_t t) const { return (csr_ & 1) && !sliceRule_ ? std::min(t, nextTick_) : t; }

uint64_t SysTick::sliceCycles(uint64_t whole) const {
    return (csr_ & 1) && cvr_ >= 0 ? std::min(whole, static_cast<uint64_t>(cvr_) + 1) : whole;
}

void SysTick::endSlice(uint64_t cycles) {
    if (!(csr_ & 1)) return;
    // With cvr_ at 2 and a reload of 9, a 3-cycle slice reaches -1 and reloads to 8. The cap keeps
    // the count within the signed range.
    cvr_ -= static_cast<int64_t>(std::min<uint64_t>(cycles, uint64_t{1} << 40));
    if (cvr_ >= 0) return;
    cvr_ += rvr_;
    csr_ |= 1u << 16;
    if (csr_ & 2) pending = true;
}

uint64_t SysTick::read(uint32_t off) {
    switch (off) {
        case 0x0: {
            uint32_t v = csr_;
            // Reading clears COUNTFLAG, so the copy taken first still reports it.
            csr_ &= ~(1u << 16);
            return v;
        }
        case 0x4: return rvr_;
        case 0x8: {
            if (sliceRule_) return static_cast<uint32_t>(cvr_) & 0xFFFFFF;
            if (!(csr_ & 1) || nextTick_ <= clock_.now) return 0;
            return static_cast<uint32_t>((nextTick_ - clock_.now) / clock_.unitsPerCycle) & 0xFFFFFF;
        }
        default: return 0;  // CALIB
    }
}

void SysTick::write(uint32_t off, uint32_t value) {
    switch (off) {
        case 0x0:
            // Only the change from off to on starts a period; rewriting the control bits of a
            // running timer leaves its next tick alone.
            if (!(csr_ & 1) && (value & 1)) nextTick_ = clock_.now + (uint64_t{rvr_} + 1) * clock_.unitsPerCycle;
            if (value & 1 && !(value & 4)) return faults_.fail("SysTick on the reference clock is not modelled");
            csr_ = (csr_ & (1u << 16)) | (value & 7);
            return;
        case 0x4: rvr_ = value & 0xFFFFFF; return;
        case 0x8:
            // Whatever value is written, the counter clears and a full period starts.
            csr_ &= ~(1u << 16);
            cvr_ = 0;
            nextTick_ = clock_.now + (uint64_t{rvr_} + 1) * clock_.unitsPerCycle;
            return;
        default: return;  // CALIB is read-only
    }
}

}  // namespace rig
