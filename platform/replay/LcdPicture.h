// The 220x176 picture that the LCD shows for a mode-13 buffer: every buffer pixel a 2x2 square, each
// RGB565 palette entry widened to RGB888 by repeating its top bits.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Hardware.h"
#include "Palette.h"

namespace replay {

constexpr int kLcdWidth = POK_LCD_W;
constexpr int kLcdHeight = POK_LCD_H;

struct Rgb {
    uint8_t r, g, b;
};

// What the panel shows for an RGB565 value.
constexpr Rgb lcdColour(uint16_t c) {
    unsigned r = c >> 11 & 31u, g = c >> 5 & 63u, b = c & 31u;
    return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
            static_cast<uint8_t>(b << 3 | b >> 2)};
}

// The SDK's paletteCGA as the LCD takes it, and as it shows it.
constexpr std::array<uint16_t, 16> cgaPalette565() {
    std::array<uint16_t, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = Pokitto::rgb565(paletteCGA[3 * i], paletteCGA[3 * i + 1], paletteCGA[3 * i + 2]);
    return out;
}
constexpr std::array<Rgb, 16> cgaLcdColours() {
    std::array<Rgb, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = lcdColour(cgaPalette565()[i]);
    return out;
}

// Each buffer pixel as the 2x2 block of LCD pixels that shows it: colourOf[index], in rows `pitch`
// Pixels apart (at least kLcdWidth). The one widening of every picture of the screen: widen2x2Span
// widens buffer row `y`'s pixels [from, to) only, widen2x2 `rows` whole rows from `firstRow` on, both into
// the same places, for a picture that is made again only where it changed.
template <typename Pixel>
void widen2x2Span(const uint8_t* buffer, const Pixel* colourOf, Pixel* out, std::size_t pitch, std::size_t y,
                  std::size_t from, std::size_t to) {
    static_assert(kLcdWidth == 2 * POK_SCREEN_W && kLcdHeight == 2 * POK_SCREEN_H);
    const uint8_t* src = buffer + y * POK_SCREEN_W;
    Pixel* top = out + 2 * y * pitch;
    Pixel* bottom = top + pitch;
    for (std::size_t x = from; x < to; ++x)
        top[2 * x] = top[2 * x + 1] = bottom[2 * x] = bottom[2 * x + 1] = colourOf[src[x]];
}
template <typename Pixel>
void widen2x2(const uint8_t* buffer, const Pixel* colourOf, Pixel* out, std::size_t pitch,
              std::size_t firstRow = 0, std::size_t rows = POK_SCREEN_H) {
    for (std::size_t y = firstRow; y < firstRow + rows && y < POK_SCREEN_H; ++y)
        widen2x2Span(buffer, colourOf, out, pitch, y, 0, POK_SCREEN_W);
}

// RGB888 triplets, row by row.
std::vector<uint8_t> lcdRgb(const uint8_t* buffer, const uint16_t* palette);
// The same as RGBA (alpha 255) into `out`, kLcdWidth * kLcdHeight * 4 bytes.
void lcdRgba(const uint8_t* buffer, const uint16_t* palette, uint8_t* out);
// RGB888 triplets of a picture already in RGB565, pixel by pixel.
std::vector<uint8_t> rgbOf565(const uint16_t* picture, std::size_t pixels);

}  // namespace replay
