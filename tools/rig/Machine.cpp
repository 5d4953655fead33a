#include "Machine.h"

#include <algorithm>
#include <cstring>

#include "MemoryMap.h"

namespace rig {

namespace {

constexpr uint32_t kPaint = 0xA5C3A5C3;  // unused RAM, so the deepest stack can be found afterwards

constexpr int kHardFault = 3, kSvCall = 11, kSysTick = 15, kUsart0Irq = 21;

}  // namespace

Machine::Machine(const Firmware& firmware)
    : fw_(firmware),
      syscon_(clock_, *this),
      gpio_(lcd_, *this),
      usart_(clock_, syscon_, *this, [this] { updateIrq(); }),
      systick_(clock_, *this),
      ct32b1_(clock_, *this, "CT32B1"),
      costModel_(kFlashSize),
      profiler_(firmware) {
    gpio_.onButtonsRead = [this] {
        if (lineAtStart_.seen) return;
        lineAtStart_.seen = true;
        lineAtStart_.unreadBytes = usart_.unreadBytes();
        lineAtStart_.unreadLines = usart_.unreadLines();
    };
}

Machine::~Machine() {
    if (blockStart_) uc_context_free(blockStart_);
    if (uc_) uc_close(uc_);
}

void Machine::fail(const std::string& what) {
    if (error_.empty()) error_ = what + " (" + where() + ")";
}

std::string Machine::where() {
    if (!uc_) return "before start";
    uint32_t pc = regRead(UC_ARM_REG_PC);
    const Symbol* f = fw_.functionAt(pc);
    // In a peripheral callback the PC is that of the block start, so this names the function.
    return "near PC " + hex(pc) + (f ? " in " + f->name : std::string());
}

uint32_t Machine::regRead(int reg) {
    uint32_t v = 0;
    uc_reg_read(uc_, reg, &v);
    return v;
}

void Machine::regWrite(int reg, uint32_t value) { uc_reg_write(uc_, reg, &value); }

bool Machine::start(std::string& error) {
    uc_err e = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_);
    if (e == UC_ERR_OK) e = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0);
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, 0, kFlashSize, UC_PROT_READ | UC_PROT_EXEC);
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, kRamBase, kRamSize, UC_PROT_ALL);
    // The two small SRAMs, each mapped as a whole page (unicorn maps 4 KiB at a time).
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, kSram1Base, 0x1000, UC_PROT_ALL);
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, kUsbRamBase, 0x1000, UC_PROT_ALL);
    const uint32_t blocks[][2] = {{kUsart0, 0x1000}, {kCt16b0, 0x1000}, {kCt32b1, 0x1000}, {kRtc, 0x1000},
                                  {kFlashCtrl, 0x1000}, {kIocon, 0x1000}, {kSyscon, 0x1000}, {kGpio, 0x3000},
                                  {kScs, 0x1000}};
    for (size_t i = 0; i < std::size(blocks) && e == UC_ERR_OK; ++i) {
        tags_[i] = {this, blocks[i][0]};
        e = uc_mmio_map(uc_, blocks[i][0], blocks[i][1], mmioRead, &tags_[i], mmioWrite, &tags_[i]);
    }
    if (e != UC_ERR_OK) {
        error = std::string("unicorn: ") + uc_strerror(e);
        return false;
    }
    std::vector<uint32_t> paint(kRamSize / 4, kPaint);
    uc_mem_write(uc_, kRamBase, paint.data(), kRamSize);
    for (const Segment& s : fw_.segments) {
        bool inFlash = s.address + s.bytes.size() <= kFlashSize;
        bool inRam = s.address >= kRamBase && s.address + s.bytes.size() <= kRamBase + kRamSize;
        if ((!inFlash && !inRam) || uc_mem_write(uc_, s.address, s.bytes.data(), s.bytes.size()) != UC_ERR_OK) {
            error = "segment at " + hex(s.address) + " lies outside flash and RAM";
            return false;
        }
    }
    uint32_t sp = 0, pc = 0;
    uc_mem_read(uc_, 0, &sp, 4);
    uc_mem_read(uc_, 4, &pc, 4);
    if (sp <= kRamBase || sp > kRamBase + kRamSize || !(pc & 1) || (pc & ~1u) >= kFlashSize) {
        error = "vector table: initial SP " + hex(sp) + " or reset vector " + hex(pc) + " is not usable";
        return false;
    }
    regWrite(UC_ARM_REG_SP, sp);
    regWrite(UC_ARM_REG_PC, pc & ~1u);
    if (sliceUnits_) {
        systick_.useSliceRule();
        startSlice();
    }

    if (const Symbol* s = fw_.find("__heap_start")) heapStart_ = s->address;
    if (const Symbol* s = fw_.find("__heap_end")) heapEnd_ = s->address;
    if (const Symbol* s = fw_.find("__stack_limit")) stackLimit_ = s->address;
    if (const Symbol* s = fw_.find("__stack_top")) stackTop_ = s->address;
    heapBreak_ = fw_.find("console::heapBreak");
    if (!phases_.setUp(fw_, error)) return false;
    if (strict_ && e == UC_ERR_OK) e = uc_context_alloc(uc_, &blockStart_);

    uc_hook h;
    e = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), this, 1, 0);
    if (e == UC_ERR_OK) e = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1, 0);
    // Every data read from flash pays its wait states; this hook costs about a fifth of the run time.
    if (e == UC_ERR_OK)
        e = uc_hook_add(uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void*>(onFlashRead), this, 0, kFlashSize - 1);
    if (e == UC_ERR_OK)
        e = uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(onInvalid), this, 1, 0);
    // Called only for an access where nothing is mapped, so it costs nothing until then.
    if (e == UC_ERR_OK)
        e = uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(onUnmapped), this, 1, 0);
    if (e != UC_ERR_OK) {
        error = std::string("unicorn: ") + uc_strerror(e);
        return false;
    }
    return true;
}

