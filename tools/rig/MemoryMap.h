// The LPC11U68's memory map as the rig lays it out.
#pragma once
#include <cstdint>

namespace rig {

constexpr uint32_t kFlashSize = 256 * 1024;
constexpr uint32_t kRamBase = 0x10000000, kRamSize = 32 * 1024;  // SRAM0
constexpr uint32_t kSram1Base = 0x20000000, kUsbRamBase = 0x20004000, kSmallRamSize = 2 * 1024;
constexpr uint32_t kUsart0 = 0x40008000, kCt16b0 = 0x4000C000, kRtc = 0x40024000, kFlashCtrl = 0x4003C000,
                   kIocon = 0x40044000, kSyscon = 0x40048000, kGpio = 0xA0000000, kScs = 0xE000E000;

}  // namespace rig
