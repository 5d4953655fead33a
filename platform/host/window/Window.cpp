#include "window/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "HostBoard.h"
#include "Messages.h"
#include "recording/OutputFile.h"
#include "Pokitto.h"
#include "window/DisplayLoss.h"
#include "timeline/Timeline.h"
#include "window/StripFont.h"
#include "window/WindowImpl.h"
#include "board.h"

#ifndef POKITTO_VERSION
#define POKITTO_VERSION "unknown"
#endif

namespace host {

const char* const kWindowKeys =
    "Keys: arrows = d-pad, A = a or z, B = s, x or b, C = d or c; P pause/resume, . one frame while paused\n"
    "(held behind the last frame: play the recording on), Backspace one frame back (held: rewind), Home/End the\n"
    "first/last frame, a click on the strip that frame; resuming behind the last frame is a branch (what came\n"
    "after it is dropped), U undoes the last branch (again: redoes it),\n"
    "F2 PNG screenshot, F3 start/stop a GIF recording, F5 reset (start-up again), Esc or closing the window quits;\n"
    "F1 or h shows the keys, F11 full screen, + and - change the scale.\n"
    "--tilt mouse: hold the right mouse button (or Ctrl + left) and drag away from the picture's centre.\n"
    "--tilt keys: I J K L tilt up, left, down, right; released, the board eases back to level.\n"
    "--tilt phone: open the address shown (its QR code is in the window until a phone connects) on a phone.\n"
    "Game controller: d-pad or left stick = d-pad, A = A, B = B, X or Y = C, Start = pause.";

bool Window::Impl::open(std::string& error) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A 220x187 picture needs no GPU: drawn in software at its own size and widened into the window's
    // framebuffer (WindowDraw.cpp), where a software GL stack (Xvfb, remote desktops) would take a third
    // of a core.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Controllers are read once a frame (onIdle), not in SDL's every pump: while SDL reads them itself, one
    // attached (a laptop's accelerometer counts) turns every wait for an event into a poll each millisecond.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        error = SDL_GetError();
        SDL_Quit();
        return false;
    }
    // With DISPLAY naming an X server that is not there, SDL falls back to drawing nowhere: the toy would
    // run invisibly. Those drivers serve only whoever asks for them by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        const char* display = std::getenv("DISPLAY");
        error = std::string("no display answers at DISPLAY=") + (display ? display : "") + "; SDL would draw " + driver;
        SDL_Quit();
        return false;
    }
    int s = options.scale;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        fitScale = std::max(1, std::min(usable.w / kLogicalW, usable.h / kLogicalH));
        if (s > fitScale) {
            std::printf("%s: --scale %d does not fit the %dx%d screen; using %d\n", options.program.c_str(), s,
                        usable.w, usable.h, fitScale);
            std::fflush(stdout);
            s = fitScale;
        }
    }
    options.scale = s;
    window = SDL_CreateWindow(options.program.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kLogicalW * s,
                              kLogicalH * s, SDL_WINDOW_RESIZABLE);
    // From here on an X fault ends the run, and never the process on the spot.
    if (window) endRunOnDisplayFault(window);
    // Everything is drawn at the picture's own size, then widened into the window (present()).
    if (window) canvas = SDL_CreateRGBSurfaceWithFormat(0, kLogicalW, kLogicalH, 32, SDL_PIXELFORMAT_RGB888);
    if (canvas) renderer = SDL_CreateSoftwareRenderer(canvas);
    if (!renderer) {
        error = SDL_GetError();
        close();
        return false;
    }
    SDL_SetWindowMinimumSize(window, kLogicalW, kLogicalH);
    paletteRgb.assign(256, 0);
    statusAt = SDL_GetTicks();
    if (const char* saved = std::getenv(kResetStateVariable)) {
        restore(saved);
        ::unsetenv(kResetStateVariable);
    }
    render();
    return true;
}

// "x y w h fullscreen paused fps gif": written by resetState() before the process starts over.
void Window::Impl::restore(const char* saved) {
    int x = 0, y = 0, w = 0, h = 0, full = 0, wasPaused = 0, recording = 0;
    double rate = 0;
    if (std::sscanf(saved, "%d %d %d %d %d %d %lf %d", &x, &y, &w, &h, &full, &wasPaused, &rate, &recording) != 8) return;
    if (w >= kLogicalW && h >= kLogicalH) SDL_SetWindowSize(window, w, h);
    SDL_SetWindowPosition(window, x, y);
    if (full) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    paused = wasPaused != 0;
    meter.setFps(rate);
    if (recording) toggleGif();  // F5 during an F3 recording starts it over
}

