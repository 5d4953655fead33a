// The LCD controller as the console drives it: ILI9225-style registers over a 16-bit parallel bus,
// decoded into the 220x176 RGB565 picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Hardware.h"

namespace rig {

constexpr int kLcdW = POK_LCD_W;
constexpr int kLcdH = POK_LCD_H;

class Lcd {
public:
    Lcd() { reset(); }

    // The RESET pin's rising edge: registers and window back to their power-on values. GRAM is not
    // cleared; it starts as noise, so a picture shows only what the firmware wrote.
    void reset();
    // One bus cycle, latched on the WR rising edge; `data` is CD high (data), else a register index.
    void cycle(bool data, uint16_t value);

    // GRAM as the panel shows it, row by row, pixel (x, y) at y * 220 + x.
    const std::vector<uint16_t>& picture() const { return picture_; }
    // The first protocol fault seen (an entry mode the rig does not decode, a window outside the panel
    // or a GRAM write that starts outside its window).
    std::string error;

private:
    void pixel(uint16_t value);

    std::vector<uint16_t> picture_;
    uint16_t regs_[256];
    uint16_t index_ = 0;
    int x_ = 0, y_ = 0;  // GRAM address: x is the vertical address R21, y the horizontal address R20
};

// The mode-13 frame behind an LCD picture: every 2x2 block uniform and its colour one of the first
// `colours` palette entries (the index of the first match). False with the reason otherwise.
bool recoverMode13(const std::vector<uint16_t>& picture, const uint16_t* palette, int colours,
                   std::vector<uint8_t>& frame, std::string& error);

}  // namespace rig
