// The window's X faults, one handler for all: an error the server reports (the window destroyed by
// another client, a late event for it), the connection lost (xkill, a window manager's force-close, the
// server gone). Each ends the run as SIGTERM does, every output whole, where Xlib would exit the process
// on the spot, and from then on nothing more is asked of the display: a dead connection's waits never end.
#pragma once
#include <SDL.h>

#include <functional>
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

// A stop signal while the X server does not answer (a stalled ssh -X, a stopped server) must not wait on
// it: the main thread marks the stretches where it may wait on the display (the window's frame sink, its
// idle hook, its closing), and once a stop signal has come and the main thread has been held in one of
// them for kStallMs, a thread of its own completes the outputs with `finishRun` (which returns the exit
// status) and ends the process. Between frames, or in the window's frame sink (which runs before the
// outputs' sinks), the outputs stand whole at a frame's end. The main thread, were it let go meanwhile,
// waits at the end of its stretch.
void watchDisplayStalls(std::function<int()> finishRun);
class DisplayWait {
public:
    DisplayWait();
    ~DisplayWait();
    DisplayWait(const DisplayWait&) = delete;
    DisplayWait& operator=(const DisplayWait&) = delete;
};
constexpr int kStallMs = 2000;

}  // namespace host
