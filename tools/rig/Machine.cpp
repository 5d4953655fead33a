#include "Machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rig {

const char* const kPhaseNames[kPhases] = {"simulation", "drawing", "refresh", "clear", "interrupt", "waiting"};

uint64_t Counts::totalInstr() const {
    uint64_t n = 0;
    for (uint64_t v : instr) n += v;
    return n;
}
uint64_t Counts::totalCycles() const {
    uint64_t n = 0;
    for (uint64_t v : cycles) n += v;
    return n;
}
Counts Counts::operator-(const Counts& o) const {
    Counts d;
    for (int i = 0; i < kPhases; ++i) {
        d.instr[i] = instr[i] - o.instr[i];
        d.cycles[i] = cycles[i] - o.cycles[i];
    }
    return d;
}

namespace {

constexpr uint32_t kFlashSize = 256 * 1024;
constexpr uint32_t kRamBase = 0x10000000, kRamSize = 32 * 1024;
constexpr uint32_t kPaint = 0xA5C3A5C3;  // unused RAM, so the deepest stack can be found afterwards
constexpr uint64_t kUntil = 0xFFFFFFF0;    // never a Thumb PC: runs end by stop or WFI only
constexpr int8_t kCallocEntry = 100;

constexpr uint32_t kUsart0 = 0x40008000, kRtc = 0x40024000, kFlashCtrl = 0x4003C000, kIocon = 0x40044000,
                   kSyscon = 0x40048000, kGpio = 0xA0000000, kScs = 0xE000E000;

// SYSCON word offsets
constexpr uint32_t SYSPLLCTRL = 0x008, SYSPLLSTAT = 0x00C, MAINCLKSEL = 0x070, MAINCLKUEN = 0x074,
                   SYSAHBCLKDIV = 0x078, SYSAHBCLKCTRL = 0x080, USART0CLKDIV = 0x098, PDRUNCFG = 0x238;
constexpr uint32_t kClkUsart0 = 1u << 12, kClkIocon = 1u << 16;

// Port pins of the LCD bus and the buttons (BTN_LEFT .. BTN_C on port 1).
constexpr uint32_t kCd = 1u << 2, kWr = 1u << 12, kReset = 1u << 0;
constexpr int kButtonPins[7] = {25, 13, 7, 3, 9, 4, 10};

constexpr int kHardFault = 3, kSysTick = 15, kUsart0Irq = 21;

int popcount(uint32_t v) { return __builtin_popcount(v); }

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

Machine::Machine(const Firmware& firmware) : fw_(firmware) {}

Machine::~Machine() {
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
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, 0x20000000, 0x1000, UC_PROT_ALL);  // SRAM1 (2 KiB)
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, 0x20004000, 0x1000, UC_PROT_ALL);  // USB SRAM (2 KiB)
    const uint32_t blocks[][2] = {{kUsart0, 0x1000}, {kRtc, 0x1000},    {kFlashCtrl, 0x1000}, {kIocon, 0x1000},
                                  {kSyscon, 0x1000}, {kGpio, 0x3000}, {kScs, 0x1000}};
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

    costs_.assign(kFlashSize / 2, BlockCost{});
    entryPhase_.assign(kFlashSize / 2, -1);
    auto track = [&](const std::string& prefix, int8_t phase) {
        int found = 0;
        for (const Symbol& s : fw_.symbols)
            if (s.function && s.address < kFlashSize && s.name.compare(0, prefix.size(), prefix) == 0 &&
                (s.name.size() == prefix.size() || s.name[prefix.size()] == '('))
                entryPhase_[s.address / 2] = phase, ++found;
        return found;
    };
    // Each return from the refresh ends a frame.
    if (track("board::lcdRefresh", kRefresh) == 0) {
        error = "the image has no board::lcdRefresh function symbol: no frame boundary";
        return false;
    }
    track("Pokitto::Display::clear", kClear);
    track("Pokitto::Display::drawLine", kDraw);
    track("Pokitto::Display::fillRect", kDraw);
    track("Pokitto::Display::drawPixel", kDraw);
    track("board::idle", kWait);
    track("calloc", kCallocEntry);

    // Reset values that matter: PLL powered down, IRC as main clock, system clock divider 1.
    syscon_[PDRUNCFG / 4] = 0xEDF0;
    syscon_[SYSAHBCLKDIV / 4] = 1;
    syscon_[SYSAHBCLKCTRL / 4] = 0x485F;

    uc_hook h;
    e = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), this, 1, 0);
    if (e == UC_ERR_OK) e = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1, 0);
    if (e == UC_ERR_OK)
        e = uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(onInvalid), this, 1, 0);
    if (e != UC_ERR_OK) {
        error = std::string("unicorn: ") + uc_strerror(e);
        return false;
    }
    return true;
}

