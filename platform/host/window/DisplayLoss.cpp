#include "window/DisplayLoss.h"

#include <X11/Xlib.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include "HostBoard.h"

namespace host {

namespace {

bool lost = false;

// Xlib has marked the connection dead; its calls from here on return at once. Returning, not exiting,
// lets the frame loop end and the outputs be completed.
void onLossExit(Display*, void*) {
    lost = true;
    stop();
}

// Xlib's own prints a line for each connection; one is said at the end.
int onLoss(Display*) { return 0; }

}  // namespace

void endRunOnDisplayLoss() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // The player's window is its only one; SDL numbers windows from 1.
    for (Uint32 id = 1; !window && id < 8; ++id) window = SDL_GetWindowFromID(id);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSetIOErrorHandler(onLoss);
        XSetIOErrorExitHandler(info.info.x11.display, onLossExit, nullptr);
    }
}

bool displayLost() { return lost; }

}  // namespace host
