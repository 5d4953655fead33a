// The NVIC's enable and pending registers. Priorities are not modelled: every source has the reset
// priority 0, so the lower exception number goes first and nothing preempts a running handler.
#pragma once
#include <cstdint>

namespace rig {

class Nvic {
public:
    // Offsets from 0xE000E100: ISER 0x000, ICER 0x080, ISPR 0x100, ICPR 0x180. False: not one of them.
    bool read(uint32_t off, uint64_t& value) const;
    bool write(uint32_t off, uint32_t value);
    // An external interrupt whose peripheral asserts `line` (or that software made pending) is wanted.
    bool wants(int irq, bool line) const {
        uint32_t bit = 1u << irq;
        return (ispr_ & bit) || ((iser_ & bit) && line);
    }
    void clearPending(int irq) { ispr_ &= ~(1u << irq); }

private:
    uint32_t iser_ = 0, ispr_ = 0;
};

}  // namespace rig
