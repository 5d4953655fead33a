// Faults: an instruction the core does not have, and bus errors, taken to the firmware's HardFault handler.
#include <string>

#include "ExceptionNumbers.h"
#include "Machine.h"

namespace rig {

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

}  // namespace rig
