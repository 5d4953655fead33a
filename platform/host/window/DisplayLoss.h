// The window's X faults, one handler for all: an error the server reports (the window destroyed by
// another client, a late event for it), the connection lost (xkill, a window manager's force-close, the
// server gone). Each ends the run as SIGTERM does, every output whole, where Xlib would exit the process
// on the spot, and from then on nothing more is asked of the display: a dead connection's waits never end.
#pragma once
#include <SDL.h>

#include <string>

namespace host {

// Armed as soon as `window` exists; does nothing on a display that is not X11.
void endRunOnDisplayFault(SDL_Window* window);
// Whether a fault came; what it was, for the run's last message.
bool displayFaulted();
std::string displayFault();
// The outputs are whole: a fault from here on (in closing the window) ends the process with `status`
// rather than wait on the dead display.
void displayOutputsDone(int status);

}  // namespace host
