// The GPIO port (byte pins, word pins and the port registers) with what hangs on it: the LCD's
// 16-bit bus (D0..D15 on P2_3..P2_18, CD on P0_2, WR on P1_12, RESET on P1_0) and the buttons.
#pragma once
#include <cstdint>
#include <functional>

#include "Lcd.h"
#include "Peripheral.h"

namespace rig {

class Gpio {
public:
    Gpio(Lcd& lcd, Faults& faults) : lcd_(lcd), faults_(faults) {}

    uint64_t read(uint32_t off);
    void write(uint32_t off, uint32_t value);
    // Bit i set: button i (BTN_LEFT .. BTN_C order of the script) is held.
    void setButtons(uint8_t mask) { buttons_ = mask; }
    // Called at every read of the buttons' port (port 1's pin register): the SDK reads it as a frame starts.
    std::function<void()> onButtonsRead;

private:
    void setPort(uint32_t port, uint32_t out);
    uint32_t pinLevels(uint32_t port) const;

    Lcd& lcd_;
    Faults& faults_;
    uint32_t out_[3] = {}, dir_[3] = {}, mask_[3] = {};
    uint8_t buttons_ = 0;
};

}  // namespace rig
