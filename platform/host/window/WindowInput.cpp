// The window's events: keys, mouse, controllers, waiting for the next frame; screenshots and GIFs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "HostBoard.h"
#include "Messages.h"
#include "recording/LastFrame.h"
#include "recording/OutputFile.h"
#include "timeline/Timeline.h"
#include "Pokitto.h"
#include "window/StripFont.h"
#include "window/WindowImpl.h"
#include "board.h"

#ifndef POKITTO_VERSION
#define POKITTO_VERSION "unknown"
#endif

namespace host {

namespace {

// Probes by opening for reading: the first name that cannot be opened is taken as free. If
// prog-STAMP.png exists, it tries prog-STAMP-2.png, then -3. Nothing is created here, so the name
// is not reserved until the caller writes the file.
std::string timestampName(const std::string& folder, const std::string& program, const char* ext) {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
    // An empty folder adds no slash, which leaves the name relative to the working directory
    // instead of the root.
    std::string base = (folder.empty() ? std::string() : folder + "/") + program + "-" + stamp;
    std::string name = base + ext;
    for (int n = 2; FILE* f = std::fopen(name.c_str(), "rb"); ++n) {
        std::fclose(f);
        name = base + "-" + std::to_string(n) + ext;
    }
    return name;
}

// Returns a one-bit mask, or 0 for a key that is no game button. onKeyDown takes 0 as "try the
// next meaning", and onKeyUp clears nothing with it.
uint8_t keyButton(SDL_Keycode k) {
    switch (k) {
        case SDLK_LEFT: return 1u << BTN_LEFT;
        case SDLK_UP: return 1u << BTN_UP;
        case SDLK_RIGHT: return 1u << BTN_RIGHT;
        case SDLK_DOWN: return 1u << BTN_DOWN;
        case SDLK_a: case SDLK_z: return 1u << BTN_A;
        case SDLK_s: case SDLK_x: case SDLK_b: return 1u << BTN_B;
        case SDLK_d: case SDLK_c: return 1u << BTN_C;
        default: return 0;
    }
}

uint8_t tiltKey(SDL_Keycode k) {
    switch (k) {
        case SDLK_j: return KeyTilt::Left;
        case SDLK_i: return KeyTilt::Up;
        case SDLK_l: return KeyTilt::Right;
        case SDLK_k: return KeyTilt::Down;
        default: return 0;
    }
}

}  // namespace

// Reads the state as it is now rather than from events, and merges all open controllers into one
// mask. The stick adds to the D-pad, so a diagonal sets two bits.
uint8_t Window::Impl::controllerButtons() {
    // SDL axes run from -32768 to 32767, with up and left negative, so the stick counts only past
    // about half its travel.
    constexpr Sint16 kDeadZone = 16000;
    uint8_t mask = 0;
    for (SDL_GameController* c : controllers) {
        auto button = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
        Sint16 ax = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        Sint16 ay = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        if (button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || ax < -kDeadZone) mask |= 1u << BTN_LEFT;
        if (button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || ax > kDeadZone) mask |= 1u << BTN_RIGHT;
        if (button(SDL_CONTROLLER_BUTTON_DPAD_UP) || ay < -kDeadZone) mask |= 1u << BTN_UP;
        if (button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || ay > kDeadZone) mask |= 1u << BTN_DOWN;
        if (button(SDL_CONTROLLER_BUTTON_A)) mask |= 1u << BTN_A;
        if (button(SDL_CONTROLLER_BUTTON_B)) mask |= 1u << BTN_B;
        if (button(SDL_CONTROLLER_BUTTON_X) || button(SDL_CONTROLLER_BUTTON_Y)) mask |= 1u << BTN_C;
    }
    return mask;
}

// Sent as a whole mask, so a source that lets go drops out by itself. A key pressed and released
// between two calls still counts through keysTapped, which onKeyUp leaves alone.
void Window::Impl::pushButtons() { host::setLiveButtons(keysHeld | keysTapped | controllerButtons()); }

// One function for each kind of event; what the window does not use goes by.
void Window::Impl::handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT: quit(Exit::Quit); break;
        case SDL_KEYDOWN: onKeyDown(ev.key); break;
        case SDL_KEYUP: onKeyUp(ev.key); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION: onMouse(ev); break;
        case SDL_WINDOWEVENT: onWindowEvent(ev.window); break;
        case SDL_CONTROLLERDEVICEADDED: onControllerAdded(ev.cdevice); break;
        case SDL_CONTROLLERDEVICEREMOVED: onControllerRemoved(ev.cdevice); break;
        case SDL_CONTROLLERBUTTONDOWN:
            // Only Start acts as an event, which lets it end a pause; the game buttons are polled
            // in controllerButtons.
            if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_START) togglePause();
            break;
        default: break;
    }
}

