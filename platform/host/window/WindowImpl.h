// The window's state, shared by its files: Window.cpp (opening, closing, reset), WindowInput.cpp (events,
// keys, waiting), WindowTravel.cpp (going back and forth in the session), WindowDraw.cpp (picture, strip,
// help, status).
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "recording/GifRecorder.h"
#include "LcdPicture.h"
#include "Png.h"
#include "window/StatusLine.h"
#include "TiltSource.h"
#include "ToyHooks.h"
#include "window/Window.h"


namespace host {

constexpr int kStrip = 11;  // status strip under the picture, in LCD pixels
constexpr int kLogicalW = POK_LCD_W, kLogicalH = POK_LCD_H + kStrip;
constexpr uint32_t kStatusMs = 500;
constexpr uint32_t kNoticeMs = 5000;  // how long a failed write stays in the strip
constexpr int kMaxWindowScale = 16;
constexpr uint32_t kReplayAnswerMs = 50;  // how often a long replay looks at the window's events

// Lines of the key help drawn over the picture (F1 or h).
inline constexpr const char* kHelpLines[] = {
    "KEYS",
    "ARROWS: D-PAD   A Z: A   S X B: B   D C: C",
    "P: PAUSE   .: ONE FRAME, HELD: PLAY ON",
    "BACKSPACE: BACK, HELD: REWIND   HOME END",
    "U: UNDO THE LAST BRANCH, AGAIN: REDO IT",
    "F2: PNG   F3: GIF START/STOP",
    "F5: RESET   F11: FULL SCREEN",
    "+ -: SCALE   F1 H: THIS HELP",
    "I J K L: TILT, WITH --TILT KEYS",
    "RIGHT DRAG: TILT, WITH --TILT MOUSE",
    "ESC: QUIT",
};

std::vector<std::string> toyHelpLines(const ToyWords& words, size_t width, size_t most);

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
    // Going back and forth: Backspace held rewinds, `.` held plays the recorded session on, at the pace
    // of TravelPace.h from `travelSince`; `travelled` frames of it are shown.
    int travel = 0;  // -1 back, 1 on, 0 neither
    bool draggingBar = false;
    uint32_t travelSince = 0;
    uint64_t travelled = 0;
    uint64_t shownFrame = 0;  // the frame whose picture is shown
    uint32_t pausedMs = 0;  // total time spent paused: the virtual board's clock stands still then

    GifRecorder gif;
    // The F3 GIF's clock: a frame time for each picture shown, so a rewind is in it as the window showed it.
    uint32_t gifMs = 0;
    bool gifClockSet = false;
    uint32_t gifShownAt = 0;  // SDL_GetTicks() of the last picture the F3 recording was given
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
    void onKeyDown(const SDL_KeyboardEvent& key);
    void onKeyUp(const SDL_KeyboardEvent& key);
    void onMouse(const SDL_Event& ev);
    void onWindowEvent(const SDL_WindowEvent& ev);
    void onControllerAdded(const SDL_ControllerDeviceEvent& ev);
    void onControllerRemoved(const SDL_ControllerDeviceEvent& ev);
    void togglePause();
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
    void startTravel(int direction);
    void travelStep();
    void undoBranch();
    // The F3 recording's time for the picture of `frame`: live, a frame time after the last; shown by a
    // rewind or a play-on, as long after the last as it came on screen.
    uint32_t gifClock(uint64_t frame, bool replayed);
    void replayProgress(uint64_t frame, uint64_t until);
    uint64_t progressUntil = 0;  // the replay under way, and when it began
    uint32_t progressSince = 0;
    void barJump(int canvasX);
    void drawTimeline(int x);
    bool quitting = false;  // the run ends once the replay under way has run
    void quit(Exit why);
    uint32_t answeredAt = 0;
    void answerDuringReplay(uint64_t frame);
    void finishRecording();
};

}  // namespace host
