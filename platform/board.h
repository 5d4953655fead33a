// The seam between the portable SDK layer (platform/sdk) and a board (host, console, web).
// The SDK calls only these; a board implements all of them and nothing else is shared.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace board {

// Brings up clocks, pins, buttons and the LCD. Called once by Pokitto::Core::begin().
void init();

// Milliseconds since init(); wraps after 49 days, callers compare differences.
uint32_t millis();

// Waits a little (at most about a millisecond) for time to pass or input to arrive. Boards that defer
// the receive interrupt (host, web) run it here.
void idle();

// A point between frames where a deferred receive interrupt may run; nothing on the console, whose
// interrupt really preempts the frame loop.
void safePoint();

// Bit n set while button n (BTN_LEFT 0 .. BTN_C 6) is held, read at the moment of the call.
uint8_t buttonPins();

// Shows the 110x88 mode-13 buffer through the 256-entry RGB565 palette, each pixel as 2x2 LCD pixels.
void lcdRefresh(const uint8_t* buffer, const uint16_t* palette);

// False once the board wants the application to stop (end of a host replay); the console never does.
bool running();

// The serial port on P0_19/P0_18, 8N1.
void uartInit();
void uartSetBaud(int baud);
bool uartReadable();
uint8_t uartGetc();                       // only after uartReadable() reported a byte
void uartOnReceive(void (*handler)());   // null detaches; runs in interrupt context

// Masks the receive interrupt; calls nest.
void irqLock();
void irqUnlock();

// The value Core::begin() seeds the generator with: time(NULL) on the console, --seed on the host.
uint32_t seed();

// The generator behind random(), and rand()/srand() themselves (on the console the firmware's pair; on
// the other boards platform/sdk/CRand.cpp hands the C library's names to these): one sequence.
void rngSeed(uint32_t s);
int rngNext();

}  // namespace board
