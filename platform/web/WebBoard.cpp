// The browser board. An application's own loop blocks, so the one wait of a frame, after its refresh,
// hands the thread back to the browser (asyncify unwinds the stack and resumes it later); the SDK's
// frame loop is run by the page a frame a call instead (WebFrameLoop.cpp), and the refresh ends the
// call. Input from the page only fills a queue and a button mask, and the receive "interrupt" runs on
// the application's own stack at safe points, as on the desktop board.
//
// The clock is virtual: idle() advances it by 1 ms without waiting, so a frame takes 17 ms of it, and
// after every refresh the page's tick is awaited: at once when another step is due in this display
// refresh, else at the refresh when the page's own 17 ms clock says so. Between ticks the page does
// nothing, and what a frame sees does not depend on the display's rate. Replay takes its
// buttons and serial bytes from a script of the desktop player's format, applied at the same points,
// so with the same seed both boards draw the same frames. A live run can be recorded as such a script,
// the input by the frame that saw it, for the desktop player and the console rig to replay.
#include <emscripten.h>
#include <emscripten/stack.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "AccelLink.h"
#include "DeferredReceive.h"
#include "Hardware.h"
#include "LcdPicture.h"
#include "NewlibMaths.h"
#include "NewlibRand.h"
#include "RxQueue.h"
#include "Script.h"
#include "board.h"

namespace {

constexpr size_t kRxCapacity = 4096;  // bytes beyond this are lost, as a full receive FIFO loses them
constexpr size_t kSessionLimit = 16u << 20;  // a recording stops here: about 100 minutes of tilt lines

// What a live run gave the toy, as the desktop's session files hold it: every button change and every
// serial byte against the frame that saw it, one script line per board line.
struct SessionText {
    bool on = false;
    bool full = false;  // reached kSessionLimit: ends before endFrame
    uint64_t endFrame = 0;
    std::string program;
    std::string events;
    std::string partial;  // serial bytes of partialFrame after its last line feed
    uint64_t partialFrame = 0;
    uint8_t pins = 0;
    uint64_t lastFrame = 0;  // the frame of the last line, and where its lines begin
    size_t frameStart = 0;
    std::string text;  // the finished file

    void add(uint64_t frame, const std::string& line) {
        if (events.size() + line.size() > kSessionLimit) {
            full = true, on = false, endFrame = frame;
            return;
        }
        if (frame != lastFrame) frameStart = events.size(), lastFrame = frame;
        events += line;
    }
    void flushSerial() {
        if (partial.empty()) return;
        add(partialFrame, replay::serialLine(partialFrame, partial));
        partial.clear();
    }
    void serial(uint64_t frame, const uint8_t* bytes, size_t n) {
        if (!on) return;
        if (frame != partialFrame) flushSerial();
        partialFrame = frame;
        for (size_t i = 0; i < n; ++i) {
            partial += static_cast<char>(bytes[i]);
            if (bytes[i] == '\n') flushSerial();
        }
    }
    void buttons(uint64_t frame, uint8_t now) {
        if (!on || now == pins) return;
        flushSerial();
        for (uint8_t b = 0; b < replay::kButtons; ++b) {
            uint8_t bit = static_cast<uint8_t>(1u << b);
            if ((now ^ pins) & bit) add(frame, replay::buttonLine(frame, (now & bit) != 0, b));
        }
        pins = now;
    }
};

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
    // Readable bytes and the lines read (the page's "lines accepted/rejected"); the page's bytes wait in
    // `live` for a frame with room for them (SerialLine.h), as on the desktop.
    replay::RxQueue rx;
    std::deque<uint8_t> live;
    replay::DeferredReceive receive;

    replay::NewlibRand rng;
    SessionText session;
    uint32_t rgba[replay::kLcdWidth * replay::kLcdHeight] = {};  // the LCD picture, RGBA bytes
    // What rgba shows: its buffer and palette, and the palette's RGBA words.
    bool pictureValid = false;
    uint8_t bufferShown[POK_SCREEN_W * POK_SCREEN_H] = {};
    uint16_t paletteShown[256] = {};
    uint32_t rgbaOf[256] = {};
    uint8_t serialIn[256] = {};

