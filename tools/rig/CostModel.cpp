/*
 * Prices a translation block in two parts: decode() adds up the instruction cycles from the
 * opcodes, and fetch() gives the flash wait cycles under each model. Decoding depends on the code
 * alone, while fetch() carries state from block to block, so it must see blocks in execution
 * order.
 */
#include "CostModel.h"

namespace rig {

const char* const kModelNames[kModels] = {"zero-wait", "buffered", "pessimistic"};

namespace {
unsigned popcount(uint32_t v) { return static_cast<unsigned>(__builtin_popcount(v)); }
}  // namespace

void CostModel::fetch(uint32_t address, uint32_t size, uint64_t waits, uint64_t extra[kModels]) {
    extra[kZeroWait] = extra[kBuffered] = extra[kPessimistic] = 0;
    if (address >= flashSize_ || size == 0) {
        // With no flash fetched here, the next block cannot count as a fall-through; the buffered
        // line stays.
        prevEnd_ = 0;
        return;
    }
    uint32_t last = address + size - 1;
    // A fall-through into the middle of a word continues a fetch already paid for.
    uint64_t words = last / 4 - address / 4 + 1;
    // After a block ending at 0x106, four bytes from there touch words 0x104 and 0x108, but only
    // the second is new.
    if (address == prevEnd_ && (address & 3)) --words;
    uint64_t lines = last / kLineBytes - address / kLineBytes + 1;
    if (address / kLineBytes == bufferedLine_) --lines;
    extra[kBuffered] = lines * waits;
    extra[kPessimistic] = words * waits;
    bufferedLine_ = last / kLineBytes;
    prevEnd_ = address + size;
}

void CostModel::decode(uint32_t address, uint32_t size, const std::vector<uint16_t>& code, BlockCost& c) {
    c = BlockCost{};
    c.size = size;
    unsigned n = size / 2;
    for (unsigned i = 0; i < n; ++i) {
        uint16_t h = code[i];
        unsigned cycles = 1;
        uint32_t at = address + 2 * i;
        // Cleared for each instruction, so it stays set only if the last one is a conditional
        // branch.
        c.condFallthrough = 0;
        if ((h >> 11) >= 0x1D) {  // 32-bit: BL, or MRS/MSR/barriers
            // block() allocates a spare zeroed halfword, so this stays in bounds even if the block
            // ends on a first half.
            uint16_t h2 = code[i + 1];
            cycles = ((h & 0xF800) == 0xF000 && (h2 & 0xD000) == 0xD000) ? 3 : 4;
            ++i;
        } else if ((h & 0xF800) == 0x4800 || (h & 0xF000) == 0x5000 || (h & 0xE000) == 0x6000 ||
                   (h & 0xF000) == 0x8000 || (h & 0xF000) == 0x9000) {
            cycles = 2;  // loads and stores
        } else if ((h & 0xFE00) == 0xB400) {
            cycles = 1 + popcount(h & 0x1FF);  // PUSH
        } else if ((h & 0xFE00) == 0xBC00) {
            // The mask 0x1FF counts PC as a register: POP {r4, pc} is 3 + 2 = 5.
            cycles = (h & 0x100) ? 3 + popcount(h & 0x1FF) : 1 + popcount(h & 0xFF);  // POP, with PC 3+N
        } else if ((h & 0xF000) == 0xC000) {
            cycles = 1 + popcount(h & 0xFF);  // LDM/STM
        } else if ((h & 0xF000) == 0xD000 && ((h >> 8) & 0xF) < 0xE) {
            cycles = 1;  // conditional branch: one more if taken, settled at the next block
            c.condFallthrough = at + 2;
        } else if ((h & 0xF800) == 0xE000 || (h & 0xFF00) == 0x4700) {
            cycles = 2;  // B, BX, BLX
        } else if ((h & 0xFF00) == 0x4600 && (h & 0x87) == 0x87) {
            cycles = 2;  // MOV PC, Rm
        }
        c.instr = static_cast<uint16_t>(c.instr + 1);
        c.cycles = static_cast<uint16_t>(c.cycles + cycles);
    }
}

}  // namespace rig
