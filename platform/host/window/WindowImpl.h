// The window's state, shared by its files: Window.cpp (opening, closing, reset), WindowInput.cpp (events,
// keys, waiting), WindowDraw.cpp (picture, strip, help, status).
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "recording/GifRecorder.h"
#include "LcdImage.h"
#include "window/StatusLine.h"
#include "TiltSource.h"
#include "window/Window.h"

// Both toys keep their mode in a global `testMode`; an application without one leaves this null.
extern bool testMode __attribute__((weak));

namespace host {

constexpr int kBufferW = kLcdWidth / 2, kBufferH = kLcdHeight / 2;  // the mode-13 buffer, 2x2 on the LCD
constexpr int kStrip = 11;  // status strip under the picture, in LCD pixels
constexpr int kLogicalW = kLcdWidth, kLogicalH = kLcdHeight + kStrip;
constexpr uint32_t kStatusMs = 500;
constexpr int kMaxWindowScale = 16;

// Lines of the key help drawn over the picture (F1 or h).
inline constexpr const char* kHelpLines[] = {
    "KEYS",
    "ARROWS: D-PAD   A Z: A   S X B: B   D C: C",
    "P: PAUSE   .: ONE FRAME WHILE PAUSED",
    "F2: PNG   F3: GIF START/STOP",
    "F5: RESET   F11: FULL SCREEN",
    "+ -: SCALE   F1 H: THIS HELP",
    "I J K L: TILT, WITH --TILT KEYS",
    "RIGHT DRAG: TILT, WITH --TILT MOUSE",
    "ESC: QUIT",
};

struct Window::Impl {
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Surface* canvas = nullptr;      // the picture and strip at 1:1, drawn through `renderer`
    SDL_Renderer* renderer = nullptr;
    std::vector<SDL_GameController*> controllers;
    Exit exit = Exit::Quit;

    std::vector<uint32_t> paletteRgb;  // the last frame's palette in the canvas's pixel format

    uint8_t keysHeld = 0, keysTapped = 0, tiltKeys = 0;
    bool pointerTilting = false;
    Tilt pointer;

    bool paused = false, stepping = false;
    uint32_t pausedMs = 0;  // total time spent paused: the virtual board's clock stands still then

    GifRecorder gif;

    uint32_t statusAt = 0;
    std::string statusText, ptyPath;
    FrameMeter meter;
    Uint64 waitEnded = 0;  // performance counter when the loop last stopped waiting
    bool help = false, boardSeen = false;
    int fitScale = kMaxWindowScale;  // the largest scale whose window fits the screen
    SDL_Surface* shownOn = nullptr;  // the window surface last drawn on: another one needs its borders cleared
    bool presentAll = true;          // the next present redraws the whole window, borders included
    std::vector<uint32_t> shown;     // the canvas as last presented

    bool open(std::string& error);
    void close();
    void onFrame(const uint8_t* buffer, const uint16_t* palette, uint64_t frame);
    void onIdle();
    void handle(const SDL_Event& ev);
    uint8_t controllerButtons();
    void pushButtons();
    void drawPicture();
    void render();
    void present();
    // Where the canvas lands in the window: the largest integer scale that fits, centred.
    void placement(int& scale, int& x, int& y) const;
    void drawText(int x, int y, const std::string& text);
    void drawTilt(int cx, int cy);
    void drawPhoneQr();
    void updateStatus(bool force);
    void screenshot();
    void toggleGif();
    void drawHelp();
    void setScale(int scale);
    void restore(const char* saved);
    void quit(Exit why) {
        exit = why;
        host::stop();
    }
};

}  // namespace host