    // Going back in time (the page's timeline): while seeking, frames run without their picture.
    bool seeking = false;
    uint8_t lastPins = 0;  // the buttons the latest frame saw

    // The page runs the SDK's frame loop a frame at a time (WebFrameLoop.cpp): a refresh ends the call
    // instead of waiting for the tick.
    bool ownsFrames = false;
    bool frameEnded = false;
};

State& state() {
    static State s;
    return s;
}

// ---- the serial line (SerialLine.h): the page's bytes wait, a frame takes what its budget allows

// The page's bytes wait for a frame with room; beyond kRxCapacity waiting they are lost.
size_t pushLive(const uint8_t* bytes, size_t n) {
    State& s = state();
    size_t i = 0;
    for (; i < n && s.live.size() < kRxCapacity; ++i) s.live.push_back(bytes[i]);
    return i;
}

// Frame s.frames, the next to run, takes what it may of the waiting bytes; the session records them
// against it, as the desktop's does.
void admitLive() {
    State& s = state();
    if (s.live.empty()) return;
    size_t before = s.rx.bytes().size();
    if (s.rx.admit(s.frames, s.live) == 0) return;
    std::string taken(s.rx.bytes().begin() + static_cast<std::ptrdiff_t>(before), s.rx.bytes().end());
    s.session.serial(s.frames, reinterpret_cast<const uint8_t*>(taken.data()), taken.size());
}

// Frame f's script bytes join the queue after frame f-1's refresh; its buttons hold from then on. Then
// what waits beyond the last frame's budget.
void enterFrame(uint64_t f) {
    state().cursor.enter(f, [f](const std::string& bytes) { state().rx.enter(f, bytes.begin(), bytes.end()); });
    admitLive();
}

void dispatchReceive() { state().receive.dispatch(board::uartReadable); }

// The page's tick: the next animation frame unless the page gives its own. The page calls wakeUp when
// the next step is due; called at once (another step in this refresh), the stack is not unwound at all,
// and no promise is made either way.
EM_JS(void, jsTick, (), {
    Asyncify.handleSleep(wakeUp => {
        if (Module.pokittoTick) Module.pokittoTick(wakeUp);
        else requestAnimationFrame(() => wakeUp());
    });
});

EM_JS(void, jsPresent, (const uint8_t* rgba, const uint8_t* buffer, double frame), {
    if (Module.pokittoFrame) Module.pokittoFrame(rgba, buffer, frame);
});

