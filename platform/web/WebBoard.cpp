// The browser board. The application's loops block, so the one wait of a frame, after its refresh,
// hands the thread back to the browser (asyncify unwinds the stack and resumes it later); input from
// the page only fills a queue and a button mask, and the receive "interrupt" runs on the application's
// own stack at safe points, as on the desktop board.
//
// The clock is virtual: idle() advances it by 1 ms without waiting, so a frame takes 17 ms of it, and
// after every refresh the page's tick (the display's next frame, or a test's step) is awaited. The
// toy's time is thus locked to the display and the page does nothing between frames. Replay takes its
// buttons and serial bytes from a script of the desktop player's format, applied at the same points,
// so with the same seed both boards draw the same frames.
#include <emscripten.h>

#include <ctime>
#include <deque>
#include <string>

#include "AccelLink.h"
#include "DeferredReceive.h"
#include "Hardware.h"
#include "LcdPicture.h"
#include "NewlibRand.h"
#include "Script.h"
#include "board.h"

namespace {

constexpr size_t kRxCapacity = 4096;  // bytes beyond this are lost, as a full receive FIFO loses them

struct State {
    bool seedGiven = false;
    uint32_t seed = 0;
    uint32_t seedUsed = 0;
    uint32_t frameLimit = 0;  // 0: no end
    replay::Script script;
    std::string scriptText;
    std::string scriptError;

    uint32_t virtualMs = 0;
    uint64_t frames = 0;
    bool stopped = false;

    replay::ScriptCursor cursor;
    uint8_t liveButtons = 0;
    // Buttons pressed while the page waited for the display: held for the next frame even if released
    // before it began, so a tap shorter than a frame is still seen.
    uint8_t pressedSinceFrame = 0;
    std::deque<uint8_t> rx;
    replay::DeferredReceive receive;

    // The page's "lines accepted/rejected": the bytes the application read, gathered and parsed the
    // way its receiver does.
    accel::LineMonitor link;

    replay::NewlibRand rng;
    uint32_t rgba[replay::kLcdWidth * replay::kLcdHeight] = {};  // the LCD picture, RGBA bytes
    uint8_t serialIn[256] = {};
};

State& state() {
    static State s;
    return s;
}

void pushBytes(const uint8_t* bytes, size_t n) {
    State& s = state();
    for (size_t i = 0; i < n && s.rx.size() < kRxCapacity; ++i) s.rx.push_back(bytes[i]);
}

// Frame f's script bytes join the queue after frame f-1's refresh; its buttons hold from then on.
void enterFrame(uint64_t f) {
    state().cursor.enter(f, [](const std::string& bytes) {
        pushBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    });
}

void dispatchReceive() { state().receive.dispatch(board::uartReadable); }

// The page's tick: the next animation frame unless the page gives its own.
EM_ASYNC_JS(void, jsTick, (), {
    if (Module.pokittoTick) await Module.pokittoTick();
    else await new Promise(resolve => requestAnimationFrame(() => resolve()));
});

EM_JS(void, jsPresent, (const uint8_t* rgba, const uint8_t* buffer, double frame), {
    if (Module.pokittoFrame) Module.pokittoFrame(rgba, buffer, frame);
});

}  // namespace

