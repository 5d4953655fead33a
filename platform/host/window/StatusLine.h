// What the window's strip and title say, from figures the window gathers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Frames per second and the toy's share of the frame time, over the frames between two samples. The
// share counts from the end of the wait for a frame to its refresh: the toy's own work, without the
// window's scaling and drawing that follow.
class FrameMeter {
public:
    // At a refresh: `now` on a tick counter, `waitEnded` when the loop stopped waiting for this frame.
    void frame(uint64_t now, uint64_t waitEnded);
    // Takes a sample; while paused (no frames since the last) the last figures stay.
    void sample(uint64_t ticksPerSecond);
    double fps() const { return fps_; }
    unsigned busyPercent() const { return busy_; }
    void setFps(double fps) { fps_ = fps; }

private:
    uint64_t frames_ = 0, lastTick_ = 0;
    uint64_t busyTicks_ = 0;
    uint64_t sampleFrames_ = 0, sampleTick_ = 0, sampleBusy_ = 0;
    double fps_ = 0;
    unsigned busy_ = 0;
};

struct StatusFacts {
    std::string program, version, ptyPath;
    int mode = -1;  // -1 none, 0 accelerometer, 1 test
    int phone = -1;  // --tilt phone: -1 not, 0 no phone yet, 1 connected
    double fps = 0;
    unsigned busyPercent = 0;
    uint64_t accepted = 0, rejected = 0, dropped = 0;
    bool paused = false, gif = false;
    bool boardHint = false;  // no line from a board yet: say how to get going
    int64_t frame = -1;       // with a timeline: the frame shown, of `frames` played
    uint64_t frames = 0;
    std::string notice;      // a write that failed (F2, F3): shown for a few seconds in place of the figures
};

// What fits the strip beside the tilt dot, in its 4-pixel characters.
constexpr size_t kStripChars = 50;

std::string stripText(const StatusFacts& f);
std::string titleText(const StatusFacts& f);

}  // namespace host