void Window::Impl::finishRecording() {
    if (!gif.isOpen()) return;
    // A reset while paused carries the recording over to the toy's new start: what it holds then is the
    // one frame the toy began on (or none), not a GIF worth a file.
    if (exit == Exit::Reset && paused && gifFrames <= 1) {
        gif.discard();
        return;
    }
    std::string error;
    if (gif.close(error))
        tell(stdout, options.program, "wrote " + gif.path() + " (" + std::to_string(gif.framesWritten()) + " frames)");
    else
        tell(stderr, options.program, error);
    std::fflush(stdout);
}

void Window::Impl::close() {
    finishRecording();
    for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
    controllers.clear();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (canvas) SDL_FreeSurface(canvas);
    if (window) SDL_DestroyWindow(window);
    renderer = nullptr;
    canvas = nullptr;
    shownOn = nullptr;
    window = nullptr;
    SDL_Quit();
}

void Window::Impl::onFrame(const uint8_t* buffer, const uint16_t* palette, uint64_t frame) {
    // A replay shows its last frame only, and is no time of the toy's own (nor the F3 GIF's).
    uint64_t replaying = host::replayTarget();
    if (replaying && frame + 1 < replaying) {
        replayProgress(frame, replaying);
        answerDuringReplay(frame);
        return;
    }
    if (!replaying) meter.frame(SDL_GetPerformanceCounter(), waitEnded);
    shownFrame = frame;
    // The LCD's colours in the canvas's XRGB8888.
    for (size_t i = 0; i < 256; ++i) {
        replay::Rgb c = replay::lcdColour(palette[i]);
        paletteRgb[i] = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    }
    // Neither a pause nor a single step is recorded as time: live, each picture is its frame's own time
    // after the last.
    if (gif.isOpen()) {
        gif.addFrame(buffer, palette, gifClock(frame, replaying != 0));
        ++gifFrames;
    }
    // This frame has seen every tap so far; a key let go before it started is released now.
    keysTapped = 0;
    stepping = false;
    render();
    updateStatus(replaying != 0);
}

// A replay of the session's own frames (going back) takes a moment; one from the start of a long script
// (--from) may take minutes, and still answers Esc and a close, and notices a window gone.
void Window::Impl::answerDuringReplay(uint64_t frame) {
    if (travelling() && options.timeline->end() > frame + 1) return;  // over frames played before
    uint32_t now = SDL_GetTicks();
    if (now - answeredAt < kReplayAnswerMs) return;
    answeredAt = now;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        bool esc = ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE;
        if (ev.type == SDL_QUIT || esc) {
            exit = Exit::Quit;
            host::stop();
        } else if (ev.type == SDL_KEYUP || ev.type == SDL_WINDOWEVENT) {
            handle(ev);  // a key let go, the focus lost: nothing stays held once the replay is over
        }
    }
}

Window::~Window() {
    if (impl_->window) impl_->close();
}

bool Window::open(const WindowOptions& options, std::string& error) {
    impl_->options = options;
    return impl_->open(error);
}

bool Window::isOpen() const { return impl_->window != nullptr; }

void Window::setPtyPath(const std::string& path) {
    impl_->ptyPath = path;
    if (isOpen()) impl_->updateStatus(true);
}

std::string Window::resetState() const {
    const Impl& i = *impl_;
    int x = 0, y = 0, w = 0, h = 0;
    if (i.window) {
        SDL_GetWindowPosition(i.window, &x, &y);
        SDL_GetWindowSize(i.window, &w, &h);
    }
    bool full = i.window && (SDL_GetWindowFlags(i.window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    char state[128];
    std::snprintf(state, sizeof state, "%d %d %d %d %d %d %.3f %d", x, y, w, h, full ? 1 : 0, i.paused ? 1 : 0,
                  i.meter.fps(), i.gif.isOpen() ? 1 : 0);
    return state;
}

void Window::attach() {
    Impl* impl = impl_.get();
    host::addFrameSink([impl](const uint8_t* buffer, const uint16_t* palette, uint64_t frame) {
        DisplayWait mayWait;
        impl->onFrame(buffer, palette, frame);
    });
    host::setIdleHook([impl] {
        DisplayWait mayWait;
        impl->onIdle();
    });
}

Window::Exit Window::exit() const { return impl_->exit; }

void Window::finishRecording() { impl_->finishRecording(); }

void Window::close() {
    DisplayWait mayWait;
    if (impl_->window) impl_->close();
}

}  // namespace host
