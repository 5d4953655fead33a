// The desktop board. Serial bytes from devices only fill a queue; the receive "interrupt" runs on the
// application's thread at safe points (between frames and while waiting), so application state is
// touched by one thread only. Live bytes and buttons enter only while the loop waits for the next frame,
// the moments at which a script's events of that frame would already be there, so that a recording of
// what entered replays exactly.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "HostBoardState.h"
#include "SerialLine.h"
#include "board.h"

namespace host {

State& state() {
    static State s;
    return s;
}

namespace {

// While waiting for frame `frames`: what arrived live becomes readable, as much as the frame may take
// (SerialLine.h: the rest waits for the frames after, as on the console's line), the live buttons are
// latched.
void admitLive() {
    State& s = state();
    if (s.replay.until) return;
    s.liveLatched = s.liveButtons;
    std::vector<uint8_t> arrived;
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        if (s.live.empty()) return;
        size_t before = s.rx.bytes().size();
        size_t n = s.rx.admit(s.frames, s.live);
        if (n == 0) return;
        arrived.assign(s.rx.bytes().begin() + static_cast<std::ptrdiff_t>(before), s.rx.bytes().end());
    }
    if (s.observer.serial) s.observer.serial(s.frames, arrived.data(), arrived.size());
}

void dispatchReceive() { state().receive.dispatch(board::uartReadable); }

}  // namespace

void queueBytes(uint64_t f, const std::string& bytes, bool observe) {
    State& s = state();
    if (bytes.empty()) return;
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        s.rx.enter(f, bytes.begin(), bytes.end());
    }
    if (observe && s.observer.serial) s.observer.serial(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Frame f's script events take effect after frame f-1's refresh: its buttons hold from then on, its
// serial bytes join the queue. A replay gives the frames their recorded inputs instead.
void enterFrame(uint64_t f) {
    State& s = state();
    if (s.replay.until) {
        if (f >= s.replay.until) {
            Replay done = s.replay;
            s.replay = {};
            s.holdClock = !s.config.virtualClock;
            if (done.dropScript) s.cursor = replay::ScriptCursor();
            if (!done.goLive) return;
            if (done.inputs) {
                // What the frame had when it was first played, then the script's position caught up.
                queueBytes(f, done.inputs->serialOf(f), done.observe);
                s.cursor.enter(f, [](const std::string&) {});
                return;
            }
        } else if (s.replay.inputs) {
            queueBytes(f, s.replay.inputs->serialOf(f), s.replay.observe);
            return;
        }
    }
    std::string frameBytes;
    s.cursor.enter(f, [&](const std::string& bytes) {
        {
            std::lock_guard<std::mutex> lock(s.rxMutex);
            s.rx.enter(f, bytes.begin(), bytes.end());
        }
        if (s.observer.serial) s.observer.serial(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (f > s.warnedThrough) frameBytes += bytes;
    });
    // A script frame the console may receive otherwise is named, once (not again when gone back to).
    if (f > s.warnedThrough) {
        s.warnedThrough = f;
        if (auto late = replay::lateInScript(f, frameBytes); late && s.config.warn)
            s.config.warn(replay::lateMessage(*late, false));
    }
}

uint32_t runMs() {
    State& s = state();
    if (s.config.virtualClock || s.replay.until || s.holdClock) return s.virtualMs;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.start).count());
}

}  // namespace host

