#include "window/DisplayLoss.h"

#include <X11/Xlib.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "HostBoard.h"
#include "RunSignals.h"

namespace host {

namespace {

std::atomic<bool> faulted{false};
bool connectionLost = false;
char errorText[160];
std::atomic<bool> outputsDone{false};
std::atomic<int> doneStatus{0};

void fault() {
    faulted = true;
    if (outputsDone) {
        std::fflush(nullptr);
        ::_exit(doneStatus);
    }
    stop();
}

// Every error the server reports, SDL's own requests included: the window cannot be trusted any more.
// (Xlib's default prints and exits; SDL's safety net calls it.) Once the outputs are whole the window is
// being closed, and an error is what a late request for it meets (SDL's wake-up of the destroyed window).
int onError(Display* display, XErrorEvent* e) {
    if (outputsDone) return 0;
    if (!faulted && !connectionLost) {
        char name[96] = "";
        XGetErrorText(display, e->error_code, name, sizeof name);
        std::snprintf(errorText, sizeof errorText, "the window failed (X error: %s, request %d)", name, e->request_code);
    }
    fault();
    return 0;
}

// Xlib has marked the connection dead; its calls from here on return at once. Returning, not exiting,
// lets the frame loop end and the outputs be completed.
void onLossExit(Display*, void*) {
    connectionLost = true;
    fault();
}

// Xlib's own prints a line for each connection; one is said at the end.
int onLoss(Display*) { return 0; }

std::atomic<bool> armed{false};
XErrorHandler xlibDefault = nullptr, sdlSafetyNet = nullptr;  // what ours replaces and may not give way to

using Clock = std::chrono::steady_clock;
std::mutex waiting;  // held by the main thread to enter or leave a stretch; by the watch for good
bool inWait = false;
Clock::time_point waitSince;

}  // namespace

void endRunOnDisplayFault(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        sdlSafetyNet = XSetErrorHandler(nullptr);  // Xlib's default goes in: the one SDL found
        xlibDefault = XSetErrorHandler(onError);
        armed = true;
        XSetIOErrorHandler(onLoss);
        XSetIOErrorExitHandler(info.info.x11.display, onLossExit, nullptr);
    }
}

bool displayFaulted() { return faulted; }

std::string displayFault() {
    if (connectionLost) return "the connection to the display was lost";
    return errorText[0] ? errorText : "the window failed";
}

void displayOutputsDone(int status) {
    doneStatus = status;
    outputsDone = true;
    if (faulted) {
        std::fflush(nullptr);
        ::_exit(status);
    }
}

}  // namespace host

// SDL puts its safety net in place as it starts and, as it quits, the handler it found (Xlib's default,
// which exits the process) back, just before it closes its second connection, where an error for the
// destroyed window may still wait. Once ours is armed those two stay out; SDL's handlers for the moment
// of one call are let through (they give the one before them, ours, back).
extern "C" XErrorHandler XSetErrorHandler(XErrorHandler handler) {
    using Set = XErrorHandler (*)(XErrorHandler);
    static Set real = reinterpret_cast<Set>(::dlsym(RTLD_NEXT, "XSetErrorHandler"));
    if (host::armed && (handler == nullptr || handler == host::xlibDefault || handler == host::sdlSafetyNet))
        return real(host::onError);
    return real(handler);
}

namespace host {

DisplayWait::DisplayWait() {
    std::lock_guard<std::mutex> lock(waiting);
    inWait = true;
    waitSince = Clock::now();
}

DisplayWait::~DisplayWait() {
    std::lock_guard<std::mutex> lock(waiting);
    inWait = false;
}

void watchDisplayStalls(std::function<int()> finishRun) {
    std::thread([finishRun = std::move(finishRun)] {
        awaitStopSignal();
        const Clock::time_point signalled = Clock::now();
        const auto stall = std::chrono::milliseconds(kStallMs);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            waiting.lock();
            Clock::time_point now = Clock::now();
            if (inWait && now - waitSince >= stall && now - signalled >= stall) {
                // Held up by the display: the main thread stays in its stretch (the lock is not given
                // back), and the outputs are completed here.
                int status = outputsDone ? doneStatus.load() : finishRun();
                std::fflush(nullptr);
                ::_exit(status);
            }
            waiting.unlock();
        }
    }).detach();
}

}  // namespace host
