// The console C library's rand() and srand() (newlib): next = next * 6364136223846793005 + 1 on a
// 64-bit state that srand(s) sets to s, each output bits 32..62 of the new state. Written with 32-bit
// multiplies because the Cortex-M0+ has no 64-bit one: the compiler would call its multiply helper on
// every draw, and the grain bed draws twice per grain.
#pragma once
#include <cstdint>

namespace console_rand {

struct State {
    uint32_t lo = 1;  // newlib's state before any srand() is 1
    uint32_t hi = 0;
};

// The one state of the firmware: rand(), srand() and the board's seam all use it.
inline State state;

inline void seed(State& s, uint32_t value) {
    s.lo = value;
    s.hi = 0;
}

[[gnu::always_inline]] inline int next(State& s) {
    constexpr uint32_t kLo = 0x4C957F2Du, kHi = 0x5851F42Du;  // 6364136223846793005
    constexpr uint32_t k0 = kLo & 0xFFFFu, k1 = kLo >> 16;
    static_assert(k0 < 0x8000u && k1 < 0x8000u, "the cross sum below must fit 32 bits");
    const uint32_t l = s.lo;
    // The high word of l * kLo from 16-bit halves. Both halves of kLo are below 2^15, so the two cross
    // products (each below 2^31) and the carry from the lowest one add up without overflow.
    const uint32_t l0 = l & 0xFFFFu, l1 = l >> 16;
    const uint32_t mid = l0 * k1 + l1 * k0 + ((l0 * k0) >> 16);
    const uint32_t lo = l * kLo + 1;
    // The + 1 carries out of the low word only when it wraps to 0.
    const uint32_t hi = l1 * k1 + (mid >> 16) + s.hi * kLo + l * kHi + (lo == 0 ? 1u : 0u);
    s.lo = lo;
    s.hi = hi;
    return static_cast<int>(hi & 0x7FFFFFFFu);
}

inline void seed(uint32_t value) { seed(state, value); }
[[gnu::always_inline]] inline int next() { return next(state); }

}  // namespace console_rand
