// Control of the desktop board: what the host runtime, the desktop front end and the tests set up before
// the application runs, and what they observe while it runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AccelLink.h"
#include "DeferredReceive.h"
#include "NewlibRand.h"
#include "RxQueue.h"
#include "Script.h"

namespace host {

enum class Rng { Host, Console };

struct Config {
    bool virtualClock = true;  // headless: no wall's clock paces the run (the toy's clock is virtual always)
    bool seedGiven = false;
    uint32_t seed = 0;
    uint64_t frames = 0;       // stop after this many refreshes; 0 runs until stop()
    Rng rng = Rng::Host;
    // Console mode: the heap room of the toy's console image (its size report's "heap room"), which the
    // toy's allocations are held to as the console holds them; 0 for no limit. Ignored in host mode.
    uint32_t heapRoom = 0;
    // Told of each script frame that the console may receive otherwise (SerialLine.h), as it is entered.
    std::function<void(const std::string&)> warn;
    replay::Script script;     // button and serial events by frame
    replay::ScriptCursor::Pull scriptEvents;  // or, when set, the events pulled from a stream
};

// Resets the board to `config`: clock, frame count, serial queue, buttons and sinks.
void configure(const Config& config);

// Called with every refreshed frame (the buffer before it is cleared) and its index, 0 first.
using FrameSink = std::function<void(const uint8_t* buffer, const uint16_t* palette, uint64_t frame)>;
void addFrameSink(FrameSink sink);

// Called from every idle(): a front end pumps its events here.
void setIdleHook(std::function<void()> hook);

uint64_t frameCount();  // refreshes so far

// Where frame `frame` starts on a headless run's clock: the frames' own time, which pauses, single steps
// and a slow machine leave alone.
uint32_t frameMs(uint64_t frame);

// Live input, callable from any thread. Both are taken into the frame only while the application waits
// for the next frame (in idle()), never while a frame runs: so a frame sees exactly what a script line
// of its number would give, and a recorded session replays headless frame for frame; and a frame takes
// no more bytes than the console's line carries before the toy reads (replay/SerialLine.h: the rest
// waits for the frames after), so the session replays alike in the console rig too. Bytes wait in a
// bounded queue; what overflows it is dropped a whole line at a time (the partial line already queued
// with it), so the lines that do arrive are lines the sender sent; droppedLines() counts them. Buttons
// are held as given.
void pushSerial(const uint8_t* bytes, size_t n);
void setLiveButtons(uint8_t mask);
uint64_t droppedLines();
// Lines a source dropped before they reached the queue (a serial device's beyond the line's rate).
void countDroppedLines(uint64_t lines);
constexpr size_t kLiveQueueLimit = 64 * 1024;

// The run's clock, which live sources pace themselves by: the wall's in a live run (the window, a
// serial device), the frames' own headless and while a replay runs. The toy's clock, board::millis(),
// is the frames' own in every run.
uint32_t runMs();

// Milliseconds (on runMs()) until the frame the application waits for is due, or 0 when it
// waits for none (the frame is due, or it waits for a serial byte). A front end's idle hook may sleep
// this long; the board sleeps to that moment itself otherwise, waking for live bytes and stop().
uint32_t msUntilFrameDue();

// What the application is given, as a script would give it: the serial bytes that became readable for
// frame `frame` (script and live alike, possibly in several pieces), and after each refresh the button
// pins that frame saw. Called on the application's thread.
struct InputObserver {
    std::function<void(uint64_t frame, const uint8_t* bytes, size_t n)> serial;
    std::function<void(uint64_t frame, uint8_t pins)> buttons;
};
void setInputObserver(InputObserver observer);

// The lines of the byte stream the application has read, gathered and parsed the way the toys do.
struct LinkStats {
    uint64_t accepted = 0;
    uint64_t rejected = 0;
    bool haveReading = false;
    int x = 0, y = 0, z = 0;  // the last accepted reading
};
LinkStats linkStats();

// The board's share of a checkpoint: everything but the toy's own memory that the frames to come depend
// on (clock, frame count, queued bytes, script position, latched buttons, the generator, the deferred
// interrupt). Taken at a frame's start (see setFrameStartHook), before its buttons are read.
struct BoardMark {
    uint64_t frames = 0;
    uint32_t clockMs = 0;
    replay::ScriptCursor cursor;
    uint8_t liveLatched = 0;
    replay::DeferredReceive receive;
    replay::RxQueue rx;  // the readable bytes, the frame's budget taken, the lines read
    bool frameWaitPending = false;
    uint32_t frameStartMs = 0;
    std::vector<uint8_t> generator;
};
BoardMark markBoard();
// Called as frame `frame` starts, before anything of it runs: the one moment checkpoints are taken at.
void setFrameStartHook(std::function<void(uint64_t frame)> hook);
// Puts the board back at `mark`: only from the idle hook, with the toy's memory put back at the same
// moment. idle() then returns at once, and the loop starts frame mark.frames.
void restoreBoard(const BoardMark& mark);

// Inputs replayed from a timeline of frames already played.
class ReplayInputs {
public:
    virtual ~ReplayInputs() = default;
    // Frame `frame`'s serial bytes (empty for none).
    virtual std::string serialOf(uint64_t frame) = 0;
    // The buttons frame `frame` saw.
    virtual uint8_t pinsOf(uint64_t frame) = 0;
};
// A run of frames at full speed: from the next frame entered up to frame `until` (exclusive), on a clock
// that starts each frame as soon as it is due, with neither the idle hook nor live input.
struct Replay {
    ReplayInputs* inputs = nullptr;  // the frames' inputs; null: the script's, as without a replay
    uint64_t until = 0;
    bool observe = false;  // the input observer sees what enters (always, with the script's inputs)
    // At `until`: with false, frame `until`'s inputs are not entered (the caller decides what that frame
    // gets); with true, the ones `inputs` has for it enter, and the script and live input go on from there.
    bool goLive = false;
    // The current frame's inputs are still to come (the board stands where an earlier replay stopped).
    bool enterNow = false;
    // At `until` the rest of the script goes, the buttons it holds included (see dropScript()).
    bool dropScript = false;
};
void replayUntil(const Replay& replay);
// The frame a replay runs up to, or 0 when none runs.
uint64_t replayTarget();
// Drops the rest of the script: from the current frame on, only live input reaches the toy.
void dropScript();

// Makes running() false; the application's loop then ends. stopFromSignal() is the async-signal-safe
// form (the waiting loop notices within a millisecond).
void stop();
void stopFromSignal();

}  // namespace host
