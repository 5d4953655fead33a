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

std::string timestampName(const std::string& folder, const std::string& program, const char* ext) {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
    std::string base = (folder.empty() ? std::string() : folder + "/") + program + "-" + stamp;
    std::string name = base + ext;
    for (int n = 2; FILE* f = std::fopen(name.c_str(), "rb"); ++n) {
        std::fclose(f);
        name = base + "-" + std::to_string(n) + ext;
    }
    return name;
}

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

uint8_t Window::Impl::controllerButtons() {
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

void Window::Impl::pushButtons() { host::setLiveButtons(keysHeld | keysTapped | controllerButtons()); }

void Window::Impl::handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT: quit(Exit::Quit); break;
        case SDL_KEYDOWN: {
            SDL_Keycode k = ev.key.keysym.sym;
            if (ev.key.repeat) break;
            if (uint8_t b = keyButton(k)) {
                keysHeld |= b;
                keysTapped |= b;  // held at least until a frame has seen it
            } else if (uint8_t t = tiltKey(k)) {
                tiltKeys |= t;
            } else if (k == SDLK_ESCAPE) {
                quit(Exit::Quit);
            } else if (k == SDLK_p) {
                if (paused) goOn();
                else paused = true;
                updateStatus(true);
            } else if (k == SDLK_PERIOD) {
                // Behind the end a step replays the recorded frame; at the end it runs one live.
                if (paused && travelling() && options.timeline->behind()) showFrame(static_cast<int64_t>(options.timeline->position()));
                else if (paused) stepping = true;
            } else if (k == SDLK_BACKSPACE && travelling()) {
                paused = true;
                showFrame(static_cast<int64_t>(options.timeline->position()) - 2);
                rewinding = true;
                rewindSince = rewindAt = SDL_GetTicks();
            } else if (k == SDLK_HOME && travelling()) {
                paused = true;
                showFrame(0);
            } else if (k == SDLK_END && travelling()) {
                paused = true;
                showFrame(static_cast<int64_t>(options.timeline->end()) - 1);
            } else if (k == SDLK_F2) {
                screenshot();
            } else if (k == SDLK_F3) {
                toggleGif();
            } else if (k == SDLK_F5) {
                quit(Exit::Reset);
            } else if (k == SDLK_F1 || k == SDLK_h) {
                help = !help;
                render();
            } else if (k == SDLK_F11) {
                bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            } else if (k == SDLK_PLUS || k == SDLK_EQUALS || k == SDLK_KP_PLUS) {
                setScale(options.scale + 1);
            } else if (k == SDLK_MINUS || k == SDLK_KP_MINUS) {
                setScale(options.scale - 1);
            }
            break;
        }
        case SDL_KEYUP:
            if (ev.key.keysym.sym == SDLK_BACKSPACE) rewinding = false;
            keysHeld &= static_cast<uint8_t>(~keyButton(ev.key.keysym.sym));
            tiltKeys &= static_cast<uint8_t>(~tiltKey(ev.key.keysym.sym));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION: {
            int x = 0, y = 0;
            Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
            bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
            pointerTilting = (buttons & SDL_BUTTON_RMASK) || (ctrl && (buttons & SDL_BUTTON_LMASK));
            if (ev.type == SDL_MOUSEMOTION) x = ev.motion.x, y = ev.motion.y;
            else x = ev.button.x, y = ev.button.y;
            // Event positions are the window's; the drag is measured in the picture's own pixels from its centre.
            int s = 1, x0 = 0, y0 = 0;
            placement(s, x0, y0);
            double px = static_cast<double>(x - x0) / s, py = static_cast<double>(y - y0) / s;
            pointer = pointerTilting ? pointerTilt(px - POK_LCD_W / 2.0, py - POK_LCD_H / 2.0, POK_LCD_H / 2.0) : Tilt{};
            // The strip is the timeline's bar: a click or a drag along it shows that frame. The event's own
            // buttons, not the mouse's state now: a quick click is over by the time it is handled.
            if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT && !ctrl && py >= POK_LCD_H &&
                py < kLogicalH && travelling()) {
                draggingBar = true;
                barJump(static_cast<int>(std::floor(px)));
            } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT) {
                draggingBar = false;
            } else if (ev.type == SDL_MOUSEMOTION && draggingBar && (ev.motion.state & SDL_BUTTON_LMASK)) {
                barJump(static_cast<int>(std::floor(px)));
            }
            break;
        }
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                rewinding = draggingBar = false;
                keysHeld = 0;
                tiltKeys = 0;
                pointer = {};
            }
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                presentAll = true;
                render();
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController* c = SDL_GameControllerOpen(ev.cdevice.which)) controllers.push_back(c);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            for (size_t i = 0; i < controllers.size(); ++i) {
                if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controllers[i])) == ev.cdevice.which) {
                    SDL_GameControllerClose(controllers[i]);
                    controllers.erase(controllers.begin() + static_cast<long>(i));
                    break;
                }
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_START) {
                if (paused) goOn();
                else paused = true;
                updateStatus(true);
            }
            break;
        default: break;
    }
}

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