extern "C" {

// Replay and live run alike on the board; the page keeps its own input out of a replay.
EMSCRIPTEN_KEEPALIVE void web_configure(int seedGiven, uint32_t seed, uint32_t frames) {
    State& s = state();
    s.seedGiven = seedGiven != 0;
    s.seed = seed;
    s.frameLimit = frames;
}

// Room for a script of n bytes; the page writes it there and then calls web_loadScript().
EMSCRIPTEN_KEEPALIVE char* web_scriptBuffer(int n) {
    State& s = state();
    s.scriptText.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
    return s.scriptText.data();
}

// Parses the script. A seed or length named in its header applies where the page gave none.
EMSCRIPTEN_KEEPALIVE int web_loadScript() {
    State& s = state();
    s.scriptError.clear();
    if (!replay::parseScript(s.scriptText, "script", s.script, s.scriptError)) {
        s.script = replay::Script{};
        return 0;
    }
    std::optional<uint32_t> seed = s.seedGiven ? std::optional(s.seed) : std::nullopt;
    std::optional<uint64_t> frames = s.frameLimit ? std::optional<uint64_t>(s.frameLimit) : std::nullopt;
    replay::takeFromHeader(s.script, seed, frames);
    if (seed) s.seed = *seed, s.seedGiven = true;
    if (frames) s.frameLimit = static_cast<uint32_t>(*frames);  // a header's frames fit 32 bits
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_scriptError() { return state().scriptError.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_scriptProgram() { return state().script.program.c_str(); }

EMSCRIPTEN_KEEPALIVE uint8_t* web_serialBuffer() { return state().serialIn; }
EMSCRIPTEN_KEEPALIVE void web_pushSerial(int n) {
    if (n > 0) pushBytes(state().serialIn, static_cast<size_t>(n < 256 ? n : 256));
}

EMSCRIPTEN_KEEPALIVE void web_setButtons(int mask) {
    State& s = state();
    uint8_t now = static_cast<uint8_t>(mask & ((1 << NUM_BUTTONS) - 1));
    s.pressedSinceFrame = static_cast<uint8_t>(s.pressedSinceFrame | (now & ~s.liveButtons));
    s.liveButtons = now;
}
EMSCRIPTEN_KEEPALIVE void web_stop() { state().stopped = true; }

EMSCRIPTEN_KEEPALIVE uint32_t web_linesAccepted() { return static_cast<uint32_t>(state().link.accepted); }
EMSCRIPTEN_KEEPALIVE uint32_t web_linesRejected() { return static_cast<uint32_t>(state().link.rejected); }
EMSCRIPTEN_KEEPALIVE double web_frameCount() { return static_cast<double>(state().frames); }
EMSCRIPTEN_KEEPALIVE uint32_t web_seed() { return state().seedUsed; }
EMSCRIPTEN_KEEPALIVE uint32_t web_frameLimit() { return state().frameLimit; }

}  // extern "C"

namespace board {

void init() {
    State& s = state();
    s.virtualMs = 0;
    s.frames = 0;
    s.cursor = replay::ScriptCursor(&s.script);
    enterFrame(0);
}

uint32_t millis() { return state().virtualMs; }

void idle() {
    ++state().virtualMs;
    dispatchReceive();
}

void safePoint() { dispatchReceive(); }

uint8_t buttonPins() {
    const State& s = state();
    return static_cast<uint8_t>(s.cursor.buttons() | s.liveButtons | s.pressedSinceFrame);
}

void lcdRefresh(const uint8_t* buffer, const uint16_t* palette) {
    State& s = state();
    // The LCD's colour (replay::lcdColour) once per palette entry, as the RGBA bytes of one little-endian
    // word, then each buffer pixel as a 2x2 block of them: replay::lcdRgba's picture, a word a pixel.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA words are written little-endian");
    uint32_t rgbaOf[256];
    for (size_t i = 0; i < 256; ++i) {
        replay::Rgb c = replay::lcdColour(palette[i]);
        rgbaOf[i] = uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | 0xffu << 24;
    }
    replay::widen2x2(buffer, rgbaOf, s.rgba, replay::kLcdWidth);
    jsPresent(reinterpret_cast<const uint8_t*>(s.rgba), buffer, static_cast<double>(s.frames));
    ++s.frames;
    enterFrame(s.frames);
    // The frame has seen its taps; presses during the wait belong to the next one.
    s.pressedSinceFrame = 0;
    jsTick();
}

bool running() {
    State& s = state();
    return !s.stopped && (s.frameLimit == 0 || s.frames < s.frameLimit);
}

void uartInit() {}
void uartSetBaud(int) {}

bool uartReadable() { return !state().rx.empty(); }

uint8_t uartGetc() {
    State& s = state();
    if (s.rx.empty()) return 0;
    uint8_t b = s.rx.front();
    s.rx.pop_front();
    s.link.feed(static_cast<char>(b));
    return b;
}

void uartOnReceive(void (*handler)()) { state().receive.attach(handler); }

void irqLock() { state().receive.lock(); }
void irqUnlock() { state().receive.unlock(); }

uint32_t seed() {
    State& s = state();
    s.seedUsed = s.seedGiven ? s.seed : static_cast<uint32_t>(std::time(nullptr));
    return s.seedUsed;
}

void rngSeed(uint32_t seedValue) { state().rng.seed(seedValue); }
int rngNext() { return state().rng.draw(); }

}  // namespace board
