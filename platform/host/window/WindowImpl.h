// The window's state, shared by its files: Window.cpp (opening, closing, reset), WindowInput.cpp (events,
// keys, waiting), WindowDraw.cpp (picture, strip, help, status).
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "recording/GifRecorder.h"
#include "LcdPicture.h"
#include "Png.h"
#include "window/StatusLine.h"
#include "TiltSource.h"
#include "window/Window.h"

// Both toys keep their mode in a global `testMode`; an application without one leaves this null.
extern bool testMode __attribute__((weak));

namespace host {

constexpr int kStrip = 11;  // status strip under the picture, in LCD pixels
constexpr int kLogicalW = POK_LCD_W, kLogicalH = POK_LCD_H + kStrip;
constexpr uint32_t kStatusMs = 500;
constexpr uint32_t kNoticeMs = 5000;  // how long a failed write stays in the strip
constexpr int kMaxWindowScale = 16;
constexpr uint32_t kRewindHoldMs = 250;  // a shorter press of Backspace is one frame back
constexpr uint32_t kRewindSpeed = 4;     // frames back per frame time, held
constexpr uint32_t kReplayAnswerMs = 50;  // how often a long replay looks at the window's events

// Lines of the key help drawn over the picture (F1 or h).
inline constexpr const char* kHelpLines[] = {
    "KEYS",
    "ARROWS: D-PAD   A Z: A   S X B: B   D C: C",
    "P: PAUSE   .: ONE FRAME WHILE PAUSED",
    "BACKSPACE: BACK, HELD: REWIND   HOME END",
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
    // Going back: Backspace held rewinds from `rewindFrom` (after a short hold) at kRewindSpeed.
    bool rewinding = false, draggingBar = false;
    uint32_t rewindSince = 0, rewindAt = 0;
    uint64_t shownFrame = 0;  // the frame whose picture is shown
    uint32_t pausedMs = 0;  // total time spent paused: the virtual board's clock stands still then

    GifRecorder gif;
    // The F3 GIF's clock: a frame time for each picture shown, so a rewind is in it as the window showed it.
    uint32_t gifMs = 0;
    bool gifClockSet = false;
    uint64_t gifFrames = 0;  // frames the F3 recording has been given

    uint32_t statusAt = 0;
    std::string statusText, ptyPath;
    std::string notice;  // a failed F2 or F3 write, in the strip until noticeUntil
    uint32_t noticeUntil = 0;
    FrameMeter meter;
    Uint64 waitEnded = 0;  // performance counter when the loop last stopped waiting
    bool help = false, boardSeen = false;
    int fitScale = kMaxWindowScale;  // the largest scale whose window fits the screen
    SDL_Surface* shownOn = nullptr;  // the window surface last drawn on: another one needs its borders cleared
    bool presentAll = true;          // the next present redraws the whole window, borders included
    std::vector<uint32_t> shown;     // the canvas as last presented
    // What the canvas holds, so a frame redraws only what changed: the buffer and palette last widened
    // into it (empty: nothing yet), whether a help or QR code lies over the picture, the strip's state.
    std::vector<uint8_t> widenedBuffer;
    std::vector<uint32_t> widenedPalette;
    bool overlaid = false;
    struct Strip {
        std::string text;
        bool tilt = false, reading = false;
        int dotX = 0, dotY = 0;
        int timelineX = -1;  // -1: no bar
        bool operator==(const Strip& o) const {
            return text == o.text && tilt == o.tilt && reading == o.reading && dotX == o.dotX && dotY == o.dotY &&
                   timelineX == o.timelineX;
        }
    };
    Strip strip;
    bool stripDrawn = false;
    bool dirty[kLogicalH] = {};  // canvas rows written since the last present
    // Buffer pixels (y * width + x) widened since the last present outside the dirty rows: a few grains
    // moved, each sent to the window on its own.
    std::vector<uint32_t> changedPixels;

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
    Strip stripNow() const;
    void drawStrip();
    void drawTilt(int cx, int cy);
    void drawPhoneQr();
    void updateStatus(bool force);
    void screenshot();
    void toggleGif();
    // A failed write: on standard error, and in the strip and title for kNoticeMs.
    void failed(const char* what, const std::string& error);
    void drawHelp();
    void setScale(int scale);
    void restore(const char* saved);
    bool travelling() const;
    void showFrame(int64_t frame);
    void goOn();
    void rewindStep();
    void barJump(int canvasX);
    void drawTimeline(int x);
    bool quitting = false;  // the run ends once the replay under way has run
    void quit(Exit why);
    uint32_t answeredAt = 0;
    void answerDuringReplay(uint64_t frame);
    void finishRecording();
};

}  // namespace host