// Resuming from a frame before the end is a branch: what came after it is dropped, and the live inputs
// are recorded from there.
void Window::Impl::goOn() {
    if (travelling() && options.timeline->behind()) options.timeline->branch();
    rewinding = draggingBar = false;
    paused = false;
}

void Window::Impl::rewindStep() {
    uint32_t now = SDL_GetTicks();
    if (now - rewindSince < kRewindHoldMs) return;
    // Frames back for the time held, the remainder kept for the next step.
    uint32_t frames = (now - rewindAt) * kRewindSpeed / 17;
    if (frames == 0) return;
    rewindAt += frames * 17 / kRewindSpeed;
    int64_t at = static_cast<int64_t>(options.timeline->position()) - 1;
    if (at <= 0) {
        rewinding = false;
        return;
    }
    showFrame(at - static_cast<int64_t>(frames));
}

void Window::Impl::barJump(int canvasX) {
    uint64_t end = options.timeline->end();
    if (end == 0) return;
    int x = std::clamp(canvasX, 0, kLogicalW - 1);
    paused = true;
    showFrame(static_cast<int64_t>(static_cast<uint64_t>(x) * (end - 1) / (kLogicalW - 1)));
}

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
        while (paused && !stepping && board::running() && !host::replayTarget()) {
            SDL_GameControllerUpdate();  // Start resumes
            if (rewinding) {
                if (SDL_WaitEventTimeout(&ev, 5)) handle(ev);
                else if (travelling()) rewindStep();
            } else if (SDL_WaitEventTimeout(&ev, 100)) {
                handle(ev);
            }
            updateStatus(false);  // a notice runs out
        }
        pausedMs += SDL_GetTicks() - since;
        updateStatus(true);
    }
    // A replay runs at once; the window is back at its end.
    if (host::replayTarget()) return;
    // Sleep to the frame's deadline, woken by input: not a wake-up every millisecond.
    for (uint32_t ms; (ms = host::msUntilFrameDue()) > 0 && board::running();) {
        if (!SDL_WaitEventTimeout(&ev, static_cast<int>(ms))) continue;
        handle(ev);
        if (paused || host::replayTarget()) break;  // the next idle holds the pause, or runs the replay
    }
    if (host::replayTarget()) return;
    // The board's lines and the buttons as the frame starts.
    if (options.feed) {
        options.feed->setPointer(pointer);
        options.feed->setKeys(tiltKeys);
        std::string bytes = options.feed->poll(host::runMs() - pausedMs);
        if (!bytes.empty()) host::pushSerial(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    pushButtons();
    updateStatus(false);
    waitEnded = SDL_GetPerformanceCounter();
}

void Window::Impl::setScale(int scale) {
    scale = std::clamp(scale, 1, fitScale);
    if (scale == options.scale || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP)) return;
    options.scale = scale;
    SDL_SetWindowSize(window, kLogicalW * scale, kLogicalH * scale);
    render();
}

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
    notice = std::string(what) + (error.empty() ? "" : ": " + (colon == std::string::npos ? error : error.substr(colon + 2)));
    noticeUntil = SDL_GetTicks() + kNoticeMs;
    updateStatus(true);
}

void Window::Impl::toggleGif() {
    std::string error;
    if (gif.isOpen()) {
        if (gif.close(error))
            tell(stdout, options.program, "wrote " + gif.path() + " (" + std::to_string(gif.framesWritten()) + " frames)");
        else failed("F3: GIF not saved", error);
    } else {
        std::string path = timestampName(options.shotsDir, options.program, ".gif");
        gifClockSet = false;
        gifFrames = 0;
        if (gif.open(path, 1, error)) tell(stdout, options.program, "recording " + path + " (F3 stops)");
        else failed("F3: no GIF", error);
    }
    std::fflush(stdout);
    updateStatus(true);
}

Window::Window() : impl_(std::make_unique<Impl>()) {}
}  // namespace host
