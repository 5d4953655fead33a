/*
 * Converts screen pictures to bytes of RGB or RGBA. Buffers of palette indices pass through widen,
 * which builds a colour table, doubles the pixels into a scratch picture and copies that out.
 * Pictures already in RGB565 skip the widening and are converted pixel by pixel.
 */
#include "LcdPicture.h"

#include <cstddef>
#include <cstring>

namespace replay {

namespace {
template <std::size_t Channels>
void widen(const uint8_t* buffer, const uint16_t* palette, uint8_t* out) {
    struct Pixel {
        uint8_t c[Channels];
    };
    // The colours of the indices the buffer holds: the palette is read only where it is used.
    Pixel colourOf[256] = {};
    bool seen[256] = {};
    for (std::size_t p = 0; p < std::size_t{POK_SCREEN_W} * POK_SCREEN_H; ++p) {
        const uint8_t i = buffer[p];
        // Each index is looked up once, so the palette need only reach the highest index present.
        if (seen[i]) continue;
        seen[i] = true;
        Rgb c = lcdColour(palette[i]);
        colourOf[i].c[0] = c.r;
        colourOf[i].c[1] = c.g;
        colourOf[i].c[2] = c.b;
        if constexpr (Channels == 4) colourOf[i].c[3] = 255;
    }
    std::vector<Pixel> picture(std::size_t{kLcdWidth} * kLcdHeight);
    widen2x2(buffer, colourOf, picture.data(), kLcdWidth);
    // Pixel holds nothing but bytes, so the rows are packed without padding: 220 * 176 * 3 =
    // 116160 bytes for RGB.
    std::memcpy(out, picture.data(), picture.size() * sizeof(Pixel));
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
