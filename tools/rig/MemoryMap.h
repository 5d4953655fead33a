// The LPC11U68's memory map as the rig lays it out.
#pragma once
#include <cstdint>

namespace rig {

constexpr uint32_t kFlashSize = 256 * 1024;
constexpr uint32_t kRamBase = 0x10000000, kRamSize = 32 * 1024;  // SRAM0
constexpr uint32_t kSram1Base = 0x20000000, kUsbRamBase = 0x20004000, kSmallRamSize = 2 * 1024;
constexpr uint32_t kUsart0 = 0x40008000, kCt16b0 = 0x4000C000, kCt32b1 = 0x40018000, kRtc = 0x40024000,
                   kFlashCtrl = 0x4003C000, kIocon = 0x40044000, kSyscon = 0x40048000, kGpio = 0xA0000000,
                   kScs = 0xE000E000;

// Code can run from flash and from each SRAM: an index by halfword over all four, for tables kept
// per code address. kCodeHalfwords if `address` is in none of them.
constexpr uint32_t kCodeHalfwords = (kFlashSize + kRamSize + 2 * kSmallRamSize) / 2;
constexpr uint32_t codeHalfword(uint32_t address) {
    return address < kFlashSize ? address / 2
           : address - kRamBase < kRamSize ? (kFlashSize + (address - kRamBase)) / 2
           : address - kSram1Base < kSmallRamSize ? (kFlashSize + kRamSize + (address - kSram1Base)) / 2
           : address - kUsbRamBase < kSmallRamSize
               ? (kFlashSize + kRamSize + kSmallRamSize + (address - kUsbRamBase)) / 2
               : kCodeHalfwords;
}

}  // namespace rig
