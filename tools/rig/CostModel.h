// Cycles of the Cortex-M0+ per instruction, decoded once per translation block: loads and stores 2,
// taken branches 2 (a conditional branch's extra cycle is settled when the next block shows whether
// it was taken), BL 3, PUSH/POP/LDM/STM 1+N, POP with PC 3+N, other 32-bit instructions 4.
#pragma once
#include <cstdint>
#include <vector>

namespace rig {

struct BlockCost {
    uint32_t size = 0;  // 0: not decoded yet
    uint16_t instr = 0;
    uint16_t cycles = 0;
    uint32_t condFallthrough = 0;  // ends in a conditional branch: the not-taken address
};

class CostModel {
public:
    explicit CostModel(uint32_t flashSize) : flashSize_(flashSize), costs_(flashSize / 2) {}

    // The cost of the block of `size` bytes at `address`, whose code is `code` (read on a miss).
    template <typename ReadCode>
    const BlockCost& block(uint32_t address, uint32_t size, ReadCode readCode) {
        BlockCost* c = &scratch_;
        if (address < flashSize_) c = &costs_[address / 2];
        if (c->size == size && c != &scratch_) return *c;
        std::vector<uint16_t> code((size + 3) / 2, 0);
        readCode(address, code.data(), size);
        decode(address, size, code, *c);
        return *c;
    }

private:
    static void decode(uint32_t address, uint32_t size, const std::vector<uint16_t>& code, BlockCost& c);

    uint32_t flashSize_;
    std::vector<BlockCost> costs_;  // by flash halfword
    BlockCost scratch_;             // code outside flash is decoded every time
};

}  // namespace rig
