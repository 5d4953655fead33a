/*
 * Names the register behind an address when strict mode flags the access, and gives an empty
 * string when it does not. strictRegister picks the peripheral by address range and passes the
 * offset to that timer's helper, so one result serves as both the verdict and the text to report.
 * It keeps no state and touches no register.
 */
#include "Strict.h"

#include <iterator>

#include "MemoryMap.h"

namespace rig {

namespace {
constexpr uint32_t kIcer = kScs + 0x180, kIpr = kScs + 0x400, kIcsr = kScs + 0xD04;

std::string ct16b0(uint32_t off) {
    static const char* const names[] = {"IR", "TCR", "TC", "PR", "PC", "MCR", "MR0", "MR1", "MR2", "MR3",
                                        "CCR", "CR0", "CR1", "CR2", "CR3", "EMR"};
    // Offset 0x18 is word 6, MR0. Offsets that match no name still get the general one below, so
    // no CT16B0 access comes back empty.
    if (off % 4 == 0 && off / 4 < std::size(names)) return std::string("CT16B0 ") + names[off / 4];
    if (off == 0x70) return "CT16B0 CTCR";
    if (off == 0x74) return "CT16B0 PWMC";
    return "CT16B0 register";
}

// CT32B1 as a free-running clock: its counter (TC), prescaler (PR) and control (TCR) are what those
// emulators model to the cycle; the rest of the timer is flagged.
std::string ct32b1(uint32_t off) {
    if (off == 0x04 || off == 0x08 || off == 0x0C) return "";
    // The unflagged names stay in the table to keep the index equal to the offset divided by 4.
    static const char* const names[] = {"IR", "TCR", "TC", "PR", "PC", "MCR", "MR0", "MR1", "MR2", "MR3",
                                        "CCR", "CR0", "CR1", "CR2", "CR3", "EMR"};
    if (off % 4 == 0 && off / 4 < std::size(names)) return std::string("CT32B1 ") + names[off / 4];
    if (off == 0x70) return "CT32B1 CTCR";
    if (off == 0x74) return "CT32B1 PWMC";
    return "CT32B1 register";
}
}  // namespace

std::string strictRegister(uint32_t address, bool isRead) {
    if (address >= kFlashCtrl && address < kFlashCtrl + 0x1000)
        return !isRead ? "" : address == kFlashCtrl + 0x10 ? "FLASHCFG" : "flash controller register";
    if (address >= kCt16b0 && address < kCt16b0 + 0x1000) return ct16b0(address - kCt16b0);
    if (address >= kCt32b1 && address < kCt32b1 + 0x1000) return ct32b1(address - kCt32b1);
    if (address >= kIcer && address < kIcer + 4) return "NVIC ICER";
    // The range spans eight words; a byte access at offset 0x0E gives 14 / 4 = 3, so IPR3.
    if (address >= kIpr && address < kIpr + 0x20) return "NVIC IPR" + std::to_string((address - kIpr) / 4);
    if (address >= kIcsr && address < kIcsr + 4) return "ICSR";
    return "";
}

}  // namespace rig
