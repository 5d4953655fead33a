/*
 * Shows the toy's picture in an SDL window and turns keyboard, mouse and controller input into
 * buttons and tilts for the board. Control comes in by two callbacks that Window::open registers:
 * the frame sink hands a finished frame to onFrame, which copies and redraws it, and the idle hook
 * runs onIdle, which handles events, waits out a pause, sends due accelerometer lines and pushes
 * the buttons. Both work on the one Impl, whose saved picture and status text let render redraw at
 * any moment. The callbacks hold a plain pointer to that Impl, so the Window has to outlive the
 * last of their calls.
 */
#include "Window.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "GifRecorder.h"
#include "HostBoard.h"
#include "LcdImage.h"
#include "PhoneTilt.h"
#include "Pokitto.h"
#include "board.h"

// Both toys keep their mode in a global `testMode`; an application without one leaves this null.
extern bool testMode __attribute__((weak));

namespace host {

// Written by hand beside the code it describes: a change to keyButton, tiltKey or handle needs the
// same change here, since --help prints this text.
const char* const kWindowKeys =
    "Keys: arrows = d-pad, A = a or z, B = s, x or b, C = d or c; P pause/resume, . one frame while paused,\n"
    "F2 PNG screenshot, F3 start/stop a GIF recording, F5 reset (start-up again), Esc or closing the window quits.\n"
    "--tilt mouse: hold the right mouse button (or Ctrl + left) and drag away from the picture's centre.\n"
    "--tilt keys: I J K L tilt up, left, down, right; released, the board eases back to level.\n"
    "--tilt phone: open the address shown (its QR code is in the window until a phone connects) on a phone.\n"
    "Game controller: d-pad or left stick = d-pad, A = A, B = B, X or Y = C, Start = pause.";

namespace {

// For a 220x176 picture the logical size comes to 220x187, and at scale 3 the window opens at
// 660x561.
constexpr int kStrip = 11;  // status strip under the picture, in LCD pixels
constexpr int kLogicalW = kLcdWidth, kLogicalH = kLcdHeight + kStrip;
// Shortest time between two unforced status refreshes; a longer one steadies the frame rate shown
// but makes it lag.
constexpr uint32_t kStatusMs = 500;

// A 3x5 font for the status strip: five rows of three columns, '#' lit.
struct Glyph {
    // The 15 characters of `rows` run left to right, then down: index i is column i % 3, row i /
    // 3. Index 7 is therefore the middle of the cell.
    char c;
    const char* rows;
};
// A character with no entry is drawn as a gap, so wording for the strip has to keep to the
// capitals, digits and signs listed here.
constexpr Glyph kFont[] = {
    {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"}, {'2', "###..#####..###"}, {'3', "###..####..####"},
    {'4', "#.##.####..#..#"}, {'5', "####..###..####"}, {'6', "####..####.####"}, {'7', "###..#..#..#..#"},
    {'8', "####.#####.####"}, {'9', "####.####..####"}, {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."},
    {'C', ".###..#..#...##"}, {'D', "##.#.##.##.###."}, {'E', "####..####..###"}, {'F', "####..####..#.."},
    {'G', ".###..#.##.#.##"}, {'H', "#.##.####.##.##"}, {'I', "###.#..#..#.###"}, {'K', "#.##.###.#.##.#"},
    {'L', "#..#..#..#..###"}, {'M', "#.#####.##.##.#"}, {'N', "##.#.##.##.##.#"}, {'O', ".#.#.##.##.#.#."},
    {'P', "##.#.###.#..#.."}, {'R', "##.#.###.#.##.#"}, {'S', ".###...#...###."}, {'T', "###.#..#..#..#."},
    {'U', "#.##.##.##.####"}, {'X', "#.##.#.#.#.##.#"}, {'Y', "#.##.#.#..#..#."}, {'.', ".............#."},
    {'%', "#.#..#.#.#..#.#"}, {'/', "..#..#.#.#..#.."}, {'-', "......###......"}, {':', "....#.....#...."},
};

const char* glyphRows(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return g.rows;
    return nullptr;
}

// Names a new file after the program and the local time to the second. A second file within the
// same second gets "-2" before its extension, the next "-3", so an earlier picture is not
// overwritten.
std::string timestampName(const std::string& program, const char* ext) {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
    std::string base = program + "-" + stamp;
    std::string name = base + ext;
    // The loop runs as long as the name can be opened for reading, which means it is taken; the
    // first failed open ends it with `name` free to use.
    for (int n = 2; FILE* f = std::fopen(name.c_str(), "rb"); ++n) {
        std::fclose(f);
        name = base + "-" + std::to_string(n) + ext;
    }
    return name;
}

// One button bit for a key, or 0 for a key that is no button. Press and release both go through
// this table, so a bit set by a key is cleared by the same key.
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

// Same scheme as keyButton, with KeyTilt's bits. The two tables share no key, so the order in
// which handle asks them does not matter.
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

struct Window::Impl {
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<SDL_GameController*> controllers;
    // Starts as Quit, so a run that ends without any key, such as by its frame count, is not taken
    // for a reset.
    Exit exit = Exit::Quit;

    // Copies of the last frame, needed because a redraw can come when no new frame does. render
    // and screenshot read lastRgb; the length of lastFrame also sets how many bytes onFrame
    // copies.
    std::vector<uint8_t> lastFrame;
    std::vector<uint16_t> lastPalette;
    std::vector<uint8_t> lastRgb;

    // keysHeld follows presses and releases. keysTapped only gathers presses until a frame has
    // been shown, so a tap that begins and ends between two frames still reaches the toy.
    uint8_t keysHeld = 0, keysTapped = 0, tiltKeys = 0;
    bool pointerTilting = false;
    Tilt pointer;

    // `stepping` lets onIdle leave its pause loop although `paused` stays set; onFrame clears it,
    // so one press of the step key gives one frame.
    bool paused = false, stepping = false;
    uint32_t pausedMs = 0;  // total time spent paused: the virtual board's clock stands still then

    GifRecorder gif;

    uint32_t statusAt = 0;
    uint64_t statusFrames = 0;
    Uint64 frameCounter = 0, statusCounter = 0;  // performance counter at the last refresh, at the last status
    double fps = 0;
    std::string statusText;

    bool open(std::string& error);
    void close();
    void onFrame(const uint8_t* buffer, const uint16_t* palette);
    void onIdle();
    void handle(const SDL_Event& ev);
    uint8_t controllerButtons();
    void pushButtons();
    void render();
    void drawText(int x, int y, const std::string& text);
    void drawTilt(int cx, int cy);
    void drawPhoneQr();
    void updateStatus(bool force);
    void screenshot();
    void toggleGif();
    // The reason is stored before the stop is asked for, so exit() already has it when the run
    // ends.
    void quit(Exit why) {
        exit = why;
        host::stop();
    }
};

// Hints come first because SDL reads them while it creates the renderer and texture. On failure
// everything made so far is released again and `error` holds SDL's reason.
bool Window::Impl::open(std::string& error) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");          // the board paces the frames, not the display
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A 220x176 picture needs no GPU: software rendering costs a few per cent of a core where a
    // software GL stack (Xvfb, remote desktops) would take a third. SDL_RENDER_DRIVER still chooses.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Keeps SDL from putting the software renderer's window surface on top of a 3D driver, which
    // would bring back the cost avoided above.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        error = SDL_GetError();
        return false;
    }
    int s = options.scale;
    window = SDL_CreateWindow(options.program.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kLogicalW * s,
                              kLogicalH * s, SDL_WINDOW_RESIZABLE);
    // Each step runs only if the one before it worked, so the single test of `texture` below
    // catches a failure in any of the three.
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer) texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kLcdWidth, kLcdHeight);
    if (!texture) {
        // Fetched before close(), whose own SDL calls could replace the message.
        error = SDL_GetError();
        close();
        return false;
    }
    // Integer scale, centred, letterboxed: resizing never blurs or stretches the picture.
    SDL_RenderSetLogicalSize(renderer, kLogicalW, kLogicalH);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    // This is scale 1, the smallest whole scale at which the picture and strip still fit.
    SDL_SetWindowMinimumSize(window, kLogicalW, kLogicalH);
    // The toy's buffer has half the LCD's width and height: 110 * 88 = 9680 bytes for 220x176. All
    // three copies need their full size before the render() below, which uploads the whole of
    // lastRgb and so shows black until a frame arrives.
    lastFrame.assign(kLcdWidth / 2 * kLcdHeight / 2, 0);
    lastPalette.assign(256, 0);
    lastRgb.assign(kLcdWidth * kLcdHeight * 3, 0);
    statusAt = SDL_GetTicks();
    render();
    return true;
}

