/*
 * Turns one pin reading per update() into a count per button, which pressed(), released() and
 * timeHeld() then consult; the Btn functions bypass the counts and read the board afresh.
 */
#include "Pokitto.h"
#include "board.h"

namespace Pokitto {

uint8_t Buttons::states[NUM_BUTTONS];

void Buttons::update() {
    uint8_t pins = board::buttonPins();
    for (int i = 0; i < NUM_BUTTONS; ++i) {
        uint8_t& s = states[i];
        // The count goes from 254 to 2 because 255 would read as a release and 1 as a second
        // press.
        if (pins & (1u << i)) {
            // Held again right after the release frame counts as a new press.
            if (s == 0 || s == 255) s = 1;
            else if (s == 254) s = 2;
            else ++s;
        } else {
            s = (s == 0 || s == 255) ? 0 : 255;
        }
    }
}

bool Buttons::pressed(uint8_t button) { return button < NUM_BUTTONS && states[button] == 1; }
bool Buttons::released(uint8_t button) { return button < NUM_BUTTONS && states[button] == 255; }
// The release mark 255 reads as 0 here, and a hold past 254 updates drops back to 2.
uint8_t Buttons::timeHeld(uint8_t button) {
    return button < NUM_BUTTONS && states[button] != 255 ? states[button] : 0;
}

static bool pin(int button) { return board::buttonPins() & (1u << button); }
bool Buttons::leftBtn() { return pin(BTN_LEFT); }
bool Buttons::rightBtn() { return pin(BTN_RIGHT); }
bool Buttons::upBtn() { return pin(BTN_UP); }
bool Buttons::downBtn() { return pin(BTN_DOWN); }
bool Buttons::aBtn() { return pin(BTN_A); }
bool Buttons::bBtn() { return pin(BTN_B); }
bool Buttons::cBtn() { return pin(BTN_C); }

}  // namespace Pokitto