void drawPicture(const uint8_t* buffer, const uint16_t* palette);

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
    // As the desktop's and the rig's replays: a session whose end is unknown is not played on past it.
    if (!frames) {
        s.scriptError = "script: no frames= in its header and no frames= in the address, so where it ends is unknown";
        s.script = replay::Script{};
        return 0;
    }
    if (seed) s.seed = *seed, s.seedGiven = true;
    if (frames) s.frameLimit = static_cast<uint32_t>(*frames);  // a header's frames fit 32 bits
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_scriptError() { return state().scriptError.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_scriptProgram() { return state().script.program.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_scriptRng() { return state().script.rng.c_str(); }

EMSCRIPTEN_KEEPALIVE uint8_t* web_serialBuffer() { return state().serialIn; }
EMSCRIPTEN_KEEPALIVE int web_pushSerial(int n) {
    State& s = state();
    if (n <= 0) return 0;
    // What the waiting queue took: the timeline keeps exactly that and gives it again when the frame is
    // played again, and the restored queue then admits what it admitted the first time.
    size_t taken = pushLive(s.serialIn, static_cast<size_t>(n < 256 ? n : 256));
    admitLive();
    return static_cast<int>(taken);
}

// Records the run from its first frame on: called before main, with the toy's name for the header.
EMSCRIPTEN_KEEPALIVE char* web_sessionProgram(int n) {
    SessionText& t = state().session;
    t = SessionText{};
    t.program.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
    return t.program.data();
}
EMSCRIPTEN_KEEPALIVE void web_sessionStart() { state().session.on = true; }

// Ends the recording after the frames shown so far and gives the file (its length from
// web_sessionLength). The input that came while waiting for a frame that has not run is left out. The
// page draws numbers with newlib's generator, the console's: the header says so.
EMSCRIPTEN_KEEPALIVE const char* web_sessionFinish() {
    State& s = state();
    SessionText& t = s.session;
    t.on = false;
    t.flushSerial();
    uint64_t frames = t.full ? t.endFrame : s.frames;
    if (!t.events.empty() && t.lastFrame >= frames) t.events.resize(t.frameStart);
    t.text = replay::headerLine(t.program, s.seedUsed, frames, true) + "# a recorded session: ./run.sh " +
             t.program + " --headless --script THIS_FILE replays it\n" + t.events;
    t.events.clear();
    return t.text.c_str();
}
EMSCRIPTEN_KEEPALIVE uint32_t web_sessionLength() { return static_cast<uint32_t>(state().session.text.size()); }
EMSCRIPTEN_KEEPALIVE int web_sessionFull() { return state().session.full ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE void web_setButtons(int mask) {
    State& s = state();
    uint8_t now = static_cast<uint8_t>(mask & ((1 << NUM_BUTTONS) - 1));
    s.pressedSinceFrame = static_cast<uint8_t>(s.pressedSinceFrame | (now & ~s.liveButtons));
    s.liveButtons = now;
}
EMSCRIPTEN_KEEPALIVE void web_stop() { state().stopped = true; }

EMSCRIPTEN_KEEPALIVE uint32_t web_linesAccepted() { return static_cast<uint32_t>(state().rx.link().accepted); }
EMSCRIPTEN_KEEPALIVE uint32_t web_linesRejected() { return static_cast<uint32_t>(state().rx.link().rejected); }
EMSCRIPTEN_KEEPALIVE double web_frameCount() { return static_cast<double>(state().frames); }
EMSCRIPTEN_KEEPALIVE uint32_t web_seed() { return state().seedUsed; }
EMSCRIPTEN_KEEPALIVE uint32_t web_frameLimit() { return state().frameLimit; }

}  // extern "C"

namespace board {

void init() {
    State& s = state();
    replay::setConsoleMaths(true);  // the page is the console: its generator and its maths
    s.virtualMs = 0;
    s.frames = 0;
    s.pictureValid = false;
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
    s.lastPins = buttonPins();
    s.session.buttons(s.frames, s.lastPins);
    if (s.seeking) s.pictureValid = false;
    else drawPicture(buffer, palette);
    ++s.frames;
    enterFrame(s.frames);
    // The frame has seen its taps; presses during the wait belong to the next one.
    s.pressedSinceFrame = 0;
    if (s.ownsFrames) s.frameEnded = true;  // the page's frame loop returns to the page now
    else jsTick();
}

}  // namespace board

namespace {

void drawPicture(const uint8_t* buffer, const uint16_t* palette) {
    State& s = state();
    // The LCD's colour (replay::lcdColour) once per palette entry, as the RGBA bytes of one little-endian
    // word, then each buffer pixel as a 2x2 block of them: replay::lcdRgba's picture, a word a pixel.
    // Only what changed is made again: the words when the palette changes, the picture's rows when
    // their buffer row does (most of a bed at rest stays as it was).
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA words are written little-endian");
    bool all = !s.pictureValid || std::memcmp(palette, s.paletteShown, sizeof s.paletteShown) != 0;
    if (all) {
        std::memcpy(s.paletteShown, palette, sizeof s.paletteShown);
        for (size_t i = 0; i < 256; ++i) {
            replay::Rgb c = replay::lcdColour(palette[i]);
            s.rgbaOf[i] = uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | 0xffu << 24;
        }
        replay::widen2x2(buffer, s.rgbaOf, s.rgba, replay::kLcdWidth);
        std::memcpy(s.bufferShown, buffer, sizeof s.bufferShown);
        s.pictureValid = true;
    } else {
        for (size_t y = 0; y < POK_SCREEN_H; ++y) {
            const uint8_t* row = buffer + y * POK_SCREEN_W;
            uint8_t* shown = s.bufferShown + y * POK_SCREEN_W;
            if (std::memcmp(row, shown, POK_SCREEN_W) == 0) continue;
            std::memcpy(shown, row, POK_SCREEN_W);
            replay::widen2x2(buffer, s.rgbaOf, s.rgba, replay::kLcdWidth, y, 1);
        }
    }
    jsPresent(reinterpret_cast<const uint8_t*>(s.rgba), buffer, static_cast<double>(s.frames));
}

}  // namespace

namespace board {

bool running() {
    State& s = state();
    return !s.stopped && (s.frameLimit == 0 || s.frames < s.frameLimit);
}

void uartInit() {}
void uartSetBaud(int) {}

bool uartReadable() { return state().rx.readable(); }
uint8_t uartGetc() { return state().rx.getc(); }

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

// ---- the page's timeline ----
// A checkpoint is the module's memory while the toy waits for its tick: the static data, the stack in
// use and the heap, all in the one linear memory. Asyncify's record of the suspended stack is a heap
// block too; only its address lives in the JS runtime, which the page saves beside the bytes. The
// RGBA picture is left out (web_redraw makes it again from the buffer it showed, which is kept).
namespace {

// The runtime's pointer to the suspended stack's record: read, or set after memory is put back.
EM_JS(void, jsExposeAsyncify, (), {
    Module.pokittoAsyncData = function(p) {
        if (typeof Asyncify === 'undefined') return 0;  // a toy whose frame loop the page runs
        if (p !== undefined) Asyncify.currData = p;
        return Asyncify.currData;
    };
});

}  // namespace

extern "C" {
extern unsigned char __data_end;
extern unsigned char __heap_base;

// [static start, static end, stack in use, stack top, heap start, heap end, picture, picture end]:
// what a checkpoint copies, and the derived part it leaves out.
EMSCRIPTEN_KEEPALIVE const uint32_t* web_memoryMap() {
    static uint32_t map[8];
    State& s = state();
    jsExposeAsyncify();
    auto at = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    map[0] = 1024;  // the link's global base: nothing of the program lies below it
    map[1] = at(&__data_end);
    map[2] = static_cast<uint32_t>(emscripten_stack_get_current());
    map[3] = static_cast<uint32_t>(emscripten_stack_get_base());
    map[4] = at(&__heap_base);
    map[5] = at(sbrk(0));
    map[6] = at(s.rgba);
    map[7] = at(s.rgba + sizeof s.rgba / sizeof s.rgba[0]);
    return map;
}

// After memory was put back: the picture (left out of it) is of another frame, and a recording that
// had ended since the checkpoint stays ended (recording == 0).
EMSCRIPTEN_KEEPALIVE void web_restored(int recording) {
    State& s = state();
    s.pictureValid = false;
    if (!recording && s.session.on) s.session = SessionText{};
}

// Frames run without their picture while the page seeks a frame.
EMSCRIPTEN_KEEPALIVE void web_setSeeking(int on) { state().seeking = on != 0; }

// After memory was put back: the picture of the frame before the one that waits, made again from the
// buffer and palette it showed (the SDK may have cleared its own buffer since the refresh).
EMSCRIPTEN_KEEPALIVE void web_redraw() {
    State& s = state();
    if (s.frames == 0) return;
    static uint8_t buffer[sizeof s.bufferShown];
    static uint16_t palette[256];
    std::memcpy(buffer, s.bufferShown, sizeof buffer);
    std::memcpy(palette, s.paletteShown, sizeof palette);
    s.pictureValid = false;
    uint64_t frames = s.frames;
    s.frames = frames - 1;
    drawPicture(buffer, palette);
    s.frames = frames;
}

// The buttons the next frame sees, as recorded: a frame of the timeline played again.
EMSCRIPTEN_KEEPALIVE void web_replayPins(int mask) {
    State& s = state();
    s.liveButtons = static_cast<uint8_t>(mask);
    s.pressedSinceFrame = 0;
}
EMSCRIPTEN_KEEPALIVE int web_lastPins() { return state().lastPins; }

// For WebFrameLoop.cpp.
void web_boardOwnsFrames() { state().ownsFrames = true; }
int web_takeFrameEnd() {
    State& s = state();
    bool ended = s.frameEnded;
    s.frameEnded = false;
    return ended ? 1 : 0;
}

}  // extern "C"
