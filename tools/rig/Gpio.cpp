/*
 * Serves the GPIO registers and passes pin edges on to the LCD. Writes to the output latch, in
 * whichever register form, go through setPort, which compares port 1's levels before and after and
 * turns rising edges into LCD resets and bus cycles. The data and CD levels are sampled at that
 * moment, so the firmware must set them before it raises WR.
 */
#include "Gpio.h"

#include "Hardware.h"
#include "MemoryMap.h"

namespace rig {

namespace {
// Port pins of the LCD bus and the buttons (BTN_LEFT .. BTN_C on port 1).
constexpr uint32_t kCd = 1u << 2, kWr = 1u << 12, kReset = 1u << 0;
constexpr int kButtonPins[NUM_BUTTONS] = {25, 13, 7, 3, 9, 4, 10};
}  // namespace

// Output pins show the latch, input pins the buttons; a held button reads 1, an input without a
// button 0.
uint32_t Gpio::pinLevels(uint32_t port) const {
    uint32_t in = 0;
    if (port == 1)
        for (int i = 0; i < NUM_BUTTONS; ++i)
            if (buttons_ & (1u << i)) in |= 1u << kButtonPins[i];
    return (out_[port] & dir_[port]) | (in & ~dir_[port]);
}

void Gpio::setPort(uint32_t port, uint32_t out) {
    // Comparing levels, not latches, means a pin rises only while it is an output, and writing 1
    // twice gives one edge.
    uint32_t before = pinLevels(port);
    out_[port] = out;
    if (port != 1) return;
    uint32_t after = pinLevels(1);
    uint32_t rising = after & ~before;
    if (rising & kReset) lcd_.reset();
    // D0 sits on pin 3, so the shift brings it to bit 0; the cast drops what lies above D15.
    if (rising & kWr) lcd_.cycle(pinLevels(0) & kCd, static_cast<uint16_t>(pinLevels(2) >> 3));
}

uint64_t Gpio::read(uint32_t off) {
    // One byte address per pin, 32 to a port: offset 0x2C is 44, port 1 pin 12.
    if (off < 0x60) return (pinLevels(off / 32) >> (off % 32)) & 1;
    if (off >= 0x1000 && off < 0x1180) {
        uint32_t n = (off - 0x1000) / 4;
        return ((pinLevels(n / 32) >> (n % 32)) & 1) ? 0xFFFFFFFF : 0;
    }
    // Offset 0x2104 gives port 1 here and bank 0x100 below, the pin register.
    uint32_t port = (off / 4) & 31;
    if (off >= 0x2000 && port < 3) {
        switch ((off - 0x2000) & ~0x7Fu) {
            case 0x000: return dir_[port];
            case 0x080: return mask_[port];
            case 0x100:
                // Called before the levels are taken, so buttons set in the callback already count
                // for this read.
                if (port == 1 && onButtonsRead) onButtonsRead();
                return pinLevels(port);
            case 0x180: return pinLevels(port) & ~mask_[port];
            case 0x200: return out_[port];
            default: break;
        }
    }
    faults_.fail("read of unmodelled GPIO register " + hex(kGpio + off));
    return 0;
}

void Gpio::write(uint32_t off, uint32_t value) {
    if (off < 0x60) {
        uint32_t port = off / 32, pin = off % 32;
        value & 0xFF ? setPort(port, out_[port] | 1u << pin) : setPort(port, out_[port] & ~(1u << pin));
        return;
    }
    if (off >= 0x1000 && off < 0x1180) {
        uint32_t n = (off - 0x1000) / 4;
        uint32_t port = n / 32;
        value ? setPort(port, out_[port] | 1u << (n % 32)) : setPort(port, out_[port] & ~(1u << (n % 32)));
        return;
    }
    uint32_t port = (off / 4) & 31;
    if (off >= 0x2000 && port < 3) {
        switch ((off - 0x2000) & ~0x7Fu) {
            case 0x000: dir_[port] = value; return;
            case 0x080: mask_[port] = value; return;
            case 0x100: return setPort(port, value);
            // Pins whose mask bit is set keep their latch; the others take the value.
            case 0x180: return setPort(port, (out_[port] & mask_[port]) | (value & ~mask_[port]));
            case 0x200: return setPort(port, out_[port] | value);
            case 0x280: return setPort(port, out_[port] & ~value);
            case 0x300: return setPort(port, out_[port] ^ value);
            default: break;
        }
    }
    faults_.fail("write of unmodelled GPIO register " + hex(kGpio + off));
}

}  // namespace rig
