// USART0 on P0_18 (RXD) / P0_19 (TXD), 8N1, with the receive interrupt.
#include "ConsoleBoard.h"
#include "Lpc11u68.h"

using lpc::reg;

namespace {

void (*volatile rxHandler)() = nullptr;

uint32_t divisorFor(int baud) {
    uint32_t d = (console::kCpuHz + 8u * static_cast<uint32_t>(baud)) / (16u * static_cast<uint32_t>(baud));
    return d == 0 ? 1 : d;
}

}  // namespace

extern "C" void USART0_IRQHandler() {
    void (*handler)() = rxHandler;
    if (handler) handler();
    else reg(lpc::U0_IER) = 0;  // nobody listens: stop the request instead of re-entering for ever
}

namespace console {

void uartInit() {
    reg(lpc::SYSAHBCLKCTRL) |= lpc::CLK_USART0 | lpc::CLK_IOCON;
    reg(lpc::iocon0(18)) = 0x91;  // U0_RXD, pull-up
    reg(lpc::iocon0(19)) = 0x81;  // U0_TXD
    reg(lpc::USART0CLKDIV) = 1;
    uartSetBaud(9600);
    reg(lpc::U0_FCR) = 0x07;  // FIFOs on and reset, request at one byte
}

void uartSetBaud(int baud) {
    uint32_t d = divisorFor(baud);
    reg(lpc::U0_LCR) = 0x83;  // 8N1, divisor latch open
    reg(lpc::U0_RBR) = d & 0xFF;
    reg(lpc::U0_IER) = d >> 8 & 0xFF;
    reg(lpc::U0_LCR) = 0x03;
    reg(lpc::U0_FDR) = 0x10;
}

bool uartReadable() { return reg(lpc::U0_LSR) & 1; }

uint8_t uartGetc() { return static_cast<uint8_t>(reg(lpc::U0_RBR)); }

void uartOnReceive(void (*handler)()) {
    rxHandler = handler;
    if (handler) {
        reg(lpc::U0_IER) = 1;
        reg(lpc::NVIC_ISER) = 1u << lpc::USART0_IRQ;
    } else {
        reg(lpc::U0_IER) = 0;
    }
}

}  // namespace console
