// grainflow: 100 free grains in Q15.16 fixed point, pushed by the latest accelerometer reading or, in
// test mode, by a gravity direction that left and right turn.
#include <array>
#include <cmath>
#include <cstdint>

#include "AccelLink.h"
#include "Point.h"
#include "Pokitto.h"
#include "ToyHooks.h"
#include "mbed.h"

class Grain {
public:
    Point position;
    Point velocity;
};

constexpr int kGrains = 100;
constexpr int32_t kOne = 0x10000;
constexpr int32_t kLeft = 2 * kOne, kRight = 53 * kOne;
constexpr int32_t kTop = 2 * kOne, kBottom = 42 * kOne;

// Constructed in this order: force, the grains, then the port.
Point force;
Grain sands[kGrains];
mbed::Serial ser(USBTX, USBRX);

int inputs[3];
float angle;
float g;
bool testMode;
// The window's strip shows the mode (ToyHooks.h).
int pokittoToyMode() { return testMode ? 1 : 0; }

static char serialInBuffer[accel::kLineBufferSize];
static int serialCount;

void init() {
    for (Grain& s : sands) {
        // x is drawn before y.
        int32_t x = random(2, 53);
        int32_t y = random(2, 42);
        s.position.x = SQ15x16::fromInternal(x << 16);
        s.position.y = SQ15x16::fromInternal(y << 16);
        s.velocity = Point();
    }
}

// Drains the port; marks every byte read at (1, 1) and every accepted line at (3, 1).
void receiveStep() {
    while (ser.readable()) {
        Pokitto::Display::drawPixel(1, 1, 7);
        char byteIn = static_cast<char>(ser.getc());
        AccelReading reading;
        if (accel::gatherByte(serialInBuffer, serialCount, byteIn, reading)) {
            inputs[0] = reading.x;
            inputs[1] = reading.y;
            inputs[2] = reading.z;
            Pokitto::Display::drawPixel(3, 1, 7);
        }
    }
}

static inline int32_t cellOf(int32_t raw) { return raw >> 16; }

// -raw * 0.35 in double precision, truncated toward zero. For velocities (|raw| <= 1.0) the product is
// 7 raw / 20 perturbed by less than 4e-12 (0.35's representation error and the product's rounding),
// which moves no truncation unless 7 raw / 20 is a whole number; those and larger raw values take the
// double product itself.
int32_t bounced(int32_t raw) {
    if (raw >= -kOne && raw <= kOne) {
        const int32_t seven = -raw * 7;
        const int32_t q = seven / 20, r = seven % 20;
        if (r != 0) return q;
    }
    return static_cast<int32_t>(static_cast<double>(-raw) * 0.35);
}

static inline void bounce(SQ15x16& v) { v = SQ15x16::fromInternal(bounced(v.getInternal())); }

// The top-left pixel of a cell's block holds an index above 1 when a grain is drawn there.
static inline bool taken(int32_t cx, int32_t cy) {
    return Pokitto::Display::getPixel(static_cast<int16_t>(2 * cx), static_cast<int16_t>(2 * cy)) > 1;
}

static inline void drawGrain(const Grain& s) {
    int16_t px = static_cast<int16_t>(2 * cellOf(s.position.x.getInternal()));
    int16_t py = static_cast<int16_t>(2 * cellOf(s.position.y.getInternal()));
    Pokitto::Display::setColor(3);
    Pokitto::Display::fillRect(px, py, 2, 1);
    Pokitto::Display::drawPixel(static_cast<int16_t>(px + 1), static_cast<int16_t>(py + 1), 7);
}

static inline void eraseGrain(const Grain& s) {
    Pokitto::Display::setColor(0);
    Pokitto::Display::fillRect(static_cast<int16_t>(2 * cellOf(s.position.x.getInternal())),
                               static_cast<int16_t>(2 * cellOf(s.position.y.getInternal())), 2, 1);
}

// random(-10, 10) / 1000.0 * 65536.0 in double precision, truncated, for each draw -10 .. 9.
constexpr std::array<int32_t, 20> kJitter = [] {
    std::array<int32_t, 20> t{};
    for (int r = -10; r < 10; ++r)
        t[static_cast<size_t>(r + 10)] = static_cast<int32_t>(static_cast<double>(r) / 1000.0 * 65536.0);
    return t;
}();

int32_t jitterFor(int draw) { return kJitter[static_cast<size_t>(draw + 10)]; }

// velocity + force + jitter, computed wide so that no sum wraps, then limited to one cell per frame.
static inline int32_t limitedVelocity(int32_t v, int32_t f) {
    int32_t jitter = jitterFor(random(-10, 10));
    int64_t sum = static_cast<int64_t>(v) + f + jitter;
    if (sum > kOne) return kOne;
    if (sum < -kOne) return -kOne;
    return static_cast<int32_t>(sum);
}