// ---- running

bool Machine::primaskClear() { return (regRead(UC_ARM_REG_PRIMASK) & 1) == 0; }

void Machine::onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    if (m.locating_) return;
    uint32_t addr = static_cast<uint32_t>(address);
    if (m.prevCondFallthrough_) {
        if (addr != m.prevCondFallthrough_) {
            const uint64_t taken[kModels] = {1, 1, 1};
            m.charge(m.phases_.phase(), taken);
        }
        m.prevCondFallthrough_ = 0;
    }
    if (m.clock_.now >= m.nextEvent_ || !m.error_.empty() ||
        (m.irqWanted_ && m.activeException_ == 0 && m.primaskClear())) {
        // The block has not run; it is counted when the next run starts with it.
        m.stopped_ = true;
        uc_emu_stop(uc);
        return;
    }
    if (m.phases_.returnTo(addr)) {
        // Back from the refresh: the frame ends before the caller's block, which the next frame counts.
        m.frameEnded_ = true;
        m.stopped_ = true;
        uc_emu_stop(uc);
        return;
    }
    if (m.callocReturn_ && addr == m.callocReturn_) {
        m.callocReturn_ = 0;
        if (m.regRead(UC_ARM_REG_R0) == 0) {
            const Symbol* f = m.fw_.functionAt(addr);
            m.failedAllocations_.push_back({m.callocAsked_, f ? f->name : std::string()});
        }
    }
    int8_t entry = m.phases_.entryAt(addr);
    if (entry == PhaseTracker::kCallocEntry) {
        m.callocAsked_ = uint64_t{m.regRead(UC_ARM_REG_R0)} * m.regRead(UC_ARM_REG_R1);
        m.callocBytes_ += m.callocAsked_;
        m.callocReturn_ = m.regRead(UC_ARM_REG_LR) & ~1u;
    }
    else if (entry >= 0)
        m.phases_.enter(m.regRead(UC_ARM_REG_LR) & ~1u, static_cast<Phase>(entry));
    const BlockCost& c = m.costModel_.block(addr, size, [&m](uint32_t a, uint16_t* code, uint32_t n) {
        uc_mem_read(m.uc_, a, code, n);
    });
    uint64_t cycles[kModels];
    m.costModel_.fetch(addr, size, m.syscon_.flashcfg() & 3, cycles);
    for (uint64_t& v : cycles) v += c.cycles;
    if (m.profiler_.on) m.profiler_.add(addr, c.instr, c.cycles, cycles[kPessimistic]);
    m.counts_.instr[m.phases_.phase()] += c.instr;
    m.charge(m.phases_.phase(), cycles);
    m.blockAddress_ = addr;
    m.prevCondFallthrough_ = c.condFallthrough;
    if (m.strict_) uc_context_save(uc, m.blockStart_);
}

