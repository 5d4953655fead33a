/*
 * Runs the firmware in unicorn against the modelled peripherals and an emulated clock. start maps
 * the memory, loads the image and adds the hooks, and must succeed before runFrame is called.
 * runFrame alternates between handling due events and letting the engine run until onBlock stops
 * it, for an event, an error, an interrupt that can be taken or the end of the refresh. The hooks
 * charge cycles to counts_ and move clock_ on, which in turn decides when the next event is due.
 * Errors gather in error_ and come out through runFrame.
 */
#include "Machine.h"

#include <algorithm>
#include <cstring>

#include "ExceptionNumbers.h"
#include "MemoryMap.h"

namespace rig {

namespace {

constexpr uint32_t kPaint = 0xA5C3A5C3;  // unused RAM, so the deepest stack can be found afterwards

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
    // Only the first read of the buttons in a frame is recorded; runFrame clears the record for
    // the next one.
    gpio_.onButtonsRead = [this] {
        if (lineAtStart_.seen) return;
        lineAtStart_.seen = true;
        lineAtStart_.unreadBytes = usart_.unreadBytes();
        lineAtStart_.unreadLines = usart_.unreadLines();
    };
}

Machine::~Machine() {
    // Either pointer may be null: the context is allocated in strict mode only, and the engine is
    // opened by start.
    if (blockStart_) uc_context_free(blockStart_);
    if (uc_) uc_close(uc_);
}

void Machine::fail(const std::string& what) {
    // The first failure is kept, since later ones may only follow from it. A non-empty error_ also
    // makes onBlock stop the engine at the next block.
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
    // Flash is mapped without write permission, so a store by the firmware faults instead of
    // changing the image.
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, 0, kFlashSize, UC_PROT_READ | UC_PROT_EXEC);
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, kRamBase, kRamSize, UC_PROT_ALL);
    // The two small SRAMs, each mapped as a whole page (unicorn maps 4 KiB at a time).
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, kSram1Base, 0x1000, UC_PROT_ALL);
    if (e == UC_ERR_OK) e = uc_mem_map(uc_, kUsbRamBase, 0x1000, UC_PROT_ALL);
    const uint32_t blocks[][2] = {{kUsart0, 0x1000}, {kCt16b0, 0x1000}, {kCt32b1, 0x1000}, {kRtc, 0x1000},
                                  {kFlashCtrl, 0x1000}, {kIocon, 0x1000}, {kSyscon, 0x1000}, {kGpio, 0x3000},
                                  {kScs, 0x1000}};
    for (size_t i = 0; i < std::size(blocks) && e == UC_ERR_OK; ++i) {
        // unicorn hands the callbacks an offset into the mapping, so the tag carries the base
        // address along with the machine. The tags are members because the engine keeps pointers
        // to them.
        tags_[i] = {this, blocks[i][0]};
        e = uc_mmio_map(uc_, blocks[i][0], blocks[i][1], mmioRead, &tags_[i], mmioWrite, &tags_[i]);
    }
    if (e != UC_ERR_OK) {
        error = std::string("unicorn: ") + uc_strerror(e);
        return false;
    }
    // The paint goes in before the segments, or it would wipe those that load into RAM.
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
    // Word 0 of the vector table is the initial SP and word 1 the reset handler. SP may equal the
    // end of RAM, as a push decrements it first. Bit 0 of the vector must be set for Thumb and is
    // cleared for the PC.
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

    // An absent symbol does not fail the start; memoryUse reports it when it needs these values.
    if (const Symbol* s = fw_.find("__heap_start")) heapStart_ = s->address;
    if (const Symbol* s = fw_.find("__heap_end")) heapEnd_ = s->address;
    if (const Symbol* s = fw_.find("__stack_limit")) stackLimit_ = s->address;
    if (const Symbol* s = fw_.find("__stack_top")) stackTop_ = s->address;
    heapBreak_ = fw_.find("console::heapBreak");
    if (!phases_.setUp(fw_, error)) return false;
    if (strict_ && e == UC_ERR_OK) e = uc_context_alloc(uc_, &blockStart_);

    uc_hook h;
    // A range whose begin lies above its end (1, 0) makes unicorn call the hook for every address.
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

