// hourglass: the worked example of docs/new-toy.md. 240 grains on a grain bed whose walls are the glass:
// two cones meeting at a neck two cells wide. The accelerometer board's tilt pulls the sand (straight
// down the glass until a board line comes), left and right lean it by hand, A turns the glass over and
// B puts the sand back in the top half.
#include <cstdint>

#include "AccelLink.h"
#include "Orvane_GrainBed.h"
#include "Pokitto.h"
#include "mbed.h"

using Pokitto::Buttons;
using Pokitto::Display;

// The glass: kWidth x kHeight cells, one screen pixel each, in the middle of the 110x88 screen.
constexpr dimension_t kWidth = 36, kHeight = 84;
constexpr int16_t kLeft = (Display::width - kWidth) / 2, kTop = (Display::height - kHeight) / 2;
constexpr grain_count_t kGrains = 240;
// The bed's scale: a reading of 1000 (one g) speeds a grain up by 1000 * 2 / 256 = 7/256 of a cell a
// step. A fixed az of 2048 gives the smallest jitter but one, +-3 (Orvane_GrainBed.h).
constexpr uint8_t kScale = 2, kElasticity = 64;
constexpr int16_t kJitter = 2048;
constexpr int kLean = 300;  // what an arrow adds to the tilt, in thousandths of a g

mbed::Serial ser(USBTX, USBRX);
static char lineBuffer[accel::kLineBufferSize];
static int lineCount;
// The latest board reading, and whether one came; the receive interrupt writes both.
static AccelReading tilt;
static bool boardSeen;

Orvane_GrainBed bed(kWidth, kHeight, kGrains, kScale, kElasticity, false);
static bool bedReady;
static bool turned;  // the glass upside down: the bed is drawn turned half round, and its pull with it

// The glass's inner half-width at row y: one cell at the neck, widening to the ends.
static int halfWidth(int y) {
    const int fromNeck = y < kHeight / 2 ? kHeight / 2 - 1 - y : y - kHeight / 2;
    return 1 + fromNeck * (kWidth / 2 - 2) / (kHeight / 2 - 1);
}

static void onReceive() {
    while (ser.readable()) {
        AccelReading reading;
        if (accel::gatherByte(lineBuffer, lineCount, static_cast<char>(ser.getc()), reading)) {
            tilt = reading;
            boardSeen = true;
        }
    }
}

// Walls outside the glass, then the grains row by row from the top, each on a free cell.
static void fill() {
    bed.clear();  // frees the walls too: they are drawn again below
    for (int y = 0; y < kHeight; ++y) {
        const int half = halfWidth(y);
        for (int x = 0; x < kWidth; ++x)
            if (x < kWidth / 2 - half || x >= kWidth / 2 + half)
                bed.setPixel(static_cast<dimension_t>(x), static_cast<dimension_t>(y));
    }
    grain_count_t placed = 0;
    for (int y = 0; y < kHeight / 2 && placed < kGrains; ++y)
        for (int x = 0; x < kWidth && placed < kGrains; ++x)
            if (bed.setPosition(placed, static_cast<dimension_t>(x), static_cast<dimension_t>(y))) ++placed;
}

void init() {
    ser.baud(115200);
    ser.attach(onReceive, mbed::Serial::RxIrq);
    bedReady = bed.begin();
    if (bedReady) fill();
    turned = false;
}

// A bed cell on the screen, turned half round when the glass is.
static void drawCell(int x, int y) {
    if (turned) {
        x = kWidth - 1 - x;
        y = kHeight - 1 - y;
    }
    Display::drawPixel(static_cast<int16_t>(kLeft + x), static_cast<int16_t>(kTop + y));
}

void update() {
    AccelReading now;
    bool seen;
    {
        mbed::CriticalSectionLock lock;
        now = tilt;
        seen = boardSeen;
    }
    if (Buttons::pressed(BTN_A)) turned = !turned;
    if (Buttons::pressed(BTN_B) && bedReady) {
        fill();
        turned = false;
    }
    // The pull in the screen's terms: the board's x and y, or straight down without one.
    int gx = seen ? now.x : 0, gy = seen ? now.y : 1000;
    if (Buttons::leftBtn()) gx -= kLean;
    if (Buttons::rightBtn()) gx += kLean;
    if (turned) gx = -gx, gy = -gy;  // the bed's own terms: it is upside down
    auto clamp = [](int v) { return static_cast<int16_t>(v > 30000 ? 30000 : v < -30000 ? -30000 : v); };
    if (bedReady) bed.iterate(clamp(gx), clamp(gy), kJitter);

    // The glass: its two sides, and its ends.
    Display::setColor(9);
    for (int y = 0; y < kHeight; ++y) {
        const int half = halfWidth(y);
        drawCell(kWidth / 2 - half - 1, y);
        drawCell(kWidth / 2 + half, y);
    }
    Display::drawLine(kLeft, kTop - 1, kLeft + kWidth - 1, kTop - 1);
    Display::drawLine(kLeft, kTop + kHeight, kLeft + kWidth - 1, kTop + kHeight);
    if (!bedReady) return;
    Display::setColor(4);
    for (grain_count_t i = 0; i < kGrains; ++i) {
        dimension_t x, y;
        bed.getPosition(i, &x, &y);
        drawCell(x, y);
    }
}