// Order matters: toggleGif ends by redrawing the status, so it needs the window and renderer still
// alive, and SDL_Quit comes after everything SDL made. It also cleans up after a half-finished
// open, hence the null tests.
void Window::Impl::close() {
    if (gif.isOpen()) toggleGif();
    for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
    controllers.clear();
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // Null pointers mark the window as closed: render returns early, and Window::close and the
    // destructor do nothing a second time.
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
}

// `buffer` must hold at least lastFrame.size() bytes and `palette` 256 entries. The data is
// copied, so neither pointer is needed after the return.
void Window::Impl::onFrame(const uint8_t* buffer, const uint16_t* palette) {
    lastFrame.assign(buffer, buffer + lastFrame.size());
    lastPalette.assign(palette, palette + 256);
    lastRgb = lcdRgb(buffer, palette);
    frameCounter = SDL_GetPerformanceCounter();
    if (gif.isOpen()) gif.addFrame(buffer, palette, board::millis() - pausedMs);  // a pause is not recorded
    // This frame has seen every tap so far; a key let go before it started is released now.
    keysTapped = 0;
    // The step asked for has now been taken; if still paused, the next onIdle waits again.
    stepping = false;
    render();
    updateStatus(false);
}

// Asks for the present state instead of following events, and joins all connected controllers into
// one mask, so any of them can play.
uint8_t Window::Impl::controllerButtons() {
    // About half of the stick's travel, whose range is -32768 to 32767: a reading of -20000 counts
    // as left, -10000 as nothing.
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

// A button is up only when the keyboard, the pending taps and the controllers all leave it up.
void Window::Impl::pushButtons() { host::setLiveButtons(keysHeld | keysTapped | controllerButtons()); }

// Mostly records state that onIdle passes on afterwards. It is called from the pause loop too, so
// P, the step key, F5 and closing the window work while the toy stands still.
void Window::Impl::handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT: quit(Exit::Quit); break;
        case SDL_KEYDOWN: {
            SDL_Keycode k = ev.key.keysym.sym;
            // Without this, holding P would switch the pause on and off at the keyboard's repeat
            // rate.
            if (ev.key.repeat) break;
            if (uint8_t b = keyButton(k)) {
                keysHeld |= b;
                keysTapped |= b;  // held at least until a frame has seen it
            } else if (uint8_t t = tiltKey(k)) {
                tiltKeys |= t;
            } else if (k == SDLK_ESCAPE) {
                quit(Exit::Quit);
            } else if (k == SDLK_p) {
                paused = !paused;
                updateStatus(true);
            } else if (k == SDLK_PERIOD) {
                if (paused) stepping = true;
            } else if (k == SDLK_F2) {
                screenshot();
            } else if (k == SDLK_F3) {
                toggleGif();
            } else if (k == SDLK_F5) {
                quit(Exit::Reset);
            }
            break;
        }
        // A key outside a table gives 0, whose complement leaves the mask as it was. keysTapped is
        // left alone on purpose: the next frame still has to see a short tap.
        case SDL_KEYUP:
            keysHeld &= static_cast<uint8_t>(~keyButton(ev.key.keysym.sym));
            tiltKeys &= static_cast<uint8_t>(~tiltKey(ev.key.keysym.sym));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION: {
            int x = 0, y = 0;
            // Only the buttons are taken from here; the position comes from the event, which SDL
            // has already converted to logical pixels. At (154, 88) on a 220x176 picture the drag
            // is dx 44, dy 0 against a radius of 88. With no drag the tilt goes straight back to
            // level.
            Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
            bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
            pointerTilting = (buttons & SDL_BUTTON_RMASK) || (ctrl && (buttons & SDL_BUTTON_LMASK));
            if (ev.type == SDL_MOUSEMOTION) x = ev.motion.x, y = ev.motion.y;
            else x = ev.button.x, y = ev.button.y;
            // Event positions are in the picture's own pixels; the drag is measured from its centre.
            pointer = pointerTilting ? pointerTilt(x - kLcdWidth / 2.0, y - kLcdHeight / 2.0, kLcdHeight / 2.0) : Tilt{};
            break;
        }
        case SDL_WINDOWEVENT:
            // Once the focus is gone a key's release may go to another window, so held keys are
            // dropped here lest a button or tilt stays stuck.
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                keysHeld = 0;
                tiltKeys = 0;
                pointer = {};
            }
            // While paused no frame arrives to repaint the window, so the saved picture is drawn
            // again.
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) render();
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // `which` is a device index in this event but an instance id in the removal event
            // below, which is why the removal has to compare joystick ids.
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
        // Start is taken as an event because pausing needs the moment of the press; the other
        // buttons are polled in controllerButtons.
        case SDL_CONTROLLERBUTTONDOWN:
            if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_START) {
                paused = !paused;
                updateStatus(true);
            }
            break;
        default: break;
    }
}

