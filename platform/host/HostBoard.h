// Control of the desktop board: what the host runtime, the desktop front end and the tests set up before
// the application runs, and what they observe while it runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "NewlibRand.h"
#include "Script.h"

namespace host {

enum class Rng { Host, Console };

struct Config {
    bool virtualClock = true;  // headless replay: every idle() advances the clock by 1 ms
    bool seedGiven = false;
    uint32_t seed = 0;
    uint64_t frames = 0;       // stop after this many refreshes; 0 runs until stop()
    Rng rng = Rng::Host;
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
// of its number would give, and a recorded session replays headless frame for frame. Bytes wait in a
// bounded queue; what overflows it is dropped a whole line at a time (the partial line already queued
// with it), so the lines that do arrive are lines the sender sent; droppedLines() counts them. Buttons
// are held as given.
void pushSerial(const uint8_t* bytes, size_t n);
void setLiveButtons(uint8_t mask);
uint64_t droppedLines();
// Lines a source dropped before they reached the queue (a serial device's beyond the line's rate).
void countDroppedLines(uint64_t lines);
constexpr size_t kLiveQueueLimit = 64 * 1024;

// Milliseconds (on board::millis()) until the frame the application waits for is due, or 0 when it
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

// Makes running() false; the application's loop then ends. stopFromSignal() is the async-signal-safe
// form (the waiting loop notices within a millisecond).
void stop();
void stopFromSignal();

}  // namespace host