void Machine::sendSerial(const std::string& bytes) {
    uint64_t t = std::max(now_, lastScheduled_);
    for (unsigned char b : bytes) {
        t += kByteTime;
        incoming_.emplace_back(t, b);
    }
    lastScheduled_ = t;
}

// ---- instruction costs

const Machine::BlockCost& Machine::cost(uint32_t address, uint32_t size) {
    static BlockCost scratch;
    BlockCost* c = &scratch;
    if (address < kFlashSize) c = &costs_[address / 2];
    if (c->size == size && c != &scratch) return *c;
    std::vector<uint16_t> code((size + 3) / 2, 0);
    uc_mem_read(uc_, address, code.data(), size);
    *c = BlockCost{};
    c->size = size;
    unsigned n = size / 2;
    for (unsigned i = 0; i < n; ++i) {
        uint16_t h = code[i];
        unsigned cycles = 1;
        uint32_t at = address + 2 * i;
        c->condFallthrough = 0;
        if ((h >> 11) >= 0x1D) {  // 32-bit: BL, or MRS/MSR/barriers
            uint16_t h2 = code[i + 1];
            cycles = ((h & 0xF800) == 0xF000 && (h2 & 0xD000) == 0xD000) ? 3 : 4;
            ++i;
        } else if ((h & 0xF800) == 0x4800 || (h & 0xF000) == 0x5000 || (h & 0xE000) == 0x6000 ||
                   (h & 0xF000) == 0x8000 || (h & 0xF000) == 0x9000) {
            cycles = 2;  // loads and stores
        } else if ((h & 0xFE00) == 0xB400) {
            cycles = 1 + popcount(h & 0x1FF);  // PUSH
        } else if ((h & 0xFE00) == 0xBC00) {
            cycles = (h & 0x100) ? 3 + popcount(h & 0x1FF) : 1 + popcount(h & 0xFF);  // POP, with PC 3+N
        } else if ((h & 0xF000) == 0xC000) {
            cycles = 1 + popcount(h & 0xFF);  // LDM/STM
        } else if ((h & 0xF000) == 0xD000 && ((h >> 8) & 0xF) < 0xE) {
            cycles = 1;  // conditional branch: one more if taken, settled at the next block
            c->condFallthrough = at + 2;
        } else if ((h & 0xF800) == 0xE000 || (h & 0xFF00) == 0x4700) {
            cycles = 2;  // B, BX, BLX
        } else if ((h & 0xFF00) == 0x4600 && (h & 0x87) == 0x87) {
            cycles = 2;  // MOV PC, Rm
        }
        c->instr = static_cast<uint16_t>(c->instr + 1);
        c->cycles = static_cast<uint16_t>(c->cycles + cycles);
    }
    return *c;
}

bool Machine::primaskClear() { return (regRead(UC_ARM_REG_PRIMASK) & 1) == 0; }