// Pausing only sets the flag, and onIdle does the holding. The forced update shows the change
// without waiting out kStatusMs.
void Window::Impl::togglePause() {
    if (paused) goOn();
    else paused = true;
    updateStatus(true);
}

// A key gets one meaning, tried in order: game button, tilt, window command. A key added to
// keyButton or tiltKey therefore never reaches the switch below.
void Window::Impl::onKeyDown(const SDL_KeyboardEvent& key) {
    SDL_Keycode k = key.keysym.sym;
    // Without this a held P would flicker between pause and play. Holding Backspace or the full
    // stop needs no repeats: travel stays set until onKeyUp clears it.
    if (key.repeat) return;
    if (uint8_t b = keyButton(k)) {
        keysHeld |= b;
        keysTapped |= b;  // held at least until a frame has seen it
        return;
    }
    if (uint8_t t = tiltKey(k)) {
        tiltKeys |= t;
        return;
    }
    switch (k) {
        case SDLK_ESCAPE: quit(Exit::Quit); break;
        case SDLK_p: togglePause(); break;
        case SDLK_PERIOD:
            // Behind the end a step replays the recorded frame, and held plays on; at the end it runs one live.
            if (paused && travelling() && options.timeline->behind()) startTravel(1);
            else if (paused) stepping = true;
            break;
        case SDLK_BACKSPACE:
            if (travelling()) startTravel(-1);
            break;
        case SDLK_HOME:
            if (travelling()) paused = true, showFrame(0);
            break;
        case SDLK_END:
            // end() is one past the last frame: with 120 frames this asks for 119, and with none
            // for -1.
            if (travelling()) paused = true, showFrame(static_cast<int64_t>(options.timeline->end()) - 1);
            break;
        case SDLK_u:
            if (travelling()) undoBranch();
            break;
        case SDLK_F2: screenshot(); break;
        case SDLK_F3: toggleGif(); break;
        case SDLK_F5: quit(Exit::Reset); break;
        case SDLK_F1:
        case SDLK_h:
            // Drawn at once, since a pause brings no new frame to show it. When help goes,
            // render's overlaid flag makes the next picture cover the whole area again.
            help = !help;
            render();
            break;
        case SDLK_F11: {
            // The constant holds SDL's plain full-screen bit too, so either kind of full screen
            // counts as full.
            bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            break;
        }
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS: setScale(options.scale + 1); break;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: setScale(options.scale - 1); break;
        default: break;
    }
}

void Window::Impl::onKeyUp(const SDL_KeyboardEvent& key) {
    SDL_Keycode k = key.keysym.sym;
    // Only the key that belongs to the current direction ends it: releasing the full stop during a
    // rewind changes nothing.
    if ((k == SDLK_BACKSPACE && travel < 0) || (k == SDLK_PERIOD && travel > 0)) travel = 0;
    keysHeld &= static_cast<uint8_t>(~keyButton(k));
    tiltKeys &= static_cast<uint8_t>(~tiltKey(k));
}