void stepGrain(Grain& s) {
    const int32_t ox = s.position.x.getInternal(), oy = s.position.y.getInternal();
    s.velocity.x = SQ15x16::fromInternal(limitedVelocity(s.velocity.x.getInternal(), force.x.getInternal()));
    s.velocity.y = SQ15x16::fromInternal(limitedVelocity(s.velocity.y.getInternal(), force.y.getInternal()));
    int32_t nx = ox + s.velocity.x.getInternal();
    int32_t ny = oy + s.velocity.y.getInternal();

    if (taken(cellOf(nx), cellOf(ny))) {
        if (cellOf(ox) == cellOf(nx)) {
            bounce(s.velocity.y);
            ny = oy;
        } else if (cellOf(oy) == cellOf(ny)) {
            bounce(s.velocity.x);
            nx = ox;
        } else if (s.velocity.y.getInternal() < s.velocity.x.getInternal()) {
            if (!taken(cellOf(ox), cellOf(ny))) {
                bounce(s.velocity.x);
                nx = ox;
            } else {
                bounce(s.velocity.x);
                bounce(s.velocity.y);
                nx = ox;
                ny = oy;
            }
        } else {
            if (!taken(cellOf(nx), cellOf(oy))) {
                bounce(s.velocity.y);
                ny = oy;
            } else {
                bounce(s.velocity.x);
                bounce(s.velocity.y);
                nx = ox;
                ny = oy;
            }
        }
    }

    // A coordinate exactly on a limit stays and keeps its velocity.
    if (nx > kRight) {
        nx = kRight;
        bounce(s.velocity.x);
    } else if (nx < kLeft) {
        nx = kLeft;
        bounce(s.velocity.x);
    }
    if (ny > kBottom) {
        ny = kBottom;
        bounce(s.velocity.y);
    } else if (ny < kTop) {
        ny = kTop;
        bounce(s.velocity.y);
    }
    s.position.x = SQ15x16::fromInternal(nx);
    s.position.y = SQ15x16::fromInternal(ny);
}

// The raw force of a reading: the reading as float, widened, / 10000.0, as SQ15x16 from double. Below
// 2^19 in magnitude the float is the reading itself and the double quotient times 65536 is the rounding
// of 4096 r / 625, which is whole or at least 1/625 from a whole number, far beyond its half ulp
// (2^-31): the truncation is the integer quotient. Larger readings take the double path.
int32_t readingForce(int reading) {
    if (reading > -(1 << 19) && reading < (1 << 19)) return reading * 4096 / 625;
    return SQ15x16(static_cast<double>(static_cast<float>(reading)) / 10000.0).getInternal();
}

static inline int16_t lineEnd(int32_t centre, int32_t offset) {
    int32_t end = centre + offset;
    return static_cast<int16_t>(end > INT16_MAX ? INT16_MAX : end < INT16_MIN ? INT16_MIN : end);
}

void frameStep() {
    if (Pokitto::Buttons::leftBtn()) angle = static_cast<float>(static_cast<double>(angle) - 0.1);
    if (Pokitto::Buttons::rightBtn()) angle = static_cast<float>(static_cast<double>(angle) + 0.1);
    if (Pokitto::Buttons::pressed(BTN_B)) init();
    if (Pokitto::Buttons::pressed(BTN_C)) testMode = !testMode;

    if (testMode) {
        force.x = SQ15x16(g * sinf(angle));
        force.y = SQ15x16(g * cosf(angle));
    } else {
        force.x = SQ15x16::fromInternal(readingForce(inputs[0]));
        force.y = SQ15x16::fromInternal(readingForce(inputs[1]));
    }

    // The refresh has just cleared the buffer, so the occupancy test is given a picture of the grains:
    // each grain leaves its own block while it moves and is drawn again where it lands.
    for (const Grain& s : sands) drawGrain(s);
    for (Grain& s : sands) {
        eraseGrain(s);
        stepGrain(s);
        drawGrain(s);
    }

    for (const Grain& s : sands) drawGrain(s);

    // Truncated through float, then scaled in double.
    int32_t dx = static_cast<int32_t>(static_cast<double>(static_cast<float>(force.x)) * 1200.0);
    int32_t dy = static_cast<int32_t>(static_cast<double>(static_cast<float>(force.y)) * 1200.0);
    Pokitto::Display::setColor(1);
    Pokitto::Display::drawLine(55, 44, lineEnd(55, dx), lineEnd(44, dy));
}

int main() {
    Pokitto::Core::begin();
    init();
    ser.baud(115200);
    angle = 0.0f;
    g = 0.15f;
    while (Pokitto::Core::isRunning()) {
        receiveStep();
        if (Pokitto::Core::update(false, 0, 0, 110, 88)) frameStep();
    }
    return 0;
}