void Machine::onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    uint32_t addr = static_cast<uint32_t>(address);
    if (m.prevCondFallthrough_) {
        if (addr != m.prevCondFallthrough_) {
            ++m.counts_.cycles[m.phase_];
            m.now_ += m.unitsPerCycle_;
        }
        m.prevCondFallthrough_ = 0;
    }
    if (m.now_ >= m.nextEvent_ || !m.error_.empty() ||
        (m.irqWanted_ && m.activeException_ == 0 && m.primaskClear())) {
        // The block has not run; it is counted when the next run starts with it.
        m.stopped_ = true;
        uc_emu_stop(uc);
        return;
    }
    bool frameEnd = false;
    while (!m.phaseStack_.empty() && m.phaseStack_.back().ret == addr) {
        m.phase_ = m.phaseStack_.back().phase;
        frameEnd = frameEnd || m.phaseStack_.back().endsFrame;
        m.phaseStack_.pop_back();
    }
    if (frameEnd) {
        // Back from the refresh: the frame ends before the caller's block, which the next frame counts.
        m.frameEnded_ = true;
        m.stopped_ = true;
        uc_emu_stop(uc);
        return;
    }
    if (addr < kFlashSize) {
        int8_t entry = m.entryPhase_[addr / 2];
        if (entry == kCallocEntry) {
            m.callocBytes_ += uint64_t{m.regRead(UC_ARM_REG_R0)} * m.regRead(UC_ARM_REG_R1);
        } else if (entry >= 0) {
            m.phaseStack_.push_back({m.regRead(UC_ARM_REG_LR) & ~1u, m.phase_, entry == kRefresh});
            m.phase_ = static_cast<Phase>(entry);
        }
    }
    const BlockCost& c = m.cost(addr, size);
    if (m.profiling_) {
        int32_t slot = m.profileSlot(addr);
        m.fnInstr_[slot] += c.instr;
        m.fnCycles_[slot] += c.cycles;
        if (addr < kFlashSize && slot < static_cast<int32_t>(m.fw_.symbols.size()) &&
            m.fw_.symbols[slot].address == addr)
            ++m.fnCalls_[slot];
    }
    m.counts_.instr[m.phase_] += c.instr;
    m.counts_.cycles[m.phase_] += c.cycles;
    m.now_ += c.cycles * m.unitsPerCycle_;
    m.prevCondFallthrough_ = c.condFallthrough;
}

int32_t Machine::profileSlot(uint32_t address) {
    const int32_t other = static_cast<int32_t>(fw_.symbols.size());  // RAM code and unnamed flash
    if (fnCycles_.empty()) {
        functionOf_.assign(kFlashSize / 2, -2);
        fnInstr_.assign(fw_.symbols.size() + 1, 0);
        fnCycles_.assign(fw_.symbols.size() + 1, 0);
        fnCalls_.assign(fw_.symbols.size() + 1, 0);
    }
    if (address >= kFlashSize) return other;
    int32_t& slot = functionOf_[address / 2];
    if (slot == -2) {
        const Symbol* f = fw_.functionAt(address);
        slot = f ? static_cast<int32_t>(f - fw_.symbols.data()) : -1;
    }
    return slot < 0 ? other : slot;
}

std::vector<Machine::ProfileEntry> Machine::profile() const {
    std::vector<ProfileEntry> out;
    for (size_t i = 0; i < fnCycles_.size(); ++i) {
        if (fnCycles_[i] == 0) continue;
        ProfileEntry e;
        e.function = i < fw_.symbols.size() ? fw_.symbols[i].name : "(other)";
        e.instr = fnInstr_[i];
        e.cycles = fnCycles_[i];
        e.calls = fnCalls_[i];
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](const ProfileEntry& a, const ProfileEntry& b) { return a.cycles > b.cycles; });
    return out;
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
    uc_mem_read(uc_, 4u * number, &vector, 4);
    regWrite(UC_ARM_REG_PC, vector & ~1u);
    activeException_ = number;
    sleeping_ = false;
    phaseStack_.push_back({kExceptionMark, phase_, false});
    phase_ = kIrq;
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
    while (!phaseStack_.empty()) {
        PhaseFrame f = phaseStack_.back();
        phaseStack_.pop_back();
        phase_ = f.phase;
        if (f.ret == kExceptionMark) break;
    }
    prevCondFallthrough_ = 0;
}

