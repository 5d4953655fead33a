// What the start-up code needs from the console board beyond platform/board.h.
#pragma once
#include <cstdint>

#ifndef POKITTO_CPU_MHZ
#define POKITTO_CPU_MHZ 48
#endif

namespace console {

constexpr uint32_t kCpuHz = POKITTO_CPU_MHZ * 1000000u;
static_assert(POKITTO_CPU_MHZ == 48 || POKITTO_CPU_MHZ == 72, "the PLL is set up for 48 or 72 MHz");

// The main clock from the 12 MHz IRC through the system PLL; runs before the static constructors.
void clockInit();

}  // namespace console
