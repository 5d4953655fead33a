// The desktop board. Serial bytes from devices only fill a queue; the receive "interrupt" runs on the
// application's thread at safe points (between frames and while waiting), so application state is
// touched by one thread only. Live bytes and buttons enter only while the loop waits for the next frame,
// the moments at which a script's events of that frame would already be there, so that a recording of
// what entered replays exactly.
#include "HostBoard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "AccelLink.h"
#include "DeferredReceive.h"
#include "Hardware.h"
#include "NewlibMaths.h"
#include "board.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// The virtual clock's frames: the first whole millisecond past the SDK's frame time.
constexpr uint32_t kFramePeriodMs = POK_FRAME_PERIOD_MS;

struct State {
    Config config;
    std::vector<FrameSink> sinks;
    std::function<void()> idleHook;
    uint64_t frames = 0;
    uint32_t virtualMs = 0;
    Clock::time_point start = Clock::now();
    replay::ScriptCursor cursor;
    uint8_t liveLatched = 0;  // the live buttons as the current frame sees them
    std::atomic<uint8_t> liveButtons{0};
    std::atomic<bool> stopped{false};
    replay::DeferredReceive receive;
    replay::NewlibRand newlib;
#if defined(__GLIBC__)
    // The C library's generator on a state of the board's own, so that a checkpoint can take it: the
    // same recurrence and size (128 bytes) as the one srand() and rand() share.
    random_data hostRng{};
    char hostRngState[128] = {};
    bool hostRngSeeded = false;  // drawing before any seed draws as after srand(1), as rand() does
#endif
    std::function<void(uint64_t)> frameStartHook;
    Replay replay;         // replay.until 0: none runs
    bool restored = false; // the idle hook put the board back: idle() returns at once
    // A replay has just ended: the frames' clock stands until the loop next waits, so that no frame
    // starts before the idle hook has had its say (a replay's frames run ahead of the wall's clock).
    bool holdClock = false;

    std::mutex rxMutex;
    std::condition_variable rxArrived;
    std::deque<uint8_t> rx;
    std::deque<uint8_t> live;  // arrived, not yet readable
    bool dropping = false;     // the queue was full: the rest of this line goes
    uint64_t droppedLines = 0;
    bool frameWaitPending = false;  // a frame started; the loop will wait for the next
    uint32_t frameStartMs = 0;
    InputObserver observer;

    accel::LineMonitor link;  // the stream as read, for the statistics
};

State& state() {
    static State s;
    return s;
}

// While waiting for frame `frames`: what arrived live becomes readable, the live buttons are latched.
void admitLive() {
    State& s = state();
    if (s.replay.until) return;
    s.liveLatched = s.liveButtons;
    std::vector<uint8_t> arrived;
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        if (s.live.empty()) return;
        arrived.assign(s.live.begin(), s.live.end());
        s.live.clear();
        s.rx.insert(s.rx.end(), arrived.begin(), arrived.end());
    }
    if (s.observer.serial) s.observer.serial(s.frames, arrived.data(), arrived.size());
}

void queueBytes(uint64_t f, const std::string& bytes, bool observe) {
    State& s = state();
    if (bytes.empty()) return;
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        s.rx.insert(s.rx.end(), bytes.begin(), bytes.end());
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
    s.cursor.enter(f, [&](const std::string& bytes) {
        {
            std::lock_guard<std::mutex> lock(s.rxMutex);
            s.rx.insert(s.rx.end(), bytes.begin(), bytes.end());
        }
        if (s.observer.serial) s.observer.serial(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    });
}

void dispatchReceive() { state().receive.dispatch(board::uartReadable); }

}  // namespace

void configure(const Config& config) {
    State& s = state();
    s.replay = {};
    s.restored = false;
    s.frameStartHook = nullptr;
    s.config = config;
    replay::setConsoleMaths(config.rng == Rng::Console);
    s.cursor = s.config.scriptEvents ? replay::ScriptCursor(s.config.scriptEvents) : replay::ScriptCursor(&s.config.script);
    s.sinks.clear();
    s.idleHook = nullptr;
    s.frames = 0;
    s.virtualMs = 0;
    s.start = Clock::now();
    s.liveButtons = 0;
    s.liveLatched = 0;
    s.stopped = false;
    s.observer = {};
    s.link = {};
    s.receive = {};
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        s.rx.clear();
        s.live.clear();
        s.dropping = false;
        s.droppedLines = 0;
    }
    s.frameWaitPending = false;
    enterFrame(0);
}

void addFrameSink(FrameSink sink) { state().sinks.push_back(std::move(sink)); }
void setIdleHook(std::function<void()> hook) { state().idleHook = std::move(hook); }
uint64_t frameCount() { return state().frames; }
uint32_t frameMs(uint64_t frame) { return static_cast<uint32_t>(frame * kFramePeriodMs); }

void pushSerial(const uint8_t* bytes, size_t n) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        for (size_t i = 0; i < n; ++i) {
            if (!s.dropping && s.live.size() >= kLiveQueueLimit) {
                // Far above what a board sends in a frame: the loop has stalled (pause, debugger). The
                // line being received goes whole, its start already queued included.
                while (!s.live.empty() && s.live.back() != '\n') s.live.pop_back();
                s.dropping = true;
            }
            if (s.dropping) {
                if (bytes[i] == '\n') {
                    s.dropping = false;
                    ++s.droppedLines;
                }
                continue;
            }
            s.live.push_back(bytes[i]);
        }
    }
    s.rxArrived.notify_one();
}