// Events come first so that the tilt and buttons sent below are the newest ones. Not returning is
// what pauses the toy, since this runs on its own thread.
void Window::Impl::onIdle() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handle(ev);
    if (paused && !stepping) {
        updateStatus(true);
        uint32_t since = SDL_GetTicks();
        while (paused && !stepping && board::running()) {
            // The time limit makes the loop look at board::running() again about ten times a
            // second even if no event comes.
            if (SDL_WaitEventTimeout(&ev, 100)) handle(ev);
        }
        // After a wait of 3000 ms, a board time of 8200 is handed to the feed as 5200, so no
        // backlog of lines falls due when play goes on.
        pausedMs += SDL_GetTicks() - since;
        updateStatus(true);
    }
    if (options.feed) {
        options.feed->setPointer(pointer);
        options.feed->setKeys(tiltKeys);
        std::string bytes = options.feed->poll(board::millis() - pausedMs);
        if (!bytes.empty()) host::pushSerial(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Done on every idle call, event or not, because the controllers are only read here.
    pushButtons();
    updateStatus(false);
}

// Draws in the renderer's current colour, with (x, y) the top left corner. A character takes 4
// pixels, 3 for the glyph and 1 for the gap, whether it has a glyph or not.
void Window::Impl::drawText(int x, int y, const std::string& text) {
    for (char c : text) {
        if (const char* rows = glyphRows(c)) {
            for (int i = 0; i < 15; ++i)
                if (rows[i] == '#') SDL_RenderDrawPoint(renderer, x + i % 3, y + i / 3);
        }
        x += 4;
    }
}

// A ring of radius 4 plotted as 32 points, with a dot for the reading the toy last received rather
// than the tilt sent, so it also shows a real board.
void Window::Impl::drawTilt(int cx, int cy) {
    constexpr int r = 4;
    SDL_SetRenderDrawColor(renderer, 90, 90, 90, 255);
    for (int a = 0; a < 32; ++a) {
        double t = a * 3.14159265358979 / 16;
        SDL_RenderDrawPoint(renderer, cx + static_cast<int>(std::lround(r * std::cos(t))),
                            cy + static_cast<int>(std::lround(r * std::sin(t))));
    }
    SDL_RenderDrawPoint(renderer, cx, cy);
    LinkStats link = host::linkStats();
    if (!link.haveReading) return;
    double x = static_cast<double>(link.x) / kCountsPerG, y = static_cast<double>(link.y) / kCountsPerG;
    double m = std::hypot(x, y);
    // Beyond 1 g the dot is pulled back to the ring in its own direction: 1200, 1600 becomes 1.2,
    // 1.6 with length 2, then 0.6, 0.8, and lands 2 right and 3 down.
    if (m > 1) x /= m, y /= m;
    SDL_SetRenderDrawColor(renderer, 255, 200, 0, 255);
    SDL_Rect dot{cx + static_cast<int>(std::lround(x * r)) - 1, cy + static_cast<int>(std::lround(y * r)) - 1, 3, 3};
    SDL_RenderFillRect(renderer, &dot);
}

// Over the picture until a phone connects: the QR code of the phone page's address, and the address.
void Window::Impl::drawPhoneQr() {
    // The caller has checked that there is a phone and that its address is not empty.
    const QrCode& qr = options.phone->qr();
    constexpr int kQuiet = 2, kText = 9;
    int side = qr.size + 2 * kQuiet;
    // Largest whole number of pixels per module that fits above the address. A code of 29 modules
    // has side 33, and (176 - 9) / 33 gives 5; the lower limit of 1 keeps the cells from
    // vanishing.
    int m = std::max(1, (kLcdHeight - kText) / side);
    int x0 = (kLcdWidth - side * m) / 2, y0 = (kLcdHeight - kText - side * m) / 2;
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_Rect back{x0, y0, side * m, side * m};
    SDL_RenderFillRect(renderer, &back);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    for (int y = 0; y < qr.size; ++y)
        for (int x = 0; x < qr.size; ++x)
            if (qr.at(x, y)) {
                SDL_Rect cell{x0 + (x + kQuiet) * m, y0 + (y + kQuiet) * m, m, m};
                SDL_RenderFillRect(renderer, &cell);
            }
    // The strip's font has capitals only; the address's scheme and host do not mind, its token is in capitals.
    std::string url = options.phone->url();
    for (char& c : url) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SDL_Rect band{0, kLcdHeight - kText, kLcdWidth, kText};
    SDL_SetRenderDrawColor(renderer, 24, 24, 28, 255);
    SDL_RenderFillRect(renderer, &band);
    SDL_SetRenderDrawColor(renderer, 255, 200, 0, 255);
    // The last character needs no gap: 40 characters are 159 pixels wide and start at x = 30. An
    // address too wide for the picture starts at 1 and is cut at the right.
    int width = static_cast<int>(url.size()) * 4 - 1;
    drawText(std::max(1, (kLcdWidth - width) / 2), kLcdHeight - kText + 2, url);
}

// Repaints everything from saved state, back to front, so it may be called at any time, also
// before open and after close.
void Window::Impl::render() {
    if (!renderer) return;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_UpdateTexture(texture, nullptr, lastRgb.data(), kLcdWidth * 3);
    SDL_Rect lcd{0, 0, kLcdWidth, kLcdHeight};
    SDL_RenderCopy(renderer, texture, nullptr, &lcd);
    SDL_Rect strip{0, kLcdHeight, kLogicalW, kStrip};
    SDL_SetRenderDrawColor(renderer, 24, 24, 28, 255);
    SDL_RenderFillRect(renderer, &strip);
    SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
    drawText(2, kLcdHeight + 3, statusText);
    drawTilt(kLogicalW - 7, kLcdHeight + kStrip / 2);
    // Drawn last so that it covers the picture; it goes away at the first redraw after a phone
    // connects.
    if (options.phone && !options.phone->url().empty() && !options.phone->board().stats().connected) drawPhoneQr();
    SDL_RenderPresent(renderer);
}

// Rebuilds the strip and the window title. `force` is for changes the user should see at once,
// such as a pause; other calls are held to one per kStatusMs.
void Window::Impl::updateStatus(bool force) {
    uint32_t now = SDL_GetTicks();
    if (!force && now - statusAt < kStatusMs) return;
    // Frames per second between refreshes, so that the moment of sampling does not count.
    uint64_t frames = host::frameCount();
    // While paused the rate of the running toy stays on show.
    if (!paused && frames > statusFrames && frameCounter > statusCounter && statusCounter != 0)
        fps = static_cast<double>(frames - statusFrames) * static_cast<double>(SDL_GetPerformanceFrequency()) /
              static_cast<double>(frameCounter - statusCounter);
    // Base for the next rate: 25 frames whose last arrivals lie 0.5 s apart give 50.0. The first
    // status after a frame has arrived only sets this base, so the rate stays 0.0 until the one
    // after it.
    statusAt = now;
    statusFrames = frames;
    statusCounter = frameCounter;
    LinkStats link = host::linkStats();
    char strip[96], title[256];
    // The address is tested before the value, because the weak symbol has address null in an
    // application that does not define it.
    const char* mode = &testMode ? (testMode ? "TEST " : "ACCEL ") : "";
    const char* titleMode = &testMode ? (testMode ? " - test mode" : " - accelerometer mode") : "";
    const char* state = paused ? " PAUSE" : "";
    bool phoneOn = options.phone && options.phone->board().stats().connected;
    const char* phoneStrip = options.phone ? (phoneOn ? "PHONE ON " : "PHONE OFF ") : "";
    const char* phoneTitle = options.phone ? (phoneOn ? " - phone connected" : " - phone: scan the code") : "";
    std::snprintf(strip, sizeof strip, "%s%s%.1fFPS %u%% OK %llu BAD %llu%s%s", mode, phoneStrip, fps,
                  Pokitto::Core::cpuLoad(), static_cast<unsigned long long>(link.accepted),
                  static_cast<unsigned long long>(link.rejected), state, gif.isOpen() ? " GIF" : "");
    std::snprintf(title, sizeof title, "%s%s%s - %.1f fps - %u%% of frame time - lines %llu accepted, %llu rejected%s%s",
                  options.program.c_str(), titleMode, phoneTitle, fps, Pokitto::Core::cpuLoad(),
                  static_cast<unsigned long long>(link.accepted), static_cast<unsigned long long>(link.rejected),
                  paused ? " - paused" : "", gif.isOpen() ? " - recording GIF" : "");
    statusText = strip;
    SDL_SetWindowTitle(window, title);
    // Shows the new text at once. render must therefore not call updateStatus, or the two would
    // call each other without end.
    render();
}

// Saves the LCD picture alone, at its own size, without the strip, the tilt dot or the QR code. A
// failure is reported and the run goes on.
void Window::Impl::screenshot() {
    std::string path = timestampName(options.program, ".png"), error;
    if (host::writePng(path, lastRgb, kLcdWidth, kLcdHeight, error)) std::printf("%s: saved %s\n", options.program.c_str(), path.c_str());
    else std::fprintf(stderr, "%s: %s\n", options.program.c_str(), error.c_str());
    std::fflush(stdout);
}

// Starts or ends a recording; close() uses it as well to finish one still open. The redraw at its
// end needs the window.
void Window::Impl::toggleGif() {
    std::string error;
    if (gif.isOpen()) {
        if (gif.close(error)) std::printf("%s: wrote %s (%d frames)\n", options.program.c_str(), gif.path().c_str(), gif.framesWritten());
        else std::fprintf(stderr, "%s: %s\n", options.program.c_str(), error.c_str());
    } else {
        std::string path = timestampName(options.program, ".gif");
        if (gif.open(path, 1, error)) std::printf("%s: recording %s (F3 stops)\n", options.program.c_str(), path.c_str());
        else std::fprintf(stderr, "%s: %s\n", options.program.c_str(), error.c_str());
    }
    std::fflush(stdout);
    updateStatus(true);
}

Window::Window() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr must see the whole type to delete it.
Window::~Window() {
    if (impl_->window) impl_->close();
}

// The hooks are set only after the window has opened, so a failed open leaves the board without
// callbacks into it.
bool Window::open(const WindowOptions& options, std::string& error) {
    impl_->options = options;
    if (!impl_->open(error)) return false;
    Impl* impl = impl_.get();
    host::addFrameSink([impl](const uint8_t* buffer, const uint16_t* palette, uint64_t) { impl->onFrame(buffer, palette); });
    host::setIdleHook([impl] { impl->onIdle(); });
    return true;
}

Window::Exit Window::exit() const { return impl_->exit; }

void Window::close() {
    if (impl_->window) impl_->close();
}

}  // namespace host
