// The machine's peripheral side: which model serves an address, and strict mode's guard on the way.
#include "Machine.h"
#include "MemoryMap.h"
#include "Strict.h"

namespace rig {

uint64_t Machine::mmioRead(uc_engine*, uint64_t offset, unsigned, void* tag) {
    MmioTag& t = *static_cast<MmioTag*>(tag);
    return t.machine->read(t.base + static_cast<uint32_t>(offset));
}

void Machine::mmioWrite(uc_engine*, uint64_t offset, unsigned, uint64_t value, void* tag) {
    MmioTag& t = *static_cast<MmioTag*>(tag);
    t.machine->write(t.base + static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
}

// ---- strict mode

void Machine::flagStrict(uint32_t address, bool isRead) {
    if (locating_) {
        strictHit_.again = strictHit_.again || (address == strictHit_.address && isRead == strictHit_.isRead);
        return;
    }
    if (strictHit_.pending || !error_.empty()) return;
    strictHit_ = {strictRegister(address, isRead), address, isRead, true, false};
    error_ = "strict";  // stops the run at the next block; the message is written once the PC is known
}

// In a peripheral callback the PC is that of the block start: step through the block again from the
// state it started with until the flagged access comes round.
void Machine::locateStrict() {
    strictHit_.pending = false;
    uint32_t pc = 0;
    bool found = false;
    // Translated again with the single-step counter, so each run below is one instruction.
    if (uc_ctl_flush_tlb(uc_) == UC_ERR_OK && uc_context_restore(uc_, blockStart_) == UC_ERR_OK) {
        locating_ = true;
        for (int step = 0; step < 256 && !found; ++step) {
            pc = regRead(UC_ARM_REG_PC);
            if (uc_emu_start(uc_, pc | 1, kUntil, 0, 1) != UC_ERR_OK) break;
            found = strictHit_.again;
        }
        locating_ = false;
    }
    const Symbol* f = found ? fw_.functionAt(pc) : nullptr;
    error_ = "strict mode: " + std::string(strictHit_.isRead ? "read of " : "write to ") + strictHit_.name + " (" +
             hex(strictHit_.address) + ") at PC " + (found ? hex(pc) : "unknown") +
             (f ? " in " + f->name : std::string()) +
             ": a register that common emulators of the console do not implement";
}

// ---- peripheral blocks

uint64_t Machine::read(uint32_t address) {
    if (strict_ && !strictRegister(address, true).empty()) flagStrict(address, true);
    if (address >= kGpio && address < kGpio + 0x3000) return gpio_.read(address - kGpio);
    if (address >= kScs && address < kScs + 0x1000) return readScs(address - kScs);
    if (address >= kUsart0 && address < kUsart0 + 0x1000) return usart_.read(address - kUsart0);
    if (address >= kSyscon && address < kSyscon + 0x1000) return syscon_.read(address - kSyscon);
    if (address >= kCt32b1 && address < kCt32b1 + 0x1000)
        return ct32b1_.read(address - kCt32b1, syscon_.clocked(kClkCt32b1));
    if (address >= kIocon && address < kIocon + 0x200) return syscon_.readIocon(address - kIocon);
    if (address == kFlashCtrl + 0x10) return syscon_.flashcfg();
    if (address == kRtc + 0x08) return syscon_.rtcSeconds;
    if (address == kRtc) return 0x80;  // CTRL: running
    fail("read of unmodelled register " + hex(address));
    return 0;
}

void Machine::write(uint32_t address, uint32_t value) {
    if (strict_ && !strictRegister(address, false).empty()) flagStrict(address, false);
    if (address >= kGpio && address < kGpio + 0x3000) return gpio_.write(address - kGpio, value);
    if (address >= kScs && address < kScs + 0x1000) return writeScs(address - kScs, value);
    if (address >= kUsart0 && address < kUsart0 + 0x1000) return usart_.write(address - kUsart0, value);
    if (address >= kSyscon && address < kSyscon + 0x1000) {
        ct32b1_.catchUp();  // a clock switch changes the rate from here on
        return syscon_.write(address - kSyscon, value);
    }
    if (address >= kCt32b1 && address < kCt32b1 + 0x1000)
        return ct32b1_.write(address - kCt32b1, value, syscon_.clocked(kClkCt32b1));
    if (address >= kIocon && address < kIocon + 0x200) return syscon_.writeIocon(address - kIocon, value);
    if (address == kFlashCtrl + 0x10) return syscon_.setFlashcfg(value);
    fail("write of unmodelled register " + hex(address));
}

uint64_t Machine::readScs(uint32_t off) {
    uint64_t v = 0;
    if (off >= 0x010 && off <= 0x01C && off % 4 == 0) return systick_.read(off - 0x010);
    if (off >= 0x100 && nvic_.read(off - 0x100, v)) return v;
    fail("read of unmodelled system control register " + hex(kScs + off));
    return 0;
}

void Machine::writeScs(uint32_t off, uint32_t value) {
    if (off >= 0x010 && off <= 0x018 && off % 4 == 0) return systick_.write(off - 0x010, value);
    if (off >= 0x100 && nvic_.write(off - 0x100, value)) return updateIrq();
    fail("write of unmodelled system control register " + hex(kScs + off));
}

}  // namespace rig
