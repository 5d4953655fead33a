// The colours of the SDK: the 16-colour palette the toys draw with, and the RGB565 the LCD takes. The
// one definition of both; the replay library, the rig and the test tools take theirs from here.
#pragma once
#include <cstdint>

// 16 RGB triplets, the colours the toys draw with.
inline constexpr unsigned char paletteCGA[48] = {
    0,   0,   0,    // 0 black
    255, 255, 255,  // 1 white
    255, 0,   255,  // 2
    0,   255, 255,  // 3 cyan
    255, 255, 0,    // 4
    0,   255, 0,    // 5
    0,   0,   255,  // 6
    255, 0,   0,    // 7 red
    63,  63,  63,   // 8
    127, 127, 127,  // 9
    127, 0,   127,  // 10
    0,   127, 127,  // 11
    127, 63,  0,    // 12
    0,   127, 0,    // 13
    0,   0,   127,  // 14
    127, 0,   0,    // 15
};

namespace Pokitto {

// RGB888 to RGB565 by truncation: (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3).
constexpr uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

}  // namespace Pokitto