bool Machine::tryEnterException() {
    if (activeException_ != 0 || !irqWanted_ || !primaskClear()) return false;
    // Equal priorities: the lower exception number goes first.
    if (systickPending_) {
        systickPending_ = false;
        enterException(kSysTick);
    } else if (usartRequest()) {
        ispr_ &= ~(1u << kUsart0Irq);
        enterException(16 + kUsart0Irq);
    } else {
        return false;
    }
    updateIrq();
    return true;
}

// ---- time

void Machine::processEvents() {
    if ((systCsr_ & 1) && now_ >= nextTick_) {
        uint64_t period = (uint64_t{systRvr_} + 1) * unitsPerCycle_;
        while (now_ >= nextTick_) nextTick_ += period;
        systCsr_ |= 1u << 16;  // COUNTFLAG
        if (systCsr_ & 2) systickPending_ = true;
    }
    while (!incoming_.empty() && incoming_.front().first <= now_) {
        lastArrival_ = incoming_.front().first;
        deliver(incoming_.front().second);
        incoming_.pop_front();
    }
    updateIrq();
}

uint64_t Machine::nextEvent(uint64_t deadline) const {
    uint64_t t = deadline;
    if (systCsr_ & 1) t = std::min(t, nextTick_);
    if (!incoming_.empty()) t = std::min(t, incoming_.front().first);
    // Character time-out of a FIFO below its trigger level.
    if (!fifo_.empty() && fifo_.size() < trigger_ && lastArrival_ + 4 * kByteTime > now_)
        t = std::min(t, lastArrival_ + 4 * kByteTime);
    return t;
}

