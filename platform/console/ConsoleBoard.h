// The console board's parts, one file each, as ConsoleBoard.cpp (the seam) and the start-up code use them.
#pragma once
#include <cstdint>

#ifndef POKITTO_CPU_MHZ
#define POKITTO_CPU_MHZ 48
#endif

namespace console {

constexpr uint32_t kCpuHz = POKITTO_CPU_MHZ * 1000000u;
static_assert(POKITTO_CPU_MHZ == 48 || POKITTO_CPU_MHZ == 72, "the PLL is set up for 48 or 72 MHz");

// Clock.cpp: the main clock from the 12 MHz IRC through the system PLL; runs before the static constructors.
void clockInit();

// Timer.cpp: CT32B1 as the 1 ms clock, SysTick as the wake-up from WFI.
void timerInit();
uint32_t millis();
void delayMs(uint32_t ms);  // at least ms, at most one more; sleeps between ticks

// Buttons.cpp: bit n set while button n (BTN_LEFT 0 .. BTN_C 6) is held.
void buttonsInit();
uint8_t buttonsRead();

// Lcd.cpp: pins, reset and power-on of the controller; entry mode and windows.
void lcdInit();

// LcdRefresh.cpp: the 110x88 buffer through its palette, each pixel as 2x2 LCD pixels.
void lcdRefresh(const uint8_t* buffer, const uint16_t* palette);

// Uart.cpp: USART0 on P0_18/P0_19.
void uartInit();
void uartSetBaud(int baud);
bool uartReadable();
uint8_t uartGetc();
void uartOnReceive(void (*handler)());

// Interrupts.cpp: nesting critical sections.
void irqLock();
void irqUnlock();

}  // namespace console
