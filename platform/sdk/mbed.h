// The part of mbed's serial API that the toys use, over the board's UART.
#pragma once
#include <cstdint>

enum PinName { P0_18 = 18, P0_19 = 19, USBTX = P0_19, USBRX = P0_18, NC = -1 };

namespace mbed {

class Serial {
public:
    enum IrqType { RxIrq, TxIrq };

    // Leaves the port at 9600 baud, 8N1, receive FIFO on, no interrupt enabled.
    Serial(PinName tx, PinName rx, const char* name = nullptr);

    void baud(int rate);       // framing unchanged
    int readable();            // nonzero when a received byte waits; never blocks
    int getc();                // next byte, 0..255; blocks until one arrives
    // RxIrq: fn runs in interrupt context while a received byte waits. Attaching again changes nothing.
    void attach(void (*fn)(), IrqType type = RxIrq);
};

// Masks the receive interrupt for its lifetime: frame code that copies what a handler writes.
class CriticalSectionLock {
public:
    CriticalSectionLock();
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
};

}  // namespace mbed
