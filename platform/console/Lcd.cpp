// The LCD controller (ILI9225-compatible, 220x176, 16-bit parallel): pins, reset and power-on.
#include "ConsoleBoard.h"
#include "LcdBus.h"
#include "Lpc11u68.h"

namespace console {

namespace {

using namespace lcdbus;

struct RegValue {
    uint8_t index;
    uint16_t value;
};

// Panel set-up after the power-on steps.
constexpr RegValue kPanelSetup[] = {
    {0x01, 0x011C}, {0x02, 0x0100}, {kEntryMode, kEntryColumns}, {0x07, 0x0000}, {0x08, 0x0808}, {0x0B, 0x1100},
    {0x0C, 0x0000}, {0x0F, 0x0D01}, {0x15, 0x0020}, {0x20, 0x0000}, {0x21, 0x0000},
    {0x30, 0x0000}, {0x31, 0x00DB}, {0x32, 0x0000}, {0x33, 0x0000}, {0x34, 0x00DB}, {0x35, 0x0000},
    {0x50, 0x0000}, {0x51, 0x0808}, {0x52, 0x080A}, {0x53, 0x000A}, {0x54, 0x0A08}, {0x55, 0x0808},
    {0x56, 0x0000}, {0x57, 0x0A00}, {0x58, 0x0710}, {0x59, 0x0710},
};

void write(uint16_t i, uint16_t value) {
    index(i);
    data(value);
}

}  // namespace

void lcdInit() {
    using lpc::reg;
    for (int n = 3; n <= 18; ++n) reg(lpc::iocon2(n)) = 0x80;
    reg(lpc::iocon0(2)) = 0x80;
    reg(lpc::iocon1(12)) = 0x80;
    reg(lpc::iocon1(0)) = 0x80;
    reg(lpc::GPIO_MASK + 8) = ~(0xFFFFu << kDataShift);  // MPIN2 reaches the data pins only
    reg(lpc::GPIO_MASK + 0) = ~kCd;                      // MPIN0 CD only
    reg(lpc::GPIO_MASK + 4) = ~kWr;                      // MPIN1 WR only
    set0() = kCd;
    set1() = kWr | kReset;
    reg(lpc::GPIO_DIR + 0) |= kCd;
    reg(lpc::GPIO_DIR + 4) |= kWr | kReset;
    reg(lpc::GPIO_DIR + 8) |= 0xFFFFu << kDataShift;

    // The controller's waits (the ILI9225 power-on sequence): reset low at least 20 us, then 120 ms;
    // 40, 10 and 50 ms in the power-on steps; 50 ms before the display goes on. delayMs(n) takes n to
    // n + 1 ms, so they add up to 271-277 ms.
    clr1() = kReset;
    delayMs(1);
    set1() = kReset;
    delayMs(120);

    for (uint8_t r = 0x10; r <= 0x14; ++r) write(r, 0x0000);
    delayMs(40);
    write(0x11, 0x0018);
    write(0x12, 0x6121);
    write(0x13, 0x006F);
    write(0x14, 0x495F);
    write(0x10, 0x0800);
    delayMs(10);
    write(0x11, 0x103B);
    delayMs(50);
    for (const RegValue& rv : kPanelSetup) write(rv.index, rv.value);
    write(kEntryMode, kEntryRows);  // rows stream from the buffer
    write(0x07, 0x0012);
    delayMs(50);
    write(0x07, 0x1017);
}

}  // namespace console