bool Machine::runFrame(std::string& error) {
    frameStart_ = counts_;
    uint64_t deadline = now_ + 10'000'000 * kUnitsPerUs;
    for (;;) {
        processEvents();
        if (!error_.empty() || !lcd_.error.empty()) {
            error = !error_.empty() ? error_ : lcd_.error;
            return false;
        }
        if (frameEnded_) {
            frameEnded_ = false;
            lastFrame_ = counts_ - frameStart_;
            return true;
        }
        if (now_ >= deadline) {
            error = "no complete LCD refresh within 10 s of emulated time (" + where() + ")";
            return false;
        }
        tryEnterException();
        if (sleeping_) {
            // WFI: sleep until something is pending, masked or not.
            if (irqWanted_) {
                sleeping_ = false;
            } else {
                uint64_t t = nextEvent(deadline);
                now_ = t;
                continue;
            }
        }
        nextEvent_ = nextEvent(deadline);
        stopped_ = false;
        uint32_t pc = regRead(UC_ARM_REG_PC);
        uc_err e = uc_emu_start(uc_, pc | 1, kUntil, 0, 0);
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

// ---- peripherals

uint64_t Machine::mmioRead(uc_engine*, uint64_t offset, unsigned, void* tag) {
    MmioTag& t = *static_cast<MmioTag*>(tag);
    return t.machine->read(t.base + static_cast<uint32_t>(offset));
}

void Machine::mmioWrite(uc_engine*, uint64_t offset, unsigned, uint64_t value, void* tag) {
    MmioTag& t = *static_cast<MmioTag*>(tag);
    t.machine->write(t.base + static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
}

uint64_t Machine::read(uint32_t address) {
    if (address >= kGpio && address < kGpio + 0x3000) return readGpio(address - kGpio);
    if (address >= kScs && address < kScs + 0x1000) return readScs(address - kScs);
    if (address >= kUsart0 && address < kUsart0 + 0x1000) return readUsart(address - kUsart0);
    if (address >= kSyscon && address < kSyscon + 0x1000) return readSyscon(address - kSyscon);
    if (address >= kIocon && address < kIocon + 0x200) return iocon_[(address - kIocon) / 4];
    if (address == kFlashCtrl + 0x10) return flashcfg_;
    if (address == kRtc + 0x08) return rtcSeconds_;
    if (address == kRtc) return 0x80;  // CTRL: running
    fail("read of unmodelled register " + hex(address));
    return 0;
}

void Machine::write(uint32_t address, uint32_t value) {
    if (address >= kGpio && address < kGpio + 0x3000) return writeGpio(address - kGpio, value);
    if (address >= kScs && address < kScs + 0x1000) return writeScs(address - kScs, value);
    if (address >= kUsart0 && address < kUsart0 + 0x1000) return writeUsart(address - kUsart0, value);
    if (address >= kSyscon && address < kSyscon + 0x1000) return writeSyscon(address - kSyscon, value);
    if (address >= kIocon && address < kIocon + 0x200) {
        if (!(syscon_[SYSAHBCLKCTRL / 4] & kClkIocon)) return fail("IOCON written while its clock is off");
        iocon_[(address - kIocon) / 4] = value;
        return;
    }
    if (address == kFlashCtrl + 0x10) {
        flashcfg_ = value;
        return;
    }
    fail("write of unmodelled register " + hex(address));
}

uint64_t Machine::readSyscon(uint32_t off) {
    if (off == SYSPLLSTAT) return (syscon_[PDRUNCFG / 4] & (1u << 7)) ? 0 : 1;  // locks at once when powered
    return syscon_[off / 4];
}

void Machine::writeSyscon(uint32_t off, uint32_t value) {
    uint32_t old = syscon_[off / 4];
    syscon_[off / 4] = value;
    if (off == PDRUNCFG && (value & 0xC800) != 0xC800) fail("PDRUNCFG written without bits 11, 14 and 15 set");
    if (off == SYSPLLCTRL && !(syscon_[PDRUNCFG / 4] & (1u << 7)) && syscon_[MAINCLKSEL / 4] == 3)
        fail("SYSPLLCTRL changed while the PLL drives the main clock");
    if (off == MAINCLKUEN && (old & 1) == 0 && (value & 1)) {
        uint32_t sel = syscon_[MAINCLKSEL / 4] & 3, fout = 12;
        if (sel == 2) return fail("main clock switched to the watchdog oscillator");
        if (sel == 3) {
            if (syscon_[PDRUNCFG / 4] & (1u << 7)) return fail("main clock switched to a powered-down PLL");
            uint32_t pll = syscon_[SYSPLLCTRL / 4];
            fout = 12 * ((pll & 31) + 1);
            uint32_t fcco = fout * 2 * (1u << ((pll >> 5) & 3));
            if (fcco < 156 || fcco > 320)
                return fail("PLL CCO at " + std::to_string(fcco) + " MHz, outside 156..320 MHz");
        }
        uint32_t div = syscon_[SYSAHBCLKDIV / 4] & 0xFF;
        if (div == 0) return fail("system clock divider 0 stops the core");
        uint32_t mhz = fout / div;
        if (fout % div || (144 % mhz) != 0) return fail("a " + std::to_string(mhz) + " MHz clock is not modelled");
        uint32_t needed = mhz > 40 ? 2 : mhz > 20 ? 1 : 0;
        if ((flashcfg_ & 3) < needed)
            return fail("FLASHTIM " + std::to_string(flashcfg_ & 3) + " too short for " + std::to_string(mhz) + " MHz");
        mhz_ = mhz;
        unitsPerCycle_ = 144 / mhz;
    }
}

uint32_t Machine::pinLevels(int port) const {
    uint32_t in = 0;
    if (port == 1)
        for (int i = 0; i < 7; ++i)
            if (buttons_ & (1u << i)) in |= 1u << kButtonPins[i];
    return (out_[port] & dir_[port]) | (in & ~dir_[port]);
}

void Machine::setPort(int port, uint32_t out) {
    uint32_t before = pinLevels(port);
    out_[port] = out;
    if (port != 1) return;
    uint32_t after = pinLevels(1);
    uint32_t rising = after & ~before;
    if (rising & kReset) lcd_.reset();
    if (rising & kWr) lcd_.cycle(pinLevels(0) & kCd, static_cast<uint16_t>(pinLevels(2) >> 3));
}

uint64_t Machine::readGpio(uint32_t off) {
    if (off < 0x60) return (pinLevels(off / 32) >> (off % 32)) & 1;
    if (off >= 0x1000 && off < 0x1180) {
        uint32_t n = (off - 0x1000) / 4;
        return ((pinLevels(n / 32) >> (n % 32)) & 1) ? 0xFFFFFFFF : 0;
    }
    int port = (off / 4) & 31;
    if (off >= 0x2000 && port < 3) {
        switch ((off - 0x2000) & ~0x7Fu) {
            case 0x000: return dir_[port];
            case 0x080: return mask_[port];
            case 0x100: return pinLevels(port);
            case 0x180: return pinLevels(port) & ~mask_[port];
            case 0x200: return out_[port];
            default: break;
        }
    }
    fail("read of unmodelled GPIO register " + hex(kGpio + off));
    return 0;
}

void Machine::writeGpio(uint32_t off, uint32_t value) {
    if (off < 0x60) {
        int port = off / 32, pin = off % 32;
        value & 0xFF ? setPort(port, out_[port] | 1u << pin) : setPort(port, out_[port] & ~(1u << pin));
        return;
    }
    if (off >= 0x1000 && off < 0x1180) {
        uint32_t n = (off - 0x1000) / 4;
        int port = n / 32;
        value ? setPort(port, out_[port] | 1u << (n % 32)) : setPort(port, out_[port] & ~(1u << (n % 32)));
        return;
    }
    int port = (off / 4) & 31;
    if (off >= 0x2000 && port < 3) {
        switch ((off - 0x2000) & ~0x7Fu) {
            case 0x000: dir_[port] = value; return;
            case 0x080: mask_[port] = value; return;
            case 0x100: return setPort(port, value);
            case 0x180: return setPort(port, (out_[port] & mask_[port]) | (value & ~mask_[port]));
            case 0x200: return setPort(port, out_[port] | value);
            case 0x280: return setPort(port, out_[port] & ~value);
            case 0x300: return setPort(port, out_[port] ^ value);
            default: break;
        }
    }
    fail("write of unmodelled GPIO register " + hex(kGpio + off));
}

bool Machine::receiverReady() const {
    if (!(syscon_[SYSAHBCLKCTRL / 4] & kClkUsart0) || syscon_[USART0CLKDIV / 4] == 0) return false;
    if ((lcr_ & 0x80) || (lcr_ & 0x3F) != 0x03) return false;  // divisor latch open, or not 8N1
    uint32_t dl = dlm_ << 8 | dll_;
    if (dl == 0) return false;
    double mul = (fdr_ >> 4) & 15, add = fdr_ & 15;
    double frac = mul > 0 ? 1.0 + add / mul : 1.0;
    double pclk = mhz_ * 1e6 / (syscon_[USART0CLKDIV / 4] & 0xFF);
    double baud = pclk / (16.0 * dl * frac);
    return baud > 115200 * 0.975 && baud < 115200 * 1.025;
}

void Machine::deliver(uint8_t byte) {
    if (!receiverReady()) {
        ++serial_.unready;
        return;
    }
    size_t depth = fifoOn_ ? 16 : 1;
    if (fifo_.size() >= depth) {
        ++serial_.overruns;
        lsrErrors_ |= 0x02;
        return;
    }
    fifo_.push_back(byte);
    ++serial_.delivered;
}

bool Machine::usartRequest() const {
    if (!(iser_ & (1u << kUsart0Irq)) && !(ispr_ & (1u << kUsart0Irq))) return false;
    if (ispr_ & (1u << kUsart0Irq)) return true;
    if (!(ier_ & 1) || fifo_.empty()) return false;
    return fifo_.size() >= trigger_ || now_ >= lastArrival_ + 4 * kByteTime;
}

void Machine::updateIrq() { irqWanted_ = systickPending_ || usartRequest(); }

uint64_t Machine::readUsart(uint32_t off) {
    bool dlab = lcr_ & 0x80;
    switch (off) {
        case 0x00: {
            if (dlab) return dll_;
            if (fifo_.empty()) return 0;
            uint8_t b = fifo_.front();
            fifo_.pop_front();
            updateIrq();
            return b;
        }
        case 0x04: return dlab ? dlm_ : ier_;
        case 0x08: return (fifoOn_ ? 0xC0 : 0) | ((ier_ & 1) && !fifo_.empty() ? 0x04 : 0x01);
        case 0x0C: return lcr_;
        case 0x10: case 0x18: return 0;
        case 0x14: {
            uint32_t lsr = 0x60 | (fifo_.empty() ? 0 : 1) | lsrErrors_;
            lsrErrors_ = 0;
            return lsr;
        }
        case 0x1C: return scr_;
        case 0x28: return fdr_;
        case 0x30: return ter_;
        default: break;
    }
    fail("read of unmodelled USART0 register " + hex(kUsart0 + off));
    return 0;
}

void Machine::writeUsart(uint32_t off, uint32_t value) {
    if (!(syscon_[SYSAHBCLKCTRL / 4] & kClkUsart0)) return fail("USART0 written while its clock is off");
    bool dlab = lcr_ & 0x80;
    switch (off) {
        case 0x00:
            if (dlab) dll_ = value & 0xFF;
            else ++serial_.sent;
            return;
        case 0x04:
            if (dlab) dlm_ = value & 0xFF;
            else ier_ = value & 7;
            updateIrq();
            return;
        case 0x08: {
            fifoOn_ = value & 1;
            if (value & 2) fifo_.clear();
            const unsigned levels[4] = {1, 4, 8, 14};
            trigger_ = levels[(value >> 6) & 3];
            updateIrq();
            return;
        }
        case 0x0C: lcr_ = value & 0xFF; return;
        case 0x10: case 0x20: case 0x24: case 0x2C: return;
        case 0x1C: scr_ = value & 0xFF; return;
        case 0x28: fdr_ = value & 0xFF; return;
        case 0x30: ter_ = value & 0x80; return;
        default: break;
    }
    fail("write of unmodelled USART0 register " + hex(kUsart0 + off));
}

uint64_t Machine::readScs(uint32_t off) {
    switch (off) {
        case 0x010: {
            uint32_t v = systCsr_;
            systCsr_ &= ~(1u << 16);
            return v;
        }
        case 0x014: return systRvr_;
        case 0x018: {
            if (!(systCsr_ & 1) || nextTick_ <= now_) return 0;
            return static_cast<uint32_t>((nextTick_ - now_) / unitsPerCycle_) & 0xFFFFFF;
        }
        case 0x01C: return 0;
        case 0x100: case 0x180: return iser_;
        case 0x200: case 0x280: return ispr_;
        default: break;
    }
    fail("read of unmodelled system control register " + hex(kScs + off));
    return 0;
}

void Machine::writeScs(uint32_t off, uint32_t value) {
    switch (off) {
        case 0x010:
            if (!(systCsr_ & 1) && (value & 1)) nextTick_ = now_ + (uint64_t{systRvr_} + 1) * unitsPerCycle_;
            if (value & 1 && !(value & 4)) return fail("SysTick on the reference clock is not modelled");
            systCsr_ = (systCsr_ & (1u << 16)) | (value & 7);
            return;
        case 0x014: systRvr_ = value & 0xFFFFFF; return;
        case 0x018:
            systCsr_ &= ~(1u << 16);
            nextTick_ = now_ + (uint64_t{systRvr_} + 1) * unitsPerCycle_;
            return;
        case 0x100: iser_ |= value; updateIrq(); return;
        case 0x180: iser_ &= ~value; updateIrq(); return;
        case 0x200: ispr_ |= value; updateIrq(); return;
        case 0x280: ispr_ &= ~value; updateIrq(); return;
        default: break;
    }
    fail("write of unmodelled system control register " + hex(kScs + off));
}

}  // namespace rig
