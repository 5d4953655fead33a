// Where the firmware's cycles go: by phase of the frame (told apart by the SDK and board functions
// that are running) and, while profiling is on, by the function a block starts in.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CostModel.h"
#include "Elf.h"
#include "MemoryMap.h"

namespace rig {

enum Phase : uint8_t { kSim, kDraw, kRefresh, kClear, kIrq, kWait, kPhases };
extern const char* const kPhaseNames[kPhases];

struct Counts {
    uint64_t instr[kPhases] = {};
    uint64_t cycles[kModels][kPhases] = {};  // estimates under each flash model (CostModel.h)
    uint64_t exceptions = 0;                 // taken, each priced at entry and return
    uint64_t flashReads = 0;                 // data reads from flash: literals, .rodata, initialisers
    uint64_t totalInstr() const;
    uint64_t totalCycles(FlashModel m = kZeroWait) const;
    // Everything but waiting for the next frame.
    uint64_t workInstr() const { return totalInstr() - instr[kWait]; }
    uint64_t workCycles(FlashModel m = kZeroWait) const { return totalCycles(m) - cycles[m][kWait]; }
    Counts operator-(const Counts& o) const;
};

// Follows calls into the functions that mark a phase, by their entry address and return address.
class PhaseTracker {
public:
    // Entry of calloc: its size is counted, no phase.
    static constexpr int8_t kCallocEntry = 100;

    // False if the image has no board::lcdRefresh, so no frame would ever end.
    bool setUp(const Firmware& fw, std::string& error);
    // The entry mark at a block's address (flash or SRAM): -1, a Phase or kCallocEntry.
    int8_t entryAt(uint32_t address) const {
        uint32_t i = codeHalfword(address);
        return i < entry_.size() ? entry_[i] : -1;
    }
    // A marked function entered, returning to `ret`.
    void enter(uint32_t ret, Phase phase) {
        stack_.push_back({ret, phase_, phase == kRefresh});
        phase_ = phase;
    }
    // Pops the phases whose functions return to `address`; true if one was the refresh (a frame ends).
    bool returnTo(uint32_t address) {
        bool frameEnd = false;
        while (!stack_.empty() && stack_.back().ret == address) {
            phase_ = stack_.back().phase;
            frameEnd = frameEnd || stack_.back().endsFrame;
            stack_.pop_back();
        }
        return frameEnd;
    }
    // An exception taken; its return restores the phase of the code it interrupted.
    void enterException() { enter(kExceptionMark, kIrq); }
    void returnFromException();
    Phase phase() const { return phase_; }

private:
    static constexpr uint32_t kExceptionMark = 0xFFFFFFFF;
    struct Frame {
        uint32_t ret;
        Phase phase;
        bool endsFrame;  // the return from board::lcdRefresh
    };
    Phase phase_ = kSim;
    std::vector<Frame> stack_;
    std::vector<int8_t> entry_;  // by code halfword (codeHalfword)
};

// Flat profile: instructions, estimated cycles and entries by function.
class Profiler {
public:
    struct Entry {
        std::string function;
        uint64_t instr = 0, cycles = 0, pessimistic = 0, calls = 0;
    };
    explicit Profiler(const Firmware& fw) : fw_(fw) {}

    bool on = false;
    bool byBlock = false;  // also keep the counts of each block, by its start address
    // A block run: its instructions, its zero-wait and its pessimistic cycles.
    void add(uint32_t blockAddress, uint64_t instr, uint64_t cycles, uint64_t pessimistic);
    // Flash wait states of a data read made by the block at `blockAddress`.
    void addWaits(uint32_t blockAddress, uint64_t pessimistic);
    std::vector<Entry> entries() const;
    struct BlockEntry {
        uint32_t address = 0;
        std::string function;
        uint64_t runs = 0, instr = 0, cycles = 0, pessimistic = 0;
    };
    // By address; empty unless byBlock was on.
    std::vector<BlockEntry> blocks() const;

private:
    int32_t slot(uint32_t address);

    const Firmware& fw_;
    std::vector<int32_t> functionOf_;  // by code halfword: -2 not looked up, -1 none, else a symbol index
    std::vector<uint64_t> instr_, cycles_, pessimistic_, calls_;
    std::map<uint32_t, BlockEntry> blocks_;
};

}  // namespace rig
