// Cycles of the Cortex-M0+ per instruction, decoded once per translation block: loads and stores 2,
// taken branches 2 (a conditional branch's extra cycle is settled when the next block shows whether
// it was taken), BL 3, PUSH/POP/LDM/STM 1+N, POP with PC 3+N, other 32-bit instructions 4. On top,
// the flash wait states under three models (docs/console-cost-model.md), and exception entry and return.
#pragma once
#include <cstdint>
#include <vector>

namespace rig {

// How flash accesses are priced; each pays FLASHTIM extra cycles when it reaches the flash array.
enum FlashModel : uint8_t {
    kZeroWait,     // no wait states
    kBuffered,     // code fetches from a one-line buffer: only a fetch from a new line pays
    kPessimistic,  // every 32-bit code fetch pays
    kModels
};
extern const char* const kModelNames[kModels];

struct BlockCost {
    uint32_t size = 0;  // 0: not decoded yet
    uint16_t instr = 0;
    uint16_t cycles = 0;
    uint32_t condFallthrough = 0;  // ends in a conditional branch: the not-taken address
};

class CostModel {
public:
    static constexpr uint32_t kLineBytes = 16;  // the buffered model's flash line
    // Exception entry: ARM's 15-cycle latency of the Cortex-M0+ (zero-wait), plus the vector read from
    // flash. Return: the 8-word unstacking and the branch priced as POP {8 registers with PC}, 3+N.
    static constexpr unsigned kEntryCycles = 15, kReturnCycles = 11;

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

    // The flash models' extra cycles for fetching the block of `size` bytes at `address`, given the
    // blocks fetched before it; `waits` is FLASHTIM. Code outside flash pays nothing.
    void fetch(uint32_t address, uint32_t size, uint64_t waits, uint64_t extra[kModels]);
    // After an exception entry or return the next fetch does not continue the last one.
    void breakSequence() { prevEnd_ = 0; }

private:
    static void decode(uint32_t address, uint32_t size, const std::vector<uint16_t>& code, BlockCost& c);

    uint32_t flashSize_;
    std::vector<BlockCost> costs_;  // by flash halfword
    BlockCost scratch_;             // code outside flash is decoded every time
    uint32_t prevEnd_ = 0;          // end of the last block fetched, to tell a fall-through
    uint32_t bufferedLine_ = ~0u;   // the line in the buffer
};

}  // namespace rig
