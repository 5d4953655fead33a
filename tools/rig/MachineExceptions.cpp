// Exceptions as the Cortex-M0+ takes them: entry, return, SVC, and which pending one goes first.
#include <string>

#include "ExceptionNumbers.h"
#include "Machine.h"

namespace rig {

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

}  // namespace rig
