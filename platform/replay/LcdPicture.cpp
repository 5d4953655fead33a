/*
 * Turns palette-index buffers, or pictures already in RGB565, into 8-bit channels through
 * lcdColour(). Both buffer forms share one template, so RGB and RGBA get the same colours.
 */
#include "LcdPicture.h"

#include <cstddef>

namespace replay {

namespace {
template <int Channels>
void widen(const uint8_t* buffer, const uint16_t* palette, uint8_t* out) {
    for (int y = 0; y < kLcdHeight; ++y) {
        for (int x = 0; x < kLcdWidth; ++x) {
            // Halving x and y repeats each index over a 2x2 square: LCD pixel (5, 3) reads buffer
            // index 1 * 110 + 2 = 112.
            Rgb c = lcdColour(palette[buffer[(y / 2) * (kLcdWidth / 2) + x / 2]]);
            uint8_t* p = out + static_cast<std::size_t>(y * kLcdWidth + x) * Channels;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            if constexpr (Channels == 4) p[3] = 255;
        }
    }
}
}  // namespace

std::vector<uint8_t> lcdRgb(const uint8_t* buffer, const uint16_t* palette) {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(kLcdWidth * kLcdHeight * 3));
    widen<3>(buffer, palette, rgb.data());
    return rgb;
}

void lcdRgba(const uint8_t* buffer, const uint16_t* palette, uint8_t* out) { widen<4>(buffer, palette, out); }

std::vector<uint8_t> rgbOf565(const uint16_t* picture, std::size_t pixels) {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        Rgb c = lcdColour(picture[i]);
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
    return rgb;
}

}  // namespace replay
