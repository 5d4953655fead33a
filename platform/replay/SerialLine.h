// The serial line as every board plays it, with the console rig as the reference: what a script's (or a
// live run's) serial bytes of a frame mean, so that a session any board records replays alike on every
// other.
//
// - A frame's bytes are the toy's before it reads for that frame: before tiltsand's update() copies its
//   history, before grainflow's frame step. On the console the 115,200-baud line carries a byte in
//   86.8 us, from the end of the previous frame's refresh to the start of the frame; the desktop and the
//   web page hand the bytes over at once. Both agree while a frame holds no more than frameBudget()
//   bytes: about what the line carries in the rig between a refresh and the next frame's start, with a
//   margin for frames heavier than the one before a single burst (measured for both toys: 104 B fit
//   frame 1, after the first refresh, which sends the whole screen; 176 B fit a later frame; a flood
//   in every frame of tiltsand's first, settling frames found 153 B late once; docs/rig.md). A script frame with more is named in a warning
//   (lateMessage()); the rig names the frames whose bytes did arrive late, exactly, and the bytes its
//   16-byte receive FIFO lost.
// - Frame 0's bytes stand for what the board sent before the toy listened: every board hands them all to
//   the toy at its first read (the rig: readable at once from the moment the firmware opens the port).
// - Live input (the desktop's serial devices, tilt sources and phone, the web page's tilt, the bytes
//   that wait while the window is paused or going back) enters a frame at most its budget, in whole
//   lines (admitBytes()); the rest waits for the frames after. So what a board records replays alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace replay {

constexpr uint32_t kLineBaud = 115200;
constexpr double kLineByteUs = 10e6 / kLineBaud;  // 8N1: ten bits a byte, 86.8 us
constexpr size_t kFirstFrameBudget = 64;  // frame 1, after the whole first refresh
constexpr size_t kFrameBudget = 144;     // every later frame

constexpr size_t frameBudget(uint64_t frame) { return frame <= 1 ? kFirstFrameBudget : kFrameBudget; }

// How many of the bytes waiting in [first, last) frame `frame`, which has taken `taken` bytes already,
// may take: the whole lines that fit its budget, or, in a frame that has taken nothing yet and meets a
// run without a line feed longer than the budget, the budget's worth of it. Reads at most the budget.
template <typename It>
size_t admitBytes(It first, It last, uint64_t frame, size_t taken) {
    const size_t budget = frameBudget(frame);
    size_t whole = 0, i = 0;
    for (It at = first; at != last; ++at) {
        if (taken + i >= budget) return whole || taken ? whole : i;
        ++i;
        if (*at == '\n') whole = i;
    }
    return i;  // all of it fits
}

// A frame whose bytes the console receives a frame late, or may.
struct LateBytes {
    uint64_t frame = 0;
    size_t bytes = 0;      // the frame's bytes
    size_t lateLines = 0;  // the lines (line feeds) among the late bytes
    size_t lateBytes = 0;
};
// Frame `frame`'s `bytes` of a script, when they are more than its budget (frame 0's never are): what
// lies beyond the budget may arrive late on the console.
std::optional<LateBytes> lateInScript(uint64_t frame, std::string_view bytes);
// "frame 812: 240 bytes, more than the line carries before the toy reads; on the console the last 3
// lines arrive a frame later" (`certain`: the rig saw it; else "may arrive").
std::string lateMessage(const LateBytes& late, bool certain);

}  // namespace replay