void Machine::charge(Phase phase, const uint64_t cycles[kModels]) {
    for (int i = 0; i < kModels; ++i) counts_.cycles[i][phase] += cycles[i];
    clock_.now += cycles[timing_] * clock_.unitsPerCycle;
}

void Machine::onFlashRead(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    if (m.locating_) return;
    uint64_t waits = m.syscon_.flashcfg() & 3;
    const uint64_t cycles[kModels] = {0, waits, waits};
    ++m.counts_.flashReads;
    m.charge(m.phases_.phase(), cycles);
    if (m.profiler_.on) m.profiler_.addWaits(m.blockAddress_, waits);
}

bool Machine::onInvalid(uc_engine*, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    if (m.takeFault("an instruction the Cortex-M0+ does not have")) return true;
    m.fail("instruction the Cortex-M0+ does not have");
    return false;
}

// A fault the Cortex-M0+ escalates to HardFault goes to the firmware's handler, when it has one,
// preempting any other handler; a fault in the HardFault handler itself is a lockup.
bool Machine::takeFault(const std::string& what) {
    uint32_t vector = 0;
    uc_mem_read(uc_, 4u * kHardFault, &vector, 4);
    if (activeException_ == kHardFault || vector == 0) return false;
    fault_ = what + (activeException_ ? " in the handler of exception " + std::to_string(activeException_) : "");
    enterException(kHardFault);
    regWrite(UC_ARM_REG_PC, vector | 1);  // inside a hook a PC without the Thumb bit would leave Thumb state
    return error_.empty();
}

// ---- bus errors: an access where the LPC11U68 has nothing (below SRAM0, between the RAMs, an unused
// peripheral block) is a HardFault on the chip, so it is one here too.

bool Machine::onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    m.unmappedAddress_ = static_cast<uint32_t>(address);
    m.unmappedWrite_ = type == UC_MEM_WRITE_UNMAPPED;
    return false;  // unicorn stops; takeBusFault turns it into the fault
}

bool Machine::takeBusFault(uc_err e) {
    if (e != UC_ERR_READ_UNMAPPED && e != UC_ERR_WRITE_UNMAPPED && e != UC_ERR_FETCH_UNMAPPED) return false;
    uint32_t pc = regRead(UC_ARM_REG_PC);
    std::string what = "a bus error (" +
                       std::string(e == UC_ERR_FETCH_UNMAPPED ? "fetch from "
                                   : unmappedWrite_       ? "write to "
                                                          : "read of ") +
                       hex(unmappedAddress_) + ", where nothing is mapped)";
    // A fetch fault stops at the address fetched; a data fault with the PC of its block's start.
    if (e != UC_ERR_FETCH_UNMAPPED) regWrite(UC_ARM_REG_PC, faultingInstruction(pc, unmappedAddress_));
    if (takeFault(what)) return true;
    fail(what + (activeException_ == kHardFault ? " in the HardFault handler: the core locks up" : ""));
    return true;
}