void Window::Impl::onMouse(const SDL_Event& ev) {
    int x = 0, y = 0;
    Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
    pointerTilting = (buttons & SDL_BUTTON_RMASK) || (ctrl && (buttons & SDL_BUTTON_LMASK));
    if (ev.type == SDL_MOUSEMOTION) x = ev.motion.x, y = ev.motion.y;
    else x = ev.button.x, y = ev.button.y;
    // Event positions are the window's; the drag is measured in the picture's own pixels from its centre.
    int s = 1, x0 = 0, y0 = 0;
    placement(s, x0, y0);
    // With scale 3 and a left border of 10, window x 100 becomes picture x 30. Over the borders
    // the results are negative or beyond the canvas.
    double px = static_cast<double>(x - x0) / s, py = static_cast<double>(y - y0) / s;
    pointer = pointerTilting ? pointerTilt(px - POK_LCD_W / 2.0, py - POK_LCD_H / 2.0, POK_LCD_H / 2.0) : Tilt{};
    // The strip is the timeline's bar: a click or a drag along it shows that frame. The event's own
    // buttons, not the mouse's state now: a quick click is over by the time it is handled.
    if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT && !ctrl && py >= POK_LCD_H &&
        py < kLogicalH && travelling()) {
        // Stays set until the left button is released or focus is lost. The motion branch does not
        // test py, so a drag may wander off the strip and still move along the timeline.
        draggingBar = true;
        // floor keeps a point just left of the canvas at -1, where a plain cast would give 0. Only
        // py was tested, so the column can lie outside the canvas.
        barJump(static_cast<int>(std::floor(px)));
    } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT) {
        draggingBar = false;
    } else if (ev.type == SDL_MOUSEMOTION && draggingBar && (ev.motion.state & SDL_BUTTON_LMASK)) {
        barJump(static_cast<int>(std::floor(px)));
    }
}

void Window::Impl::onWindowEvent(const SDL_WindowEvent& ev) {
    // Everything held counts as let go, so no button, tilt, rewind or bar drag runs on while
    // another window has the input.
    if (ev.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        travel = 0;
        draggingBar = false;
        keysHeld = 0;
        tiltKeys = 0;
        pointer = {};
    }
    if (ev.event == SDL_WINDOWEVENT_EXPOSED || ev.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // The window's old content may be gone. Without this, present would compare with `shown`,
        // find rows unchanged and leave them unpainted.
        presentAll = true;
        render();
    }
}

void Window::Impl::onControllerAdded(const SDL_ControllerDeviceEvent& ev) {
    // For this event `which` is a device index, as the open call wants; for a removal it is an
    // instance id, hence the different lookup there.
    if (SDL_GameController* c = SDL_GameControllerOpen(ev.which)) controllers.push_back(c);
}

void Window::Impl::onControllerRemoved(const SDL_ControllerDeviceEvent& ev) {
    for (size_t i = 0; i < controllers.size(); ++i) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controllers[i])) == ev.which) {
            SDL_GameControllerClose(controllers[i]);
            controllers.erase(controllers.begin() + static_cast<long>(i));
            return;
        }
    }
}

