/*
 * Decodes LCD bus cycles into an in-memory picture and can turn such a picture back into palette
 * indices. A cycle with CD low selects a register, and later data cycles store into it or, for the
 * GRAM register, write pixels that step through the window. Decoding goes on after a protocol
 * error, but the first message is kept.
 */
#include "Lcd.h"

#include <cstdio>

namespace rig {

namespace {
enum : uint16_t {
    kEntryMode = 0x03,
    kAddrY = 0x20,
    kAddrX = 0x21,
    kGram = 0x22,
    kWinYEnd = 0x36,
    kWinYStart = 0x37,
    kWinXEnd = 0x38,
    kWinXStart = 0x39,
};
}  // namespace

void Lcd::reset() {
    if (picture_.empty()) {
        picture_.resize(kLcdW * kLcdH);
        uint32_t noise = 12345;
        // The fixed seed gives the same noise in each run, so results can be repeated.
        for (uint16_t& p : picture_) p = static_cast<uint16_t>((noise = noise * 1103515245u + 12345u) >> 16);
    }
    for (uint16_t& r : regs_) r = 0;
    // Both increment bits are set, as cycle requires, and AM is clear, so y advances before x.
    regs_[kEntryMode] = 0x0030;
    regs_[kWinYEnd] = kLcdH - 1;
    regs_[kWinXEnd] = kLcdW - 1;
    index_ = 0;
    x_ = y_ = 0;
}

void Lcd::cycle(bool data, uint16_t value) {
    if (!data) {
        // Keeping the low byte holds the index inside the 256 registers.
        index_ = value & 0xFF;
        // The check happens once, when GRAM is selected, so window and address must be programmed
        // before this index write.
        if (index_ == kGram && error.empty()) {
            // The address steps inside the window and wraps at its ends, so a stream must start inside it.
            int xs = regs_[kWinXStart], xe = regs_[kWinXEnd], ys = regs_[kWinYStart], ye = regs_[kWinYEnd];
            if (xs > xe || ys > ye || xe >= kLcdW || ye >= kLcdH)
                error = "LCD window X " + std::to_string(xs) + ".." + std::to_string(xe) + ", Y " + std::to_string(ys) +
                        ".." + std::to_string(ye) + " is not inside the panel";
            else if (x_ < xs || x_ > xe || y_ < ys || y_ > ye)
                error = "LCD GRAM write starts at (" + std::to_string(x_) + ", " + std::to_string(y_) +
                        "), outside its window";
        }
        return;
    }
    if (index_ == kGram) {
        pixel(value);
        return;
    }
    regs_[index_] = value;
    // The running address is kept apart from the registers because pixels advance it.
    if (index_ == kAddrY) y_ = value;
    if (index_ == kAddrX) x_ = value;
    if (index_ == kEntryMode && (value & 0x30) != 0x30 && error.empty())
        error = "LCD entry mode " + std::to_string(value) + " (decrementing addresses) is not decoded";
}

void Lcd::pixel(uint16_t value) {
    if (x_ >= kLcdW || y_ >= kLcdH) {
        if (error.empty()) error = "LCD pixel written outside the panel";
        return;
    }
    picture_[static_cast<size_t>(y_ * kLcdW + x_)] = value;
    bool xFirst = regs_[kEntryMode] & 0x08;  // AM
    // The references let one piece of stepping code serve both directions. With AM clear and the
    // power-on window, the pixel after (0, 175) goes to (1, 0).
    int& inner = xFirst ? x_ : y_;
    int& outer = xFirst ? y_ : x_;
    int innerStart = xFirst ? regs_[kWinXStart] : regs_[kWinYStart];
    int innerEnd = xFirst ? regs_[kWinXEnd] : regs_[kWinYEnd];
    int outerStart = xFirst ? regs_[kWinYStart] : regs_[kWinXStart];
    int outerEnd = xFirst ? regs_[kWinYEnd] : regs_[kWinXEnd];
    if (++inner > innerEnd) {
        inner = innerStart;
        // After the window's last pixel the address is back at its first corner, so a stream can
        // repeat without setting it again.
        if (++outer > outerEnd) outer = outerStart;
    }
}

bool recoverMode13(const std::vector<uint16_t>& picture, const uint16_t* palette, int colours,
                   std::vector<uint8_t>& frame, std::string& error) {
    // One byte for each 2x2 block, 110 by 88. On failure the frame holds just the blocks recovered
    // so far.
    frame.assign((kLcdW / 2) * (kLcdH / 2), 0);
    char buf[96];
    for (int by = 0; by < kLcdH / 2; ++by) {
        for (int bx = 0; bx < kLcdW / 2; ++bx) {
            // Block (3, 2) starts at 4 * 220 + 6 = 886; adding kLcdW reaches the row below.
            const uint16_t* p = &picture[static_cast<size_t>((2 * by) * kLcdW + 2 * bx)];
            uint16_t c = p[0];
            if (p[1] != c || p[kLcdW] != c || p[kLcdW + 1] != c) {
                std::snprintf(buf, sizeof buf, "the 2x2 block of buffer pixel (%d, %d) is not uniform", bx, by);
                error = buf;
                return false;
            }
            int index = -1;
            // Stops at the first match, so a colour that occurs twice in the palette yields the
            // lower index.
            for (int i = 0; i < colours && index < 0; ++i)
                if (palette[i] == c) index = i;
            if (index < 0) {
                std::snprintf(buf, sizeof buf, "colour 0x%04X at buffer pixel (%d, %d) is not in the palette", c, bx,
                              by);
                error = buf;
                return false;
            }
            frame[static_cast<size_t>(by * (kLcdW / 2) + bx)] = static_cast<uint8_t>(index);
        }
    }
    return true;
}

}  // namespace rig