// Unicorn leaves the PC at the start of the block when a data access faults, with the registers as the
// faulting instruction found them. Of the block's loads and stores, the one whose access, computed from
// those registers, covers the faulting address is it; if none or several do, the block's start stands.
uint32_t Machine::faultingInstruction(uint32_t blockStart, uint32_t address) {
    auto r = [this](unsigned n) {
        static const int regs[8] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                                    UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7};
        return regRead(regs[n & 7]);
    };
    uint32_t found = 0;
    int matches = 0;
    uint32_t at = blockStart;
    for (int n = 0; n < 256; ++n, at += 2) {
        uint16_t h = 0;
        if (uc_mem_read(uc_, at, &h, 2) != UC_ERR_OK) break;
        uint32_t base = 0, bytes = 0;
        if ((h >> 11) >= 0x1D) {  // 32-bit: BL ends the block, the others touch no memory
            if ((h & 0xF800) == 0xF000) break;
            at += 2;
            continue;
        }
        if ((h & 0xF000) == 0x5000) {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
            static const uint8_t size[8] = {4, 2, 1, 1, 4, 2, 1, 2};
            base = r(h >> 3) + r(h >> 6), bytes = size[(h >> 9) & 7];
        } else if ((h & 0xE000) == 0x6000) {  // immediate offset, word or byte
            bool byte = h & 0x1000;
            base = r(h >> 3) + ((h >> 6) & 31) * (byte ? 1u : 4u), bytes = byte ? 1 : 4;
        } else if ((h & 0xF000) == 0x8000) {  // halfword, immediate offset
            base = r(h >> 3) + ((h >> 6) & 31) * 2u, bytes = 2;
        } else if ((h & 0xF000) == 0x9000) {  // SP-relative
            base = regRead(UC_ARM_REG_SP) + (h & 0xFFu) * 4, bytes = 4;
        } else if ((h & 0xFE00) == 0xB400) {  // PUSH
            bytes = 4u * static_cast<uint32_t>(__builtin_popcount(h & 0x1FF));
            base = regRead(UC_ARM_REG_SP) - bytes;
        } else if ((h & 0xFE00) == 0xBC00) {  // POP
            base = regRead(UC_ARM_REG_SP), bytes = 4u * static_cast<uint32_t>(__builtin_popcount(h & 0x1FF));
        } else if ((h & 0xF000) == 0xC000) {  // STM, LDM
            base = r(h >> 8), bytes = 4u * static_cast<uint32_t>(__builtin_popcount(h & 0xFF));
        }
        if (bytes && address - base < bytes) {
            found = at;
            ++matches;
        }
        bool branch = (h & 0xF000) == 0xD000 || (h & 0xF800) == 0xE000 || (h & 0xFF00) == 0x4700 ||
                      ((h & 0xFF00) == 0x4600 && (h & 0x87) == 0x87) || (h & 0xFF00) == 0xBD00;
        if (branch) break;
    }
    return matches == 1 ? found : blockStart;
}

void Machine::onInterrupt(uc_engine* uc, uint32_t intno, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    if (intno == 8 && m.activeException_ != 0) {
        m.returnFromException();
        return;
    }
    const char* what = intno == 2 ? "SVC" : intno == 7 ? "BKPT" : intno == 4 ? "unaligned access" : "CPU exception";
    // SVC in thread mode is the SVCall exception (the PC is already past it); in a handler of the same
    // priority it escalates to HardFault.
    uint32_t svcVector = 0;
    if (intno == 2) uc_mem_read(uc, 4u * kSvCall, &svcVector, 4);
    if (intno == 2 && m.activeException_ == 0 && svcVector) {
        m.enterException(kSvCall);
        m.regWrite(UC_ARM_REG_PC, svcVector | 1);
        return;
    }
    if (m.takeFault(what)) return;
    m.fail(std::string(what) + " (unicorn exception " + std::to_string(intno) + ")");
    uc_emu_stop(uc);
}

// ---- exceptions: unicorn stacks no frames, so entry and return are done here

