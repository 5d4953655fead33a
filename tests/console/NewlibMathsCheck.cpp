// The console C library's sinf and cosf, evaluated where the toys evaluate them, for the host to compare
// with its own form of them (platform/replay/NewlibMaths.cpp; newlib-maths.sh runs both).
//
// The inputs: every angle the toys' left/right stepping reaches within |angle| <= 400 (the table that
// reachable_angles.py writes), then samples: a walk of the toys' own stepping (left mostly, both or right
// now and then) far beyond 400, floats next to multiples of pi/2, the edges of the algorithm's ranges,
// and floats of every exponent.
//
// The frames carry the results, four bits a pixel (the palette index), low half of each byte first: a
// header "NMTH", the number of reachable angles and of samples (32 bits each), a record of x, sinf(x)
// and cosf(x) (the bits, little-endian) for each input in that order, then "DONE". The frames after it
// are blank.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CheckScreen.h"
#include "board.h"

extern const uint32_t kReachableAngles;
extern const int32_t kFirstAngleOrder;
extern const uint8_t kAngleGaps[];

namespace {

using check_screen::buffer;
const uint16_t* palette;
unsigned filled;

void pixel(uint8_t v) {
    buffer[filled++] = v;
    if (filled == sizeof buffer) {
        board::lcdRefresh(buffer, palette);
        filled = 0;
    }
}

void put32(uint32_t w) {
    for (int i = 0; i < 4; ++i, w >>= 8) {
        pixel(static_cast<uint8_t>(w & 0xF));
        pixel(static_cast<uint8_t>((w >> 4) & 0xF));
    }
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Through volatile pointers: each call reaches the library's own function, not a folded constant or a
// combined sincosf.
float (*volatile sine)(float) = sinf;
float (*volatile cosine)(float) = cosf;

void record(float x) {
    put32(bitsOf(x));
    put32(bitsOf(sine(x)));
    put32(bitsOf(cosine(x)));
}


float fromOrder(int32_t o) { return floatOf(o < 0 ? 0x80000000u | static_cast<uint32_t>(-o) : static_cast<uint32_t>(o)); }

// The angle steps as the toys take them, in double precision and stored back as float.
float left(float a) { return static_cast<float>(static_cast<double>(a) - 0.1); }
float right(float a) { return static_cast<float>(static_cast<double>(a) + 0.1); }

// Left on 14 frames of 16, right on 3 (both together on 1): a drift of -0.069 a frame, 500,000 frames
// (2.3 hours) out to |angle| ~ 34,000; every 25th angle, 20,000 of them.
constexpr uint32_t kWalkSteps = 500000, kWalkStride = 25;
constexpr uint32_t kNearQuarterTurns = 8000, kEdgeWords = 8 * 5 * 2, kAnyFloats = 20000;
constexpr uint32_t kSamples = kWalkSteps / kWalkStride + kNearQuarterTurns + kEdgeWords + kAnyFloats;

// The words at which the algorithm changes course: |x| <= pi/4, < 3pi/4, <= 2^7 pi/2, the kernels'
// 2^-27, 0.3 and 0.78125.
constexpr uint32_t kEdges[8] = {0x3f490fd8, 0x4016cbe4, 0x43490f80, 0x32000000, 0x3e99999a, 0x3f480000, 0x3fc90fd0, 0x3fc90fdb};

}  // namespace

int main() {
    board::init();
    palette = check_screen::palette();
    put32(0x48544D4E);  // "NMTH"
    put32(kReachableAngles);
    put32(kSamples);

    int32_t order = kFirstAngleOrder;
    const uint8_t* gap = kAngleGaps;
    for (uint32_t i = 0; i < kReachableAngles; ++i) {
        if (i > 0) {
            uint32_t d = 0;
            for (unsigned shift = 0;; shift += 7) {
                const uint8_t b = *gap++;
                d |= static_cast<uint32_t>(b & 0x7F) << shift;
                if (!(b & 0x80)) break;
            }
            order += static_cast<int32_t>(d);
        }
        record(fromOrder(order));
    }

    uint32_t recorded = 0;
    float a = 0.0f;
    for (uint32_t s = 1; s <= kWalkSteps; ++s) {
        const uint32_t r = check_screen::draw() & 15;
        if (r < 14) a = left(a);
        if (r >= 13) a = right(a);
        if (s % kWalkStride == 0) record(a), ++recorded;
    }
    for (uint32_t k = 0; k < kNearQuarterTurns; ++k) {
        // n pi/2 for n up to 2^20, and a few units either side.
        const uint32_t n = 1 + check_screen::draw() % (1u << 20);
        const uint32_t b = bitsOf(static_cast<float>(n * 1.5707963267948966));
        const uint32_t w = b + (check_screen::draw() % 9) - 4;
        record(floatOf((check_screen::draw() & 1) ? w | 0x80000000u : w)), ++recorded;
    }
    for (uint32_t e : kEdges)
        for (uint32_t d = 0; d < 5; ++d) {
            record(floatOf(e + d - 2)), ++recorded;
            record(floatOf((e + d - 2) | 0x80000000u)), ++recorded;
        }
    for (uint32_t k = 0; k < kAnyFloats;) {
        const uint32_t b = check_screen::draw();
        if ((b & 0x7F800000u) == 0x7F800000u) continue;  // infinities and NaNs: not angles
        record(floatOf(b)), ++recorded, ++k;
    }
    put32(recorded == kSamples ? 0x454E4F44 : 0);  // "DONE"
    while (filled != 0) pixel(0);
    for (uint8_t& p : buffer) p = 0;
    for (;;) board::lcdRefresh(buffer, palette);
}
