// The console board (LPC11U68, bare metal): the seam of platform/board.h over the board's parts.
#include "ConsoleBoard.h"

#include <cstdlib>
#include <ctime>

#include "ConsoleRand.h"
#include "board.h"

namespace board {

void init() {
    console::timerInit();  // first: the LCD power-on waits on it
    console::buttonsInit();
    console::lcdInit();
}

uint32_t millis() { return console::millis(); }

void idle() { asm volatile("wfi"); }

void safePoint() {}

uint8_t buttonPins() { return console::buttonsRead(); }

void lcdRefresh(const uint8_t* buffer, const uint16_t* palette) { console::lcdRefresh(buffer, palette); }

bool running() { return true; }

void uartInit() { console::uartInit(); }
void uartSetBaud(int baud) { console::uartSetBaud(baud); }
bool uartReadable() { return console::uartReadable(); }
uint8_t uartGetc() { return console::uartGetc(); }
void uartOnReceive(void (*handler)()) { console::uartOnReceive(handler); }

void irqLock() { console::irqLock(); }
void irqUnlock() { console::irqUnlock(); }

uint32_t seed() { return static_cast<uint32_t>(std::time(nullptr)); }

void rngSeed(uint32_t s) { console_rand::seed(s); }
int rngNext() { return console_rand::next(); }

}  // namespace board
