// The desktop board's state, shared by its two halves: the seam the SDK calls (HostBoard.cpp) and the
// controls the player, the window, the timeline and the tests call (HostControl.cpp). Internal to
// platform/host.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DeferredReceive.h"
#include "Hardware.h"
#include "HostBoard.h"
#include "NewlibRand.h"
#include "RxQueue.h"

#if defined(__GLIBC__)
#include <cstdlib>
#endif

namespace host {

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
    uint64_t warnedThrough = 0;  // script frames up to this one have had their warnings

    std::mutex rxMutex;
    std::condition_variable rxArrived;
    replay::RxQueue rx;        // readable: what the toy reads, and its lines
    std::deque<uint8_t> live;  // arrived, not yet readable
    bool dropping = false;     // the queue was full: the rest of this line goes
    uint64_t droppedLines = 0;
    bool frameWaitPending = false;  // a frame started; the loop will wait for the next
    uint32_t frameStartMs = 0;     // on the toy's clock
    uint32_t frameStartRunMs = 0;  // on runMs()
    InputObserver observer;
};

State& state();

// Frame f's script events take effect after frame f-1's refresh: its buttons hold from then on, its
// serial bytes join the queue. A replay gives the frames their recorded inputs instead.
void enterFrame(uint64_t f);
// Frame f's bytes of a replay (or its first frame live): queued, and shown to the observer if asked.
void queueBytes(uint64_t f, const std::string& bytes, bool observe);

}  // namespace host