// Called before each block runs. It settles the previous block's branch, then decides whether to
// stop, and only then counts the block: a stopped block has not run and comes round again, so
// counting it earlier would count it twice. The replay in locateStrict is left out because its
// instructions were already charged.
void Machine::onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    if (m.locating_) return;
    uint32_t addr = static_cast<uint32_t>(address);
    // The previous block was priced as if its conditional branch fell through. If that address was
    // 0x1F2 and this block starts at 0x200, the branch was taken and costs one more cycle in each
    // model. Clearing the field before a possible stop keeps the first block of an exception
    // handler from being taken for a branch target.
    if (m.prevCondFallthrough_) {
        if (addr != m.prevCondFallthrough_) {
            const uint64_t taken[kModels] = {1, 1, 1};
            m.charge(m.phases_.phase(), taken);
        }
        m.prevCondFallthrough_ = 0;
    }
    // An interrupt stops the run only if it can be taken now: no handler is active, and PRIMASK is
    // clear.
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
    // This block is where calloc returns to, so R0 holds its result. A null is recorded with the
    // bytes asked for and the calling function.
    if (m.callocReturn_ && addr == m.callocReturn_) {
        m.callocReturn_ = 0;
        if (m.regRead(UC_ARM_REG_R0) == 0) {
            const Symbol* f = m.fw_.functionAt(addr);
            m.failedAllocations_.push_back({m.callocAsked_, f ? f->name : std::string()});
        }
    }
    int8_t entry = m.phases_.entryAt(addr);
    if (entry == PhaseTracker::kCallocEntry) {
        // R0 and R1 are calloc's count and element size. The product is taken in 64 bits, so a
        // request beyond 32 bits keeps its true size. LR loses its Thumb bit to compare with block
        // addresses.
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
    // The block's own cycles go on top of each model's fetch waits: 10 cycles with waits of 0, 3
    // and 6 give 10, 13 and 16.
    for (uint64_t& v : cycles) v += c.cycles;
    if (m.profiler_.on) m.profiler_.add(addr, c.instr, c.cycles, cycles[kPessimistic]);
    m.counts_.instr[m.phases_.phase()] += c.instr;
    m.charge(m.phases_.phase(), cycles);
    m.blockAddress_ = addr;
    m.prevCondFallthrough_ = c.condFallthrough;
    // Saved before the block runs, this is the state from which locateStrict steps through it
    // again.
    if (m.strict_) uc_context_save(uc, m.blockStart_);
}

// Each flash model keeps its own count, but only the one chosen by timing_ moves the clock. The
// other counts therefore price the same run and do not change when events arrive.
void Machine::charge(Phase phase, const uint64_t cycles[kModels]) {
    for (int i = 0; i < kModels; ++i) counts_.cycles[i][phase] += cycles[i];
    clock_.now += cycles[timing_] * clock_.unitsPerCycle;
}

void Machine::onFlashRead(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
    Machine& m = *static_cast<Machine*>(self);
    if (m.locating_) return;
    uint64_t waits = m.syscon_.flashcfg() & 3;
    // Only the wait states are added here, as the load's two base cycles are already in its
    // block's cost. The zero-wait model pays nothing.
    const uint64_t cycles[kModels] = {0, waits, waits};
    ++m.counts_.flashReads;
    m.charge(m.phases_.phase(), cycles);
    if (m.profiler_.on) m.profiler_.addWaits(m.blockAddress_, waits);
}


// ---- time

void Machine::startSlice() {
    sliceStart_ = clock_.now;
    // SysTick works in CPU cycles and the clock in finer units, hence the division going in and
    // the multiplication coming out.
    sliceEnd_ = sliceStart_ + systick_.sliceCycles(sliceUnits_ / clock_.unitsPerCycle) * clock_.unitsPerCycle;
}

