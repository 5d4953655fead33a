// Going back and forth in the session from the window: steps, holds, the bar, branches and their undo.
#include <algorithm>
#include <string>

#include "HostBoard.h"
#include "timeline/Timeline.h"
#include "timeline/TravelPace.h"
#include "window/WindowImpl.h"

namespace host {

// Quitting before the end keeps the session as shown: the frames after it are dropped as by a branch.
void Window::Impl::quit(Exit why) {
    exit = why;
    if (travelling() && options.timeline->behind()) options.timeline->branch();
    if (host::replayTarget()) quitting = true;
    else host::stop();
}

bool Window::Impl::travelling() const { return options.timeline && options.timeline->attached(); }

// Frame `frame` (clamped to the timeline) is shown at the end of the replay this starts; the toy stays
// paused there.
void Window::Impl::showFrame(int64_t frame) {
    if (!travelling()) return;
    options.timeline->show(static_cast<uint64_t>(frame < 0 ? 0 : frame));
}

// Resuming from a frame before the end is a branch: what came after it is dropped (and kept for an
// undo), and the live inputs are recorded from there.
void Window::Impl::goOn() {
    if (travelling() && options.timeline->behind()) options.timeline->branch();
    travel = 0;
    draggingBar = false;
    paused = false;
}

// A press of Backspace (back) or `.` behind the end (on): one frame at once, and more while it is held.
void Window::Impl::startTravel(int direction) {
    paused = true;
    const int64_t onScreen = static_cast<int64_t>(options.timeline->position()) - 1;
    showFrame(onScreen + direction);
    travel = direction;
    travelSince = SDL_GetTicks();
    travelled = 0;
}

void Window::Impl::travelStep() {
    const uint64_t due = heldTravelFrames(SDL_GetTicks() - travelSince);
    if (due <= travelled) return;
    const int64_t by = static_cast<int64_t>(due - travelled);
    travelled = due;
    const int64_t onScreen = static_cast<int64_t>(options.timeline->position()) - 1;
    const int64_t last = static_cast<int64_t>(options.timeline->end()) - 1;
    if ((travel < 0 && onScreen <= 0) || (travel > 0 && onScreen >= last)) {
        travel = 0;  // at the first or the last frame: held on, it stays there
        return;
    }
    showFrame(std::clamp<int64_t>(onScreen + travel * by, 0, last));
}

// The future the last branch dropped comes back, and what was played since takes its place for a
// second press. The session then stands at its end, paused.
void Window::Impl::undoBranch() {
    progressUntil = 0;
    if (!options.timeline->undo()) return;
    travel = 0;
    draggingBar = false;
    paused = true;
    updateStatus(true);
}

void Window::Impl::barJump(int canvasX) {
    uint64_t end = options.timeline->end();
    if (end == 0) return;
    int x = std::clamp(canvasX, 0, kLogicalW - 1);
    paused = true;
    showFrame(static_cast<int64_t>(static_cast<uint64_t>(x) * (end - 1) / (kLogicalW - 1)));
}

// A replay that takes more than a second (an undo over a long future, with a GIF to make again) says how
// far it is in the title, and lets the window manager see the window answer.
void Window::Impl::replayProgress(uint64_t frame, uint64_t until) {
    if (frame % 512 != 0) return;
    const uint32_t now = SDL_GetTicks();
    if (until != progressUntil) {
        progressUntil = until;
        progressSince = now;
        return;
    }
    if (now - progressSince < 1000) return;
    const std::string title = options.program + " - replaying the session: frame " + std::to_string(frame) + " of " +
                              std::to_string(until) + " (" + std::to_string(frame * 100 / (until ? until : 1)) + " %)";
    SDL_SetWindowTitle(window, title.c_str());
    SDL_PumpEvents();
}

uint32_t Window::Impl::gifClock(uint64_t frame, bool replayed) {
    const uint32_t now = SDL_GetTicks();
    if (!gifClockSet) gifMs = frameMs(frame);
    else if (replayed && travel != 0 && gifShownAt >= travelSince) gifMs += std::min<uint32_t>(now - gifShownAt, 250);
    else gifMs += frameMs(1);
    gifClockSet = true;
    gifShownAt = now;
    return gifMs;
}

}  // namespace host
