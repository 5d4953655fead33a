// The console C library's single-precision sine and cosine, so every board can compute the firmware's
// values bit for bit. Newlib on the console (arm-none-eabi, no FPU) takes them from the classic Sun
// forms: a reduction by pi/2 (three-part Cody-Waite below 2^7 pi/2, Payne-Hanek on the bits of 2/pi
// above) and the minimax polynomials of degree 13 (sine) and 14 (cosine) on [-pi/4, pi/4]. Those are
// not always correctly rounded (sinf(-42.8999176f) is 0x3F621154, one unit above the nearest), so a
// desktop C library gives other bits now and then; this is that algorithm step by step in single
// precision, each operation rounded as the console's soft float rounds it. NewlibMaths.cpp is compiled
// without contraction into fused multiply-adds, which the console does not have.
//
// tests/console/newlib-maths.sh proves them equal to the console's own over every angle the toys'
// left/right stepping reaches within |angle| <= 400, and over a sample of the whole float range.
#pragma once
#include <cstdint>
#include <cstring>

namespace replay {

// A float's bits and back, by copy (the web build's C++ library has no std::bit_cast): how the checks
// compare results bit for bit.
inline uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
inline float floatFromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

float newlibSinf(float x);
float newlibCosf(float x);

// What the toys' sinf/cosf compute on this board: the console library's forms while console mode is on
// (--rng console, a script's rng=console, the web page), the board's own C library's otherwise. The
// boards link the toys with their calls bound to these (the linker's --wrap, platform/host and web).
void setConsoleMaths(bool on);
bool consoleMaths();

}  // namespace replay
