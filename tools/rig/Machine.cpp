#include "Machine.h"

#include <algorithm>
#include <cstring>

#include "MemoryMap.h"

namespace rig {

namespace {

constexpr uint32_t kPaint = 0xA5C3A5C3;  // unused RAM, so the deepest stack can be found afterwards

constexpr int kHardFault = 3, kSysTick = 15, kUsart0Irq = 21;

}  // namespace

Machine::Machine(const Firmware& firmware)
    : fw_(firmware),
      syscon_(clock_, *this),
      gpio_(lcd_, *this),
      usart_(clock_, syscon_, *this, [this] { updateIrq(); }),
      systick_(clock_, *this),
      costModel_(kFlashSize),
      profiler_(firmware) {}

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
    const uint32_t blocks[][2] = {{kUsart0, 0x1000}, {kCt16b0, 0x1000}, {kRtc, 0x1000}, {kFlashCtrl, 0x1000},
                                  {kIocon, 0x1000},  {kSyscon, 0x1000}, {kGpio, 0x3000}, {kScs, 0x1000}};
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

    if (const Symbol* s = fw_.find("__heap_start")) heapStart_ = s->address;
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
    int8_t entry = m.phases_.entryAt(addr);
    if (entry == PhaseTracker::kCallocEntry)
        m.callocBytes_ += uint64_t{m.regRead(UC_ARM_REG_R0)} * m.regRead(UC_ARM_REG_R1);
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

// A fault the Cortex-M0+ escalates to HardFault goes to the firmware's handler, when it has one and
// is not in an exception already (a fault there is a lockup, or beyond this one-level model).
bool Machine::takeFault(const char* what) {
    uint32_t vector = 0;
    uc_mem_read(uc_, 4u * kHardFault, &vector, 4);
    if (activeException_ != 0 || vector == 0) return false;
    fault_ = what;
    enterException(kHardFault);
    regWrite(UC_ARM_REG_PC, vector | 1);  // inside a hook a PC without the Thumb bit would leave Thumb state
    return error_.empty();
}

void Machine::onInterrupt(uc_engine* uc, uint32_t intno, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    if (intno == 8 && m.activeException_ != 0) {
        m.returnFromException();
        return;
    }
    const char* what = intno == 2 ? "SVC" : intno == 7 ? "BKPT" : intno == 4 ? "unaligned access" : "CPU exception";
    if (intno != 2 && m.takeFault(what)) return;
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
    if (sp < kRamBase || uc_mem_write(uc_, sp, frame, sizeof frame) != UC_ERR_OK) {
        fail("exception frame pushed outside RAM");
        return;
    }
    regWrite(UC_ARM_REG_SP, sp);
    exceptionFrame_ = sp;
    regWrite(UC_ARM_REG_LR, 0xFFFFFFF9);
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
    regWrite(UC_ARM_REG_IPSR, 0);
    regWrite(UC_ARM_REG_XPSR_NZCVQ, frame[7]);
    regWrite(UC_ARM_REG_APSR_NZCV, regRead(UC_ARM_REG_APSR_NZCV));
    regWrite(UC_ARM_REG_PC, frame[6] | 1);
    activeException_ = 0;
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

void Machine::processEvents() {
    systick_.advance();
    usart_.arrive();
    updateIrq();
}

uint64_t Machine::nextEvent(uint64_t deadline) const { return usart_.nextEvent(systick_.nextEvent(deadline)); }

bool Machine::runFrame(std::string& error) {
    frameStart_ = counts_;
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
            lastFrame_ = counts_ - frameStart_;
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
        if (e != UC_ERR_OK) {
            fail(std::string("unicorn: ") + uc_strerror(e));
            continue;
        }
        if (!stopped_) {
            uint32_t at = regRead(UC_ARM_REG_PC);
            uint16_t prev = 0;
            uc_mem_read(uc_, at - 2, &prev, 2);
            if (prev == 0xBF30) sleeping_ = true;
            else fail("emulation ended unexpectedly");
            // Nothing but NMI preempts HardFault: a handler that sleeps has stopped for good.
            if (sleeping_ && activeException_ == kHardFault) {
                uint32_t frame[8] = {};
                uc_mem_read(uc_, exceptionFrame_, frame, sizeof frame);
                fail("the firmware stopped in its HardFault handler after " + fault_ + ", stacked PC " +
                     hex(frame[6]) + " LR " + hex(frame[5]));
            }
        }
    }
}

// ---- memory use

bool Machine::memoryUse(uint32_t& heap, uint32_t& stack, std::string& error) {
    if (!heapStart_ || !stackTop_ || !heapBreak_) {
        error = "the image has no __heap_start, __stack_top or console::heapBreak symbol";
        return false;
    }
    uint32_t brk = 0;
    uc_mem_read(uc_, heapBreak_->address, &brk, 4);
    if (brk < heapStart_ || brk > stackTop_) {
        error = "the heap break " + hex(brk) + " lies outside the heap";
        return false;
    }
    heap = brk - heapStart_;
    uint32_t a = (brk + 3) & ~3u;
    std::vector<uint32_t> words((stackTop_ - a) / 4);
    uc_mem_read(uc_, a, words.data(), words.size() * 4);
    size_t i = 0;
    while (i < words.size() && words[i] == kPaint) ++i;
    stack = static_cast<uint32_t>((words.size() - i) * 4);
    return true;
}

}  // namespace rig