// Runs between frames, in this order: a pending quit, queued events, the pause, the sleep to the
// deadline, then the input for the next frame. A replay target cuts it short before any live input
// is handed over.
void Window::Impl::onIdle() {
    if (quitting) {
        quitting = false;
        host::stop();
        return;
    }
    SDL_Event ev;
    SDL_GameControllerUpdate();
    // What came while the frame ran: taken by the wait below when there is one (each look into SDL's queue
    // costs a round of the display's socket), else now.
    if (paused || host::msUntilFrameDue() == 0)
        while (!host::replayTarget() && SDL_PollEvent(&ev)) handle(ev);
    if (paused && !stepping && !host::replayTarget()) {
        updateStatus(true);
        uint32_t since = SDL_GetTicks();
        // Left by resuming, by a single step, by the board stopping or by a replay being asked
        // for. The step leaves `paused` set.
        while (paused && !stepping && board::running() && !host::replayTarget()) {
            SDL_GameControllerUpdate();  // Start resumes
            // While travelling the wait is short, and travelStep runs only when no event came
            // within 5 ms. Otherwise 100 ms is enough to notice a stopped board or an expired
            // notice.
            if (travel) {
                if (SDL_WaitEventTimeout(&ev, 5)) handle(ev);
                else if (travelling()) travelStep();
            } else if (SDL_WaitEventTimeout(&ev, 100)) {
                handle(ev);
            }
            updateStatus(false);  // a notice runs out
        }
        // Taken off runMs in the poll below: after 10000 ms of running with 3000 paused, the feed
        // is asked for time 7000.
        pausedMs += SDL_GetTicks() - since;
        updateStatus(true);
    }
    // A replay runs at once; the window is back at its end.
    if (host::replayTarget()) return;
    // Sleep to the frame's deadline, woken by input: not a wake-up every millisecond.
    for (uint32_t ms; (ms = host::msUntilFrameDue()) > 0 && board::running();) {
        // Zero means no event came, so the loop asks again how much time is left and ends once the
        // frame is due.
        if (!SDL_WaitEventTimeout(&ev, static_cast<int>(ms))) continue;
        handle(ev);
        if (paused || host::replayTarget()) break;  // the next idle holds the pause, or runs the replay
    }
    if (host::replayTarget()) return;
    // The board's lines and the buttons as the frame starts.
    if (options.feed) {
        // Pointer and keys go in before the poll, so the feed already has the input handled during
        // the wait when it is asked for bytes.
        options.feed->setPointer(pointer);
        options.feed->setKeys(tiltKeys);
        std::string bytes = options.feed->poll(host::runMs() - pausedMs);
        if (!bytes.empty()) host::pushSerial(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    pushButtons();
    updateStatus(false);
    // Taken last, so the sleep and the status drawing above both lie before this mark.
    waitEnded = SDL_GetPerformanceCounter();
}

void Window::Impl::setScale(int scale) {
    scale = std::clamp(scale, 1, fitScale);
    // In full screen the request is dropped before options.scale changes, so the stored scale
    // still belongs to the window. What is drawn uses placement's scale, worked out from the
    // actual size.
    if (scale == options.scale || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP)) return;
    options.scale = scale;
    SDL_SetWindowSize(window, kLogicalW * scale, kLogicalH * scale);
    render();
}

// Saves the host's last frame, not the canvas, so the strip, the help and the QR code stay out of
// it.
void Window::Impl::screenshot() {
    std::string path = timestampName(options.shotsDir, options.program, ".png"), error;
    if (lastFrame().save(path, error)) tell(stdout, options.program, "saved " + path);
    else failed("F2: PNG not saved", error);
    std::fflush(stdout);
}

void Window::Impl::failed(const char* what, const std::string& error) {
    tell(stderr, options.program, error);
    // The reason without the path, which seldom fits: what follows the last ": ".
    size_t colon = error.rfind(": ");
    // "cannot write a/b.png: disk full" becomes "F2: PNG not saved: disk full". An error without
    // ": " is kept whole, and an empty one adds nothing.
    notice = std::string(what) + (error.empty() ? "" : ": " + (colon == std::string::npos ? error : error.substr(colon + 2)));
    // Set before the forced update, which copies the notice into the strip only while noticeUntil
    // is not zero, and resets it once the time has passed.
    noticeUntil = SDL_GetTicks() + kNoticeMs;
    updateStatus(true);
}

// Whether the recorder is open decides the direction, so after a failed open the next F3 tries a
// new recording.
void Window::Impl::toggleGif() {
    std::string error;
    if (gif.isOpen()) {
        if (gif.close(error))
            tell(stdout, options.program, "wrote " + gif.path() + " (" + std::to_string(gif.framesWritten()) + " frames)");
        else failed("F3: GIF not saved", error);
    } else {
        std::string path = timestampName(options.shotsDir, options.program, ".gif");
        // The clock and frame count belong to one recording and are reset before the new file
        // opens.
        gifClockSet = false;
        gifFrames = 0;
        if (gif.open(path, 1, error)) tell(stdout, options.program, "recording " + path + " (F3 stops)");
        else failed("F3: no GIF", error);
    }
    std::fflush(stdout);
    // The strip's GIF state is read from gif.isOpen(), so this comes after the open or close.
    updateStatus(true);
}

// make_unique needs the complete Impl, so the constructor is defined where WindowImpl.h is
// included.
Window::Window() : impl_(std::make_unique<Impl>()) {}
}  // namespace host
