// The page's entry for applications whose frame loop the SDK owns (init() and update()): the same loop
// as the SDK's main (platform/sdk/FrameLoop.cpp), but run by the page one frame at a time. Each call
// returns after the frame's refresh, so nothing waits inside the toy and the module needs no Asyncify:
// no stack to unwind and rewind at every refresh.
#include <emscripten.h>

#include "Pokitto.h"

void init();
void update();

extern "C" void web_boardOwnsFrames();
extern "C" int web_takeFrameEnd();

int main() {
    web_boardOwnsFrames();
    Pokitto::Core::begin();
    init();
    return 0;
}

// Runs the loop to the end of the next refresh: 1, or 0 once the application has ended.
extern "C" EMSCRIPTEN_KEEPALIVE int web_frame() {
    while (Pokitto::Core::isRunning()) {
        // update() runs between the button poll of a frame start and the refresh that the next call makes.
        if (Pokitto::Core::update()) update();
        if (web_takeFrameEnd()) return 1;
    }
    return 0;
}
