// Losing the X connection (xkill, a window manager's force-close, a dropped ssh -X) ends the run as
// SIGINT does, every output whole, where Xlib would otherwise exit the process on the spot.
#pragma once

namespace host {

// Called once the window is open; does nothing on a display that is not X11.
void endRunOnDisplayLoss();
// Whether it was lost: the window is then left as it is (closing it would speak to the dead server,
// and SDL's other connections would exit the process).
bool displayLost();

}  // namespace host
