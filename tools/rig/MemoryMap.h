// The LPC11U68's memory map as the rig lays it out.
#pragma once
#include <cstdint>

namespace rig {

// The memories come from the linker script that defines them (platform/console/lpc11u68.ld, read by
// this folder's CMakeLists.txt), so the rig lays out what the images are linked for.
#if !defined(POKITTO_LD_FLASH_KIB) || !defined(POKITTO_LD_RAM_ORIGIN) || !defined(POKITTO_LD_SRAM1_ORIGIN) || \
    !defined(POKITTO_LD_USBRAM_ORIGIN)
#error "the build passes the memory map of platform/console/lpc11u68.ld (tools/rig/CMakeLists.txt)"
#endif
static_assert(POKITTO_LD_FLASH_ORIGIN == 0, "flash at address 0, where the vector table is read");
static_assert(POKITTO_LD_SRAM1_KIB == POKITTO_LD_USBRAM_KIB, "SRAM1 and USB SRAM of one size");
constexpr uint32_t kFlashSize = POKITTO_LD_FLASH_KIB * 1024;
constexpr uint32_t kRamBase = POKITTO_LD_RAM_ORIGIN, kRamSize = POKITTO_LD_RAM_KIB * 1024;  // SRAM0
constexpr uint32_t kSram1Base = POKITTO_LD_SRAM1_ORIGIN, kUsbRamBase = POKITTO_LD_USBRAM_ORIGIN,
                   kSmallRamSize = POKITTO_LD_SRAM1_KIB * 1024;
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
