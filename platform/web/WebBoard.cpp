// The browser board. The application's loops block, so every wait here hands the thread back to the
// browser (asyncify unwinds the stack and resumes it later); input from the page only fills a queue
// and a button mask, and the receive "interrupt" runs on the application's own stack at safe points,
// as on the desktop board.
//
// Two clocks: live, where idle() sleeps about a millisecond of real time; and replay, a virtual clock
// that idle() advances by 1 ms without waiting, with the page's tick (one animation frame, or a test's
// step) awaited after every refresh. Replay takes its buttons and serial bytes from a script of the
// desktop player's format, applied at the same points, so with the same seed both boards draw the same
// frames.
#include <emscripten.h>

#include <ctime>
#include <deque>
#include <string>

#include "AccelLink.h"
#include "LcdPicture.h"
#include "NewlibRand.h"
#include "Script.h"
#include "board.h"

namespace {

constexpr size_t kRxCapacity = 4096;  // bytes beyond this are lost, as a full receive FIFO loses them

struct State {
    bool replay = false;
    bool seedGiven = false;
    uint32_t seed = 0;
    uint32_t seedUsed = 0;
    uint32_t frameLimit = 0;  // 0: no end
    replay::Script script;
    std::string scriptText;
    std::string scriptError;

    double startMs = 0;
    uint32_t virtualMs = 0;
    uint64_t frames = 0;
    bool stopped = false;
    bool yieldedSinceRefresh = false;

    replay::ScriptCursor cursor;
    uint8_t liveButtons = 0;
    std::deque<uint8_t> rx;
    void (*rxHandler)() = nullptr;
    int lockDepth = 0;
    bool inHandler = false;

    // The page's "lines accepted/rejected": the bytes the application read, gathered and parsed the
    // way its receiver does.
    accel::LineMonitor link;

    replay::NewlibRand rng;
    uint8_t rgba[replay::kLcdWidth * replay::kLcdHeight * 4] = {};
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

void dispatchReceive() {
    State& s = state();
    if (!s.rxHandler || s.lockDepth > 0 || s.inHandler || s.rx.empty()) return;
    s.inHandler = true;
    s.rxHandler();
    s.inHandler = false;
}

// Sleeps about a millisecond. The timer is set from a message task: timers set from timer callbacks
// nest, and browsers stretch nested timers to 4 ms or more.
EM_ASYNC_JS(void, jsSleep, (), {
    await new Promise(resolve => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => setTimeout(resolve, 1);
        channel.port2.postMessage(0);
    });
});

// The page's tick in replay: the next animation frame unless the page gives its own.
EM_ASYNC_JS(void, jsTick, (), {
    if (Module.pokittoTick) await Module.pokittoTick();
    else await new Promise(resolve => requestAnimationFrame(() => resolve()));
});

EM_JS(void, jsPresent, (const uint8_t* rgba, const uint8_t* buffer, double frame), {
    if (Module.pokittoFrame) Module.pokittoFrame(rgba, buffer, frame);
});

void yieldToBrowser() {
    state().yieldedSinceRefresh = true;
    jsSleep();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_configure(int replay, int seedGiven, uint32_t seed, uint32_t frames) {
    State& s = state();
    s.replay = replay != 0;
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
    if (!s.seedGiven && s.script.seed) s.seed = *s.script.seed, s.seedGiven = true;
    if (s.frameLimit == 0 && s.script.frames) s.frameLimit = static_cast<uint32_t>(*s.script.frames);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_scriptError() { return state().scriptError.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_scriptProgram() { return state().script.program.c_str(); }

EMSCRIPTEN_KEEPALIVE uint8_t* web_serialBuffer() { return state().serialIn; }
EMSCRIPTEN_KEEPALIVE void web_pushSerial(int n) {
    if (n > 0) pushBytes(state().serialIn, static_cast<size_t>(n < 256 ? n : 256));
}

EMSCRIPTEN_KEEPALIVE void web_setButtons(int mask) { state().liveButtons = static_cast<uint8_t>(mask & 0x7f); }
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
    s.startMs = emscripten_get_now();
    s.virtualMs = 0;
    s.frames = 0;
    s.cursor = replay::ScriptCursor(&s.script);
    enterFrame(0);
}

uint32_t millis() {
    State& s = state();
    if (s.replay) return s.virtualMs;
    return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now() - s.startMs));
}

void idle() {
    State& s = state();
    if (s.replay) ++s.virtualMs;
    else yieldToBrowser();
    dispatchReceive();
}

void safePoint() { dispatchReceive(); }

uint8_t buttonPins() { return state().cursor.buttons() | state().liveButtons; }

void lcdRefresh(const uint8_t* buffer, const uint16_t* palette) {
    State& s = state();
    replay::lcdRgba(buffer, palette, s.rgba);
    jsPresent(s.rgba, buffer, static_cast<double>(s.frames));
    ++s.frames;
    enterFrame(s.frames);
    if (s.replay) {
        jsTick();
    } else if (!s.yieldedSinceRefresh) {
        // Frames that overrun never wait; the page still gets its turn once per frame.
        yieldToBrowser();
    }
    s.yieldedSinceRefresh = false;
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

void uartOnReceive(void (*handler)()) { state().rxHandler = handler; }

void irqLock() { ++state().lockDepth; }
void irqUnlock() {
    if (state().lockDepth > 0) --state().lockDepth;
}

uint32_t seed() {
    State& s = state();
    s.seedUsed = s.seedGiven ? s.seed : static_cast<uint32_t>(std::time(nullptr));
    return s.seedUsed;
}

void rngSeed(uint32_t seedValue) { state().rng.seed(seedValue); }
int rngNext() { return state().rng.draw(); }

}  // namespace board
