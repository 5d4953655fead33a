// Our own implementation of the console SDK's API that the toys use: frame pacing, buttons, the
// mode-13 screen and its drawing rules, the palette and random(). Portable: everything a board
// differs in goes through platform/board.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Hardware.h"
#include "Palette.h"
#include "PokittoRandom.h"

#define BTN_LEFT 0
#define BTN_UP 1
#define BTN_RIGHT 2
#define BTN_DOWN 3
#define BTN_A 4
#define BTN_B 5
#define BTN_C 6

#define POK_INVISIBLE_COLOR 17


namespace Pokitto {

class Core {
public:
    static constexpr uint32_t timePerFrame = POK_FRAME_MS;  // ms; a frame starts when more than this has passed

    // Board, display (palette, cleared buffer), buttons, and srand(seed) for random(), which draws from
    // the generator rand() and srand() are, on every board.
    static void begin();
    static bool isRunning();
    // Call in a loop. Returns true at a frame start, after polling the buttons; the first call after a
    // true shows the buffer and clears it (returns false); otherwise waits a little and returns false.
    // The four bounds are not used.
    static bool update(bool useDirectMode = false, uint8_t updRectX = 0, uint8_t updRectY = 0,
                       uint8_t updRectW = POK_SCREEN_W, uint8_t updRectH = POK_SCREEN_H);
    // Milliseconds. Rely on differences between frame starts (read at the top of update(), or as
    // update() returns true): 17 ms on every board while a frame's work fits. On the desktop and the web
    // page frame f starts at 17 f and the clock stands within a frame; on the console frame 0 starts at
    // about 277 ms (the LCD's start-up), the clock runs while the frame works, and a frame that overruns
    // delays the next (docs/new-toy.md, the clock).
    static uint32_t getTime();
    // Share of the last frame's time spent working rather than waiting, in percent.
    static uint8_t cpuLoad();

    static bool run_state;
};

class Display {
public:
    static constexpr int width = POK_SCREEN_W;
    static constexpr int height = POK_SCREEN_H;

    // Word-aligned: the console refresh compares it with the last frame a word at a time.
    alignas(4) static uint8_t screenbuffer[POK_SCREEN_W * POK_SCREEN_H];
    static uint16_t palette[256];
    static uint8_t color;
    static bool persistence;  // keep the buffer after a refresh
    static uint8_t bgcolor;   // what the buffer is cleared to

    // Converts `count` RGB triplets to RGB565 (rgb565()).
    static void loadRGBPalette(const unsigned char* rgb, int count = 16);
    static void setColor(uint8_t c) { color = c; }
    static void clear();
    // Columns x up to x+w (exclusive), rows y up to y+h (inclusive); negative spans run from the smaller
    // coordinate to the larger under the same rule. Off-screen pixels are skipped.
    static void fillRect(int16_t x, int16_t y, int16_t w, int16_t h);
    static void drawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
    // Does nothing off the screen or for the invisible colour 17; the current colour is unchanged.
    static void drawPixel(int16_t x, int16_t y, uint8_t c);
    static void drawPixel(int16_t x, int16_t y);
    static uint8_t getPixel(int16_t x, int16_t y);  // 0 off the screen
    // Sends the buffer to the LCD, then clears it to bgcolor unless persistence is on.
    static void update(bool useDirectMode = false);

private:
    static void fillRectClipped(int16_t x, int16_t y, int16_t w, int16_t h);
};

// Inline: the toys fill a small block per grain every frame, and on the console the call and the
// clipping cost more than the block. Rectangles wholly on the screen go straight to their rows; the
// bounds are unsigned compares (a negative coordinate reads as too large), and a block two pixels wide
// at an even x (the width is even) is one aligned halfword a row.
[[gnu::always_inline]] inline void Display::fillRect(int16_t x, int16_t y, int16_t w, int16_t h) {
    static_assert(width % 2 == 0, "a pair at an even x is halfword-aligned");
    if (!(w > 0 && h >= 0 && static_cast<uint16_t>(x) <= width - w && static_cast<uint16_t>(y) < height - h)) {
        fillRectClipped(x, y, w, h);
        return;
    }
    uint8_t* p = &screenbuffer[y * width + x];
    const uint8_t c = color;
    if (w == 2 && (x & 1) == 0) {
        const uint16_t pair = static_cast<uint16_t>(c * 0x101u);
        for (int row = 0; row <= h; ++row, p += width) std::memcpy(__builtin_assume_aligned(p, 2), &pair, 2);
        return;
    }
    for (int row = 0; row <= h; ++row, p += width) {
        if (w == 2) {
            p[0] = c;
            p[1] = c;
        } else {
            std::memset(p, c, static_cast<size_t>(w));
        }
    }
}

class Buttons {
public:
    // Per button: held frames count 1 .. 254, then go on from 2; on release 255 for one frame, then 0.
    static uint8_t states[NUM_BUTTONS];

    static void update();
    static bool pressed(uint8_t button);   // first frame seen held
    static bool released(uint8_t button);  // first frame seen up again
    static uint8_t timeHeld(uint8_t button);
    static bool leftBtn();  // the pins now, not the frame's state
    static bool rightBtn();
    static bool upBtn();
    static bool downBtn();
    static bool aBtn();
    static bool bBtn();
    static bool cBtn();
};

}  // namespace Pokitto

// The host and web boards own the process entry point; an application's own main() becomes theirs
// to call, the way SDL_main works.
#if defined(POKITTO_APP_MAIN_RENAMED)
#define main pokittoAppMain
#endif
int pokittoAppMain();
