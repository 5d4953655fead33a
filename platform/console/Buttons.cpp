// Buttons: active high, read straight from the port-1 pins.
#include "ConsoleBoard.h"
#include "Hardware.h"
#include "Lpc11u68.h"

namespace console {

namespace {
constexpr uint8_t kButtonPins[NUM_BUTTONS] = {25, 13, 7, 3, 9, 4, 10};  // BTN_LEFT .. BTN_C
}

void buttonsInit() {
    for (uint8_t pin : kButtonPins) lpc::reg(lpc::iocon1(pin)) = 0x88;  // GPIO, pull-down, digital
    lpc::reg(lpc::iocon0(1)) = 0x88;  // the flash button, also the boot ROM's ISP pin: input only
}

uint8_t buttonsRead() {
    uint32_t port = lpc::reg(lpc::GPIO_PIN + 4);
    uint8_t mask = 0;
    for (int i = 0; i < NUM_BUTTONS; ++i)
        if (port & (1u << kButtonPins[i])) mask |= static_cast<uint8_t>(1u << i);
    return mask;
}

}  // namespace console