void setLiveButtons(uint8_t mask) { state().liveButtons = mask; }

void countDroppedLines(uint64_t lines) {
    std::lock_guard<std::mutex> lock(state().rxMutex);
    state().droppedLines += lines;
}

uint64_t droppedLines() {
    std::lock_guard<std::mutex> lock(state().rxMutex);
    return state().droppedLines;
}

uint32_t msUntilFrameDue() {
    State& s = state();
    if (!s.frameWaitPending) return 0;
    uint32_t since = board::millis() - s.frameStartMs;
    return since >= kFramePeriodMs ? 0 : kFramePeriodMs - since;
}

void setInputObserver(InputObserver observer) {
    State& s = state();
    s.observer = std::move(observer);
    // configure() has already queued frame 0's script bytes; nothing has been read before frame 0.
    if (s.frames == 0 && s.observer.serial) {
        std::vector<uint8_t> queued;
        {
            std::lock_guard<std::mutex> lock(s.rxMutex);
            queued.assign(s.rx.begin(), s.rx.end());
        }
        if (!queued.empty()) s.observer.serial(0, queued.data(), queued.size());
    }
}

LinkStats linkStats() {
    const accel::LineMonitor& m = state().link;
    return LinkStats{m.accepted, m.rejected, m.haveReading, m.last.x, m.last.y, m.last.z};
}

BoardMark markBoard() {
    State& s = state();
    BoardMark m;
    m.frames = s.frames;
    m.clockMs = board::millis();
    m.cursor = s.cursor;
    m.liveLatched = s.liveLatched;
    m.receive = s.receive;
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        m.rx.assign(s.rx.begin(), s.rx.end());
    }
    m.frameWaitPending = s.frameWaitPending;
    m.frameStartMs = s.frameStartMs;
    m.link = s.link;
    m.generator.resize(sizeof s.newlib);
    std::memcpy(m.generator.data(), &s.newlib, sizeof s.newlib);
#if defined(__GLIBC__)
    // The state's pointers point into the board's own buffer, which stays where it is.
    size_t at = m.generator.size();
    m.generator.resize(at + sizeof s.hostRng + sizeof s.hostRngState);
    std::memcpy(m.generator.data() + at, &s.hostRng, sizeof s.hostRng);
    std::memcpy(m.generator.data() + at + sizeof s.hostRng, s.hostRngState, sizeof s.hostRngState);
#endif
    return m;
}

void setFrameStartHook(std::function<void(uint64_t)> hook) { state().frameStartHook = std::move(hook); }

void restoreBoard(const BoardMark& m) {
    State& s = state();
    s.frames = m.frames;
    s.virtualMs = m.clockMs;
    s.cursor = m.cursor;
    s.liveLatched = m.liveLatched;
    s.receive = m.receive;
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        s.rx.assign(m.rx.begin(), m.rx.end());
    }
    s.frameWaitPending = m.frameWaitPending;
    s.frameStartMs = m.frameStartMs;
    s.link = m.link;
    std::memcpy(&s.newlib, m.generator.data(), sizeof s.newlib);
#if defined(__GLIBC__)
    std::memcpy(&s.hostRng, m.generator.data() + sizeof s.newlib, sizeof s.hostRng);
    std::memcpy(s.hostRngState, m.generator.data() + sizeof s.newlib + sizeof s.hostRng, sizeof s.hostRngState);
#endif
    s.replay = {};
    s.restored = true;
}

void replayUntil(const Replay& replay) {
    State& s = state();
    if (replay.until <= s.frames) return;
    if (!s.config.virtualClock) s.virtualMs = board::millis();  // the frames' clock goes on from here
    s.replay = replay;
    if (replay.enterNow && replay.inputs) queueBytes(s.frames, replay.inputs->serialOf(s.frames), replay.observe);
}

uint64_t replayTarget() { return state().replay.until; }

void dropScript() { state().cursor = replay::ScriptCursor(); }

void stop() {
    state().stopped = true;
    state().rxArrived.notify_one();
}

void stopFromSignal() { state().stopped = true; }

}  // namespace host

namespace board {

using host::state;

void init() { state().start = host::Clock::now(); }

uint32_t millis() {
    auto& s = state();
    if (s.config.virtualClock || s.replay.until || s.holdClock) return s.virtualMs;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(host::Clock::now() - s.start).count());
}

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
            s.frameWaitPending = false;  // due now: the loop starts the frame without sleeping
        } else {
            if (wait == 0) wait = 1;
            // A deadline already passed is not waited for: even that would be a trip through the scheduler.
            auto now = host::Clock::now();
            auto next = s.start + std::chrono::milliseconds(millis() + wait);
            std::unique_lock<std::mutex> lock(s.rxMutex);
            if (next > now) s.rxArrived.wait_until(lock, next, [&] { return !s.live.empty() || s.stopped; });
        }
    }
    host::admitLive();
    host::dispatchReceive();
}

void safePoint() {
    if (state().frameStartHook) state().frameStartHook(state().frames);
    // Called as a frame starts: the loop waits from that moment for the next.
    state().frameStartMs = millis();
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
    return !s.rx.empty();
}

uint8_t uartGetc() {
    auto& s = state();
    uint8_t b;
    {
        std::lock_guard<std::mutex> lock(s.rxMutex);
        if (s.rx.empty()) return 0;
        b = s.rx.front();
        s.rx.pop_front();
    }
    s.link.feed(static_cast<char>(b));
    return b;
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
    std::srand(seedValue);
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
    return std::rand();
#endif
}

}  // namespace board
