#include <cstdlib>

#include "Pokitto.h"
#include "board.h"

namespace Pokitto {

bool Core::run_state = false;

namespace {
bool frameStarted = false;  // no frame yet: the first one starts at once
bool frameDrawn = false;    // a frame step ran and its refresh is due
uint32_t frameStart = 0;
bool waiting = false;       // the frame's work is done and the loop waits for the next
uint32_t workEnd = 0;
uint8_t load = 0;
}  // namespace

void Core::begin() {
    board::init();
    Display::persistence = false;
    Display::bgcolor = 0;
    Display::loadRGBPalette(paletteCGA);
    Display::clear();
    for (uint8_t& s : Buttons::states) s = 0;
    board::rngSeed(board::seed());
    frameStarted = false;
    frameDrawn = false;
    run_state = true;
}

bool Core::isRunning() { return run_state && board::running(); }

uint32_t Core::getTime() { return board::millis(); }

uint8_t Core::cpuLoad() { return load; }

bool Core::update(bool useDirectMode, uint8_t, uint8_t, uint8_t, uint8_t) {
    if (frameDrawn) {
        frameDrawn = false;
        Display::update(useDirectMode);
        return false;
    }
    uint32_t now = getTime();
    // "Later than start + 16" written as a difference so the comparison survives the clock wrapping.
    if (!frameStarted || now - frameStart > timePerFrame) {
        if (frameStarted) {
            uint32_t frame = now - frameStart;
            uint32_t busy = waiting ? workEnd - frameStart : frame;
            load = static_cast<uint8_t>(busy * 100 / frame);
        }
        waiting = false;
        board::safePoint();
        Buttons::update();
        frameStarted = true;
        frameStart = now;
        frameDrawn = true;
        return true;
    }
    if (!waiting) {
        waiting = true;
        workEnd = now;
    }
    board::idle();
    return false;
}

}  // namespace Pokitto
