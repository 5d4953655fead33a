/*
 * Forwards mbed's serial calls to the board's single UART; Serial objects hold no state, so they
 * all share it.
 */
#include "board.h"
#include "mbed.h"

namespace mbed {

Serial::Serial(PinName, PinName, const char*) { board::uartInit(); }

void Serial::baud(int rate) { board::uartSetBaud(rate); }

int Serial::readable() { return board::uartReadable() ? 1 : 0; }

// On the web board idle() also runs the receive handler, which may take the awaited byte first.
int Serial::getc() {
    while (!board::uartReadable()) board::idle();
    return board::uartGetc();
}

// A TxIrq handler is dropped without notice.
void Serial::attach(void (*fn)(), IrqType type) {
    if (type == RxIrq) board::uartOnReceive(fn);
}

CriticalSectionLock::CriticalSectionLock() { board::irqLock(); }
CriticalSectionLock::~CriticalSectionLock() { board::irqUnlock(); }

}  // namespace mbed
