// The desktop board's controls: what the host runtime, the window, the timeline and the tests set up
// before the application runs and observe while it runs (HostBoard.h). The seam the SDK calls is
// HostBoard.cpp; the state both share, HostBoardState.h.
#include <cstring>
#include <mutex>
#include <vector>

#include "HostBoardState.h"
#include "NewlibMaths.h"
#include "timeline/ToyMemory.h"
#include "board.h"

namespace host {

void configure(const Config& config) {
    State& s = state();
    s.replay = {};
    s.restored = false;
    s.frameStartHook = nullptr;
    s.config = config;
    replay::setConsoleMaths(config.rng == Rng::Console);
    setToyHeapRoom(config.rng == Rng::Console ? config.heapRoom : 0);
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
    s.receive = {};
    s.warnedThrough = 0;
    // The generator as the C library starts it: a draw before any seed is one after srand(1).
    s.newlib = {};
#if defined(__GLIBC__)
    s.hostRngSeeded = false;
#endif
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
    uint32_t since = runMs() - s.frameStartRunMs;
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
            queued.assign(s.rx.bytes().begin(), s.rx.bytes().end());
        }
        if (!queued.empty()) s.observer.serial(0, queued.data(), queued.size());
    }
}

LinkStats linkStats() {
    std::lock_guard<std::mutex> lock(state().rxMutex);
    const accel::LineMonitor& m = state().rx.link();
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
        m.rx = s.rx;
    }
    m.frameWaitPending = s.frameWaitPending;
    m.frameStartMs = s.frameStartMs;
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
        s.rx = m.rx;
    }
    s.frameWaitPending = m.frameWaitPending;
    s.frameStartMs = m.frameStartMs;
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