// The slice that has run out is closed before SysTick advances, and the next one starts at the
// present time. updateIrq comes last, once SysTick and the USART have had their chance to make an
// interrupt pending.
void Machine::processEvents() {
    if (sliceUnits_ && clock_.now >= sliceEnd_) {
        systick_.endSlice((clock_.now - sliceStart_) / clock_.unitsPerCycle);
        startSlice();
    }
    systick_.advance();
    usart_.arrive();
    updateIrq();
}

// In long slices the slice end bounds the run too, so that onBlock stops there and processEvents
// can close the slice.
uint64_t Machine::nextEvent(uint64_t deadline) const {
    uint64_t t = usart_.nextEvent(systick_.nextEvent(deadline));
    return sliceUnits_ ? std::min(t, sliceEnd_) : t;
}

bool Machine::runFrame(std::string& error) {
    frameStart_ = counts_;
    lineAtStart_ = {};
    overrunsBefore_ = usart_.stats().overruns;
    // The deadline also goes into nextEvent, so firmware that never refreshes the LCD still comes
    // back to this loop and is reported.
    uint64_t deadline = clock_.now + 10'000'000 * kUnitsPerUs;
    for (;;) {
        processEvents();
        if (!error_.empty() || !lcd_.error.empty()) {
            error = !error_.empty() ? error_ : lcd_.error;
            return false;
        }
        // Tested after the errors, so a frame with a fault is not reported as complete, and before
        // tryEnterException, so a pending interrupt falls into the next frame.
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
                // Sleep jumps the clock straight to the next event and adds nothing to counts_, so
                // the frame's cycles are work only.
                clock_.now = nextEvent(deadline);
                continue;
            }
        }
        nextEvent_ = nextEvent(deadline);
        // After the run this tells a stop asked for by onBlock from an engine that ended by
        // itself.
        stopped_ = false;
        uint32_t pc = regRead(UC_ARM_REG_PC);
        uc_err e = uc_emu_start(uc_, pc | 1, kUntil, 0, 0);
        // This must come before the error test: error_ holds just a placeholder until locateStrict
        // has found the PC and written the message.
        if (strictHit_.pending) locateStrict();
        if (!error_.empty()) continue;
        // A fault that takeBusFault accepts is the firmware's to handle, so the loop goes round
        // again; any other engine error ends the run.
        if (e != UC_ERR_OK && !takeBusFault(e)) {
            fail(std::string("unicorn: ") + uc_strerror(e));
            continue;
        }
        if (e != UC_ERR_OK) continue;
        if (!stopped_) {
            uint32_t at = regRead(UC_ARM_REG_PC);
            uint16_t prev = 0;
            // The engine also returns without an error after WFI, with the PC already past it.
            // 0xBF30 is the Thumb encoding of WFI, so the halfword before the PC tells that case
            // from an unexpected end.
            uc_mem_read(uc_, at - 2, &prev, 2);
            if (prev != 0xBF30) {
                fail("emulation ended unexpectedly");
            } else if (activeException_ == kHardFault || (activeException_ != 0 && !primaskClear())) {
                // Nothing but NMI preempts HardFault, and nothing preempts a handler of the one priority
                // with interrupts masked: a handler that sleeps there has stopped for good.
                std::string stacked = frameLost_
                                          ? "the frame pushed below RAM at " + hex(exceptionFrame_) + " is lost"
                                          : "stacked PC " + hex(stackedFrame_[6]) + " LR " + hex(stackedFrame_[5]);
                // The core stacks R0 to R3, R12, LR, PC and xPSR in this order, so words 5 and 6
                // are LR and PC.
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
    // The break is read from the firmware's own variable, so it is checked before the subtractions
    // below, which would wrap. A break equal to the heap's end is valid and leaves no room.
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
    // The scan goes up from the bottom and ends at the first changed word, because a function may
    // leave painted gaps above deeper writes. With 1024 words of which the lowest 600 are
    // untouched, stackRoom is 2400 bytes and stack 1696.
    size_t i = 0;
    while (i < words.size() && words[i] == kPaint) ++i;
    use.stackRoom = static_cast<uint32_t>(i * 4);
    use.stack = static_cast<uint32_t>((words.size() - i) * 4);
    return true;
}

}  // namespace rig