void Machine::enterException(int number) {
    uint32_t frame[8];
    const int regs[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; ++i) frame[i] = regRead(regs[i]);
    frame[6] = regRead(UC_ARM_REG_PC);
    uint32_t xpsr = regRead(UC_ARM_REG_XPSR) | (1u << 24);
    uint32_t sp = regRead(UC_ARM_REG_SP);
    if (sp & 4) {
        sp -= 4;
        xpsr |= 1u << 9;
    } else {
        xpsr &= ~(1u << 9);
    }
    frame[7] = xpsr;
    sp -= 32;
    // A frame pushed where no RAM is (a stack that overflowed below SRAM0) is lost word by word; the
    // handler is still entered, with SP where the frame would be.
    frameLost_ = false;
    for (int i = 0; i < 8; ++i) {
        uint32_t at = sp + 4u * static_cast<uint32_t>(i);
        bool inRam = at - kRamBase < kRamSize || at - kSram1Base < kSmallRamSize || at - kUsbRamBase < kSmallRamSize;
        if (!inRam || uc_mem_write(uc_, at, &frame[i], 4) != UC_ERR_OK) frameLost_ = true;
    }
    regWrite(UC_ARM_REG_SP, sp);
    exceptionFrame_ = sp;
    std::copy(frame, frame + 8, stackedFrame_);
    preempted_.push_back(activeException_);
    regWrite(UC_ARM_REG_LR, activeException_ ? 0xFFFFFFF1 : 0xFFFFFFF9);  // back to handler or thread mode
    regWrite(UC_ARM_REG_IPSR, static_cast<uint32_t>(number));
    regWrite(UC_ARM_REG_APSR_NZCV, regRead(UC_ARM_REG_APSR_NZCV));  // refreshes the cached handler-mode state
    uint32_t vector = 0;
    uc_mem_read(uc_, 4u * static_cast<uint32_t>(number), &vector, 4);
    regWrite(UC_ARM_REG_PC, vector & ~1u);
    activeException_ = number;
    sleeping_ = false;
    phases_.enterException();
    ++counts_.exceptions;
    uint64_t waits = syscon_.flashcfg() & 3;  // the vector read
    const uint64_t cycles[kModels] = {CostModel::kEntryCycles, CostModel::kEntryCycles + waits,
                                      CostModel::kEntryCycles + waits};
    charge(kIrq, cycles);
    costModel_.breakSequence();
}

void Machine::returnFromException() {
    uint32_t sp = regRead(UC_ARM_REG_SP);
    uint32_t frame[8];
    if (uc_mem_read(uc_, sp, frame, sizeof frame) != UC_ERR_OK) {
        fail("exception return with the stack outside RAM");
        uc_emu_stop(uc_);
        return;
    }
    const int regs[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; ++i) regWrite(regs[i], frame[i]);
    regWrite(UC_ARM_REG_SP, sp + 32 + ((frame[7] & (1u << 9)) ? 4 : 0));
    activeException_ = preempted_.empty() ? 0 : preempted_.back();
    if (!preempted_.empty()) preempted_.pop_back();
    regWrite(UC_ARM_REG_IPSR, static_cast<uint32_t>(activeException_));
    regWrite(UC_ARM_REG_XPSR_NZCVQ, frame[7]);
    regWrite(UC_ARM_REG_APSR_NZCV, regRead(UC_ARM_REG_APSR_NZCV));
    regWrite(UC_ARM_REG_PC, frame[6] | 1);
    const uint64_t cycles[kModels] = {CostModel::kReturnCycles, CostModel::kReturnCycles, CostModel::kReturnCycles};
    charge(kIrq, cycles);
    phases_.returnFromException();
    costModel_.breakSequence();
    prevCondFallthrough_ = 0;
}

bool Machine::tryEnterException() {
    if (activeException_ != 0 || !irqWanted_ || !primaskClear()) return false;
    // Equal priorities: the lower exception number goes first.
    if (systick_.pending) {
        systick_.pending = false;
        enterException(kSysTick);
    } else if (nvic_.wants(kUsart0Irq, usart_.requesting())) {
        nvic_.clearPending(kUsart0Irq);
        enterException(16 + kUsart0Irq);
    } else {
        return false;
    }
    updateIrq();
    return true;
}

void Machine::updateIrq() { irqWanted_ = systick_.pending || nvic_.wants(kUsart0Irq, usart_.requesting()); }

// ---- time

void Machine::startSlice() {
    sliceStart_ = clock_.now;
    sliceEnd_ = sliceStart_ + systick_.sliceCycles(sliceUnits_ / clock_.unitsPerCycle) * clock_.unitsPerCycle;
}

void Machine::processEvents() {
    if (sliceUnits_ && clock_.now >= sliceEnd_) {
        systick_.endSlice((clock_.now - sliceStart_) / clock_.unitsPerCycle);
        startSlice();
    }
    systick_.advance();
    usart_.arrive();
    updateIrq();
}

uint64_t Machine::nextEvent(uint64_t deadline) const {
    uint64_t t = usart_.nextEvent(systick_.nextEvent(deadline));
    return sliceUnits_ ? std::min(t, sliceEnd_) : t;
}

