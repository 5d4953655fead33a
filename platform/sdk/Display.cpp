#include <cstdint>
#include <cstring>

#include "Pokitto.h"
#include "board.h"

namespace Pokitto {

alignas(4) uint8_t Display::screenbuffer[POK_SCREEN_W * POK_SCREEN_H];
uint16_t Display::palette[256];
uint8_t Display::color = 1;
bool Display::persistence = false;
uint8_t Display::bgcolor = 0;

namespace {
constexpr int W = POK_SCREEN_W;
constexpr int H = POK_SCREEN_H;

inline bool onScreen(int x, int y) { return x >= 0 && x < W && y >= 0 && y < H; }
inline void plot(int x, int y, uint8_t c) {
    if (onScreen(x, y)) Display::screenbuffer[y * W + x] = c;
}

struct End {
    int32_t x, y;
};

// Moves the ends of a line onto the screen along one axis; `a` is that axis, `b` the other. Ends are
// ordered by `a` first, and the order stays for drawing. Returns false when the line lies wholly on one
// side.
bool clipAxis(End& e0, End& e1, int32_t End::*a, int32_t End::*b, int32_t limit) {
    if (e0.*a > e1.*a) {
        End t = e0;
        e0 = e1;
        e1 = t;
    }
    if (e1.*a < 0 || e0.*a > limit) return false;
    int32_t da = e1.*a - e0.*a;
    if (da == 0) return true;  // both ends within 0..limit on this axis
    // 16.16 slope divided toward zero; slope x distance in 64 bits, so no 16-bit end can overflow it.
    int64_t slope = static_cast<int64_t>(e1.*b - e0.*b) * 65536 / da;
    if (e0.*a < 0) {
        e0.*b += static_cast<int32_t>((slope * (0 - e0.*a)) >> 16);
        e0.*a = 0;
    }
    if (e1.*a > limit) {
        e1.*b += static_cast<int32_t>((slope * (limit - e1.*a)) >> 16);
        e1.*a = limit;
    }
    return true;
}
}  // namespace

void Display::loadRGBPalette(const unsigned char* rgb, int count) {
    for (int i = 0; i < count && i < 256; ++i) {
        palette[i] = rgb565(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
}

// Not inlined into update(): the console rig counts the clear as its own phase by this entry.
[[gnu::noinline]] void Display::clear() { std::memset(screenbuffer, bgcolor, sizeof screenbuffer); }

void Display::fillRectClipped(int16_t x, int16_t y, int16_t w, int16_t h) {
    // Columns exclude the far end, rows include it.
    int32_t xa = x, xb = static_cast<int32_t>(x) + w;
    int32_t ya = y, yb = static_cast<int32_t>(y) + h;
    if (xa > xb) { int32_t t = xa; xa = xb; xb = t; }
    if (ya > yb) { int32_t t = ya; ya = yb; yb = t; }
    if (xa < 0) xa = 0;
    if (xb > W) xb = W;
    if (ya < 0) ya = 0;
    if (yb > H - 1) yb = H - 1;
    const int32_t n = xb - xa;
    if (n <= 0) return;
    for (int32_t row = ya; row <= yb; ++row) std::memset(&screenbuffer[row * W + xa], color, static_cast<size_t>(n));
}

void Display::drawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    End e0{x0, y0}, e1{x1, y1};
    if (!onScreen(e0.x, e0.y) || !onScreen(e1.x, e1.y)) {
        if (!clipAxis(e0, e1, &End::x, &End::y, W - 1)) return;
        if (!clipAxis(e0, e1, &End::y, &End::x, H - 1)) return;
    }
    if (e0.x == e1.x) {
        int32_t ya = e0.y < e1.y ? e0.y : e1.y, yb = e0.y < e1.y ? e1.y : e0.y;
        for (int32_t yy = ya; yy <= yb; ++yy) plot(e0.x, yy, color);
        return;
    }
    if (e0.y == e1.y) {
        int32_t xa = e0.x < e1.x ? e0.x : e1.x, xb = e0.x < e1.x ? e1.x : e0.x;
        for (int32_t xx = xa; xx <= xb; ++xx) plot(xx, e0.y, color);
        return;
    }
    int32_t dx = e1.x - e0.x, dy = e1.y - e0.y;
    int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    bool xMajor = dx >= dy;
    int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    int32_t err = 2 * minor - major;
    int32_t px = e0.x, py = e0.y;
    for (int32_t i = 0; i <= major; ++i) {
        plot(px, py, color);
        if (err >= 0) {
            if (xMajor) py += sy;
            else px += sx;
            err -= 2 * major;
        }
        if (xMajor) px += sx;
        else py += sy;
        err += 2 * minor;
    }
}

void Display::drawPixel(int16_t x, int16_t y, uint8_t c) {
    if (c == POK_INVISIBLE_COLOR) return;
    plot(x, y, c);
}

void Display::drawPixel(int16_t x, int16_t y) { drawPixel(x, y, color); }

uint8_t Display::getPixel(int16_t x, int16_t y) {
    return onScreen(x, y) ? screenbuffer[y * W + x] : 0;
}

void Display::update(bool) {
    board::lcdRefresh(screenbuffer, palette);
    if (!persistence) clear();
}

}  // namespace Pokitto
