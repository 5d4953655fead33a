// tiltsand: 256 grains on a 55x44 grain bed, tilted by the mean of the last ten accelerometer readings
// or, in test mode, by a gravity direction that left and right turn.
#include <cmath>
#include <cstdint>

#include "my_settings.h"

#include "AccelLink.h"
#include "Orvane_GrainBed.h"
#include "Point.h"
#include "Pokitto.h"
#include "ToyHooks.h"
#include "mbed.h"

static_assert(PROJ_SCREENMODE == 13 && 1000 / PROJ_FPS == Pokitto::Core::timePerFrame,
              "the SDK layer runs mode 13 at a 16 ms frame time");

constexpr int kGrains = 256;
constexpr int kHistory = 10;

float angle;
float g;

// Constructed in this order: the port, the force, the bed.
mbed::Serial ser(USBTX, USBRX);

static char serialInBuffer[accel::kLineBufferSize];
static int serialCount;

// Rows x, y, z; column 0 the newest reading. Written only by Rx_interrupt.
int accelerometer[3][kHistory];

bool testMode;
// The window's strip shows the mode (ToyHooks.h).
int pokittoToyMode() { return testMode ? 1 : 0; }
Point force;
Orvane_GrainBed sand(55, 44, kGrains, 1, 32, false);

// Without storage the bed can neither place nor step grains; the rest of the toy runs on.
static bool bedReady;

void Rx_interrupt() {
    while (ser.readable()) {
        char byteIn = static_cast<char>(ser.getc());
        AccelReading reading;
        if (!accel::gatherByte(serialInBuffer, serialCount, byteIn, reading)) continue;
        for (int i = kHistory - 2; i >= 0; --i)
            for (int row = 0; row < 3; ++row) accelerometer[row][i + 1] = accelerometer[row][i];
        accelerometer[0][0] = reading.x;
        accelerometer[1][0] = reading.y;
        accelerometer[2][0] = reading.z;
    }
}

void init() {
    ser.baud(115200);
    ser.attach(Rx_interrupt, mbed::Serial::RxIrq);
    bedReady = sand.begin();
    if (bedReady) {
        sand.clear();  // every placement starts from an empty bed, the first included
        sand.randomize();
    }
    angle = 0.0f;
    g = 0.15f;
}

static inline int16_t clamp16(int32_t v) {
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// A force component as the bed's input: its double value times 10000, truncated, then clamped rather
// than wrapped, so a strong tilt cannot reverse the grains.
int16_t bedInput(SQ15x16 component) {
    return clamp16(static_cast<int32_t>(static_cast<double>(component) * 10000.0));
}

// The force line's end on one axis: the component's float value, widened, times 100, truncated.
int16_t lineEnd(int32_t centre, SQ15x16 component) {
    return clamp16(centre + static_cast<int32_t>(static_cast<double>(static_cast<float>(component)) * 100.0));
}

void update() {
    if (Pokitto::Buttons::leftBtn()) angle = static_cast<float>(static_cast<double>(angle) - 0.1);
    if (Pokitto::Buttons::rightBtn()) angle = static_cast<float>(static_cast<double>(angle) + 0.1);
    if (Pokitto::Buttons::pressed(BTN_B)) init();
    if (Pokitto::Buttons::pressed(BTN_C)) testMode = !testMode;

    if (testMode) {
        float s = sinf(angle);
        float c = cosf(angle);
        force.x = SQ15x16(g * s);
        force.y = SQ15x16(g * c);
    } else {
        // One consistent set of ten readings per row: a line completing mid-copy waits.
        int rows[2][kHistory];
        {
            mbed::CriticalSectionLock lock;
            for (int i = 0; i < kHistory; ++i) {
                rows[0][i] = accelerometer[0][i];
                rows[1][i] = accelerometer[1][i];
            }
        }
        float xSum = 0.0f, ySum = 0.0f;
        for (int i = 0; i < kHistory; ++i) {
            xSum += static_cast<float>(rows[0][i]);
            ySum += static_cast<float>(rows[1][i]);
        }
        force.x = SQ15x16(static_cast<double>(xSum / 10.0f) / 1000.0);
        force.y = SQ15x16(static_cast<double>(ySum / 10.0f) / 1000.0);
    }

    if (bedReady) {
        sand.iterate(bedInput(force.x), bedInput(force.y), 64);
        // Grains 0 .. 128 in colour 7, the rest in 3: the colour set once for each range.
        auto draw = [](int from, int to) {
            for (int i = from; i < to; ++i) {
                dimension_t x, y;
                sand.getPosition(static_cast<grain_count_t>(i), &x, &y);
                Pokitto::Display::fillRect(static_cast<int16_t>(2 * x), static_cast<int16_t>(2 * y), 2, 1);
            }
        };
        Pokitto::Display::setColor(7);
        draw(0, 129);
        Pokitto::Display::setColor(3);
        draw(129, kGrains);
    }

    // Over the grains: the line's pixels win.
    Pokitto::Display::setColor(1);
    Pokitto::Display::drawLine(55, 44, lineEnd(55, force.x), lineEnd(44, force.y));
}