bool Machine::runFrame(std::string& error) {
    frameStart_ = counts_;
    lineAtStart_ = {};
    overrunsBefore_ = usart_.stats().overruns;
    uint64_t deadline = clock_.now + 10'000'000 * kUnitsPerUs;
    for (;;) {
        processEvents();
        if (!error_.empty() || !lcd_.error.empty()) {
            error = !error_.empty() ? error_ : lcd_.error;
            return false;
        }
        if (frameEnded_) {
            frameEnded_ = false;
            if (!firstFrameUnits_) firstFrameUnits_ = clock_.now;
            frameEndUnits_ = clock_.now;
            lastFrame_ = counts_ - frameStart_;
            lineAtStart_.overruns = usart_.stats().overruns - overrunsBefore_;
            return true;
        }
        if (clock_.now >= deadline) {
            error = "no complete LCD refresh within 10 s of emulated time (" + where() + ")";
            return false;
        }
        tryEnterException();
        if (sleeping_) {
            // WFI: sleep until something is pending, masked or not.
            if (irqWanted_) {
                sleeping_ = false;
            } else {
                clock_.now = nextEvent(deadline);
                continue;
            }
        }
        nextEvent_ = nextEvent(deadline);
        stopped_ = false;
        uint32_t pc = regRead(UC_ARM_REG_PC);
        uc_err e = uc_emu_start(uc_, pc | 1, kUntil, 0, 0);
        if (strictHit_.pending) locateStrict();
        if (!error_.empty()) continue;
        if (e != UC_ERR_OK && !takeBusFault(e)) {
            fail(std::string("unicorn: ") + uc_strerror(e));
            continue;
        }
        if (e != UC_ERR_OK) continue;
        if (!stopped_) {
            uint32_t at = regRead(UC_ARM_REG_PC);
            uint16_t prev = 0;
            uc_mem_read(uc_, at - 2, &prev, 2);
            if (prev != 0xBF30) {
                fail("emulation ended unexpectedly");
            } else if (activeException_ == kHardFault || (activeException_ != 0 && !primaskClear())) {
                // Nothing but NMI preempts HardFault, and nothing preempts a handler of the one priority
                // with interrupts masked: a handler that sleeps there has stopped for good.
                std::string stacked = frameLost_
                                          ? "the frame pushed below RAM at " + hex(exceptionFrame_) + " is lost"
                                          : "stacked PC " + hex(stackedFrame_[6]) + " LR " + hex(stackedFrame_[5]);
                fail(activeException_ == kHardFault
                         ? "the firmware stopped in its HardFault handler after " + fault_ + ", " + stacked
                         : "the firmware stopped with interrupts masked in its handler of exception " +
                               std::to_string(activeException_) + ", " + stacked);
            } else {
                sleeping_ = !sliceUnits_;  // in long slices WFI does not sleep
            }
        }
    }
}

// ---- memory use

bool Machine::memoryUse(MemoryUse& use, std::string& error) {
    if (!heapStart_ || !heapEnd_ || !stackLimit_ || !stackTop_ || !heapBreak_) {
        error = "the image has no __heap_start, __heap_end, __stack_limit, __stack_top or console::heapBreak symbol";
        return false;
    }
    if (stackLimit_ >= stackTop_ || stackTop_ > heapStart_) {
        error = "the stack reserve " + hex(stackLimit_) + ".." + hex(stackTop_) + " does not lie below the heap";
        return false;
    }
    uint32_t brk = 0;
    uc_mem_read(uc_, heapBreak_->address, &brk, 4);
    if (brk < heapStart_ || brk > heapEnd_) {
        error = "the heap break " + hex(brk) + " lies outside the heap";
        return false;
    }
    use.heap = brk - heapStart_;
    use.heapRoom = heapEnd_ - brk;
    // The stack grows down from its top: the painted words left at the bottom of the reserve were never used.
    std::vector<uint32_t> words((stackTop_ - stackLimit_) / 4);
    uc_mem_read(uc_, stackLimit_, words.data(), words.size() * 4);
    size_t i = 0;
    while (i < words.size() && words[i] == kPaint) ++i;
    use.stackRoom = static_cast<uint32_t>(i * 4);
    use.stack = static_cast<uint32_t>((words.size() - i) * 4);
    return true;
}

}  // namespace rig