namespace board {

using host::state;

void init() { state().start = host::Clock::now(); }

// The toy's clock is the frames' own in every run, live or headless: frame f starts at 17 f ms, the
// clock stands while a frame runs and goes by a millisecond an idle() while the toy waits for anything
// but a frame. So a toy that shows the time replays headless to the window's frames, and going back
// shows what was shown. The wall's clock only paces a live run (host::runMs()).
uint32_t millis() { return state().virtualMs; }

void idle() {
    auto& s = state();
    if (s.replay.until) {
        // Due at once: the frames' own time goes by, none of the wall's.
        if (s.frameWaitPending) s.virtualMs = s.frameStartMs + host::kFramePeriodMs;
        else ++s.virtualMs;
        s.frameWaitPending = false;
        host::dispatchReceive();
        return;
    }
    s.holdClock = false;  // the loop waits: the wall's clock is back
    if (s.idleHook) s.idleHook();
    if (s.restored || s.replay.until) {
        // Put back at a frame's start, or a replay begins: the loop goes on from here at once.
        s.restored = false;
        return;
    }
    if (s.config.virtualClock) {
        ++s.virtualMs;
    } else {
        // Sleep to the frame that is due, or (waiting for a byte) to the next millisecond, or until a
        // byte arrives.
        uint32_t wait = host::msUntilFrameDue();
        if (wait == 0 && s.frameWaitPending) {
            // Due now: the loop starts the frame without sleeping, on the frames' clock 17 ms on.
            s.frameWaitPending = false;
            s.virtualMs = s.frameStartMs + host::kFramePeriodMs;
        } else {
            if (wait == 0) wait = 1, ++s.virtualMs;  // waiting for a byte: a millisecond, as headless
            // A deadline already passed is not waited for: even that would be a trip through the scheduler.
            auto now = host::Clock::now();
            auto next = s.start + std::chrono::milliseconds(host::runMs() + wait);
            // Woken by bytes that arrive meanwhile, not by those already waiting beyond the frame's budget.
            std::unique_lock<std::mutex> lock(s.rxMutex);
            const size_t waiting = s.live.size();
            if (next > now) s.rxArrived.wait_until(lock, next, [&] { return s.live.size() > waiting || s.stopped; });
        }
    }
    host::admitLive();
    host::dispatchReceive();
}

void safePoint() {
    if (state().frameStartHook) state().frameStartHook(state().frames);
    // Called as a frame starts: the loop waits from that moment for the next.
    state().frameStartMs = millis();
    state().frameStartRunMs = host::runMs();
    state().frameWaitPending = true;
    host::dispatchReceive();
}

uint8_t buttonPins() {
    auto& s = state();
    if (s.replay.until && s.replay.inputs) return s.replay.inputs->pinsOf(s.frames);
    return s.cursor.buttons() | s.liveLatched;
}

void lcdRefresh(const uint8_t* buffer, const uint16_t* palette) {
    auto& s = state();
    if (s.observer.buttons && (!s.replay.until || s.replay.observe)) s.observer.buttons(s.frames, buttonPins());
    for (auto& sink : s.sinks) sink(buffer, palette, s.frames);
    ++s.frames;
    host::enterFrame(s.frames);
}

bool running() {
    auto& s = state();
    return !s.stopped && (s.config.frames == 0 || s.frames < s.config.frames);
}

void uartInit() {}
void uartSetBaud(int) {}

bool uartReadable() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.rxMutex);
    return s.rx.readable();
}

uint8_t uartGetc() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.rxMutex);
    return s.rx.getc();
}

void uartOnReceive(void (*handler)()) { state().receive.attach(handler); }

void irqLock() { state().receive.lock(); }
void irqUnlock() { state().receive.unlock(); }

uint32_t seed() {
    auto& s = state();
    return s.config.seedGiven ? s.config.seed : static_cast<uint32_t>(std::time(nullptr));
}

void rngSeed(uint32_t seedValue) {
    auto& s = state();
    if (s.config.rng == host::Rng::Console) {
        s.newlib.seed(seedValue);
        return;
    }
#if defined(__GLIBC__)
    s.hostRng = {};
    initstate_r(seedValue, s.hostRngState, sizeof s.hostRngState, &s.hostRng);
    s.hostRngSeeded = true;
#else
    s.newlib.seed(seedValue);  // no C library state to take: the console's generator stands in
#endif
}

int rngNext() {
    auto& s = state();
    if (s.config.rng == host::Rng::Console) return s.newlib.draw();
#if defined(__GLIBC__)
    if (!s.hostRngSeeded) rngSeed(1);
    int32_t r = 0;
    random_r(&s.hostRng, &r);
    return r;
#else
    return s.newlib.draw();
#endif
}

}  // namespace board
