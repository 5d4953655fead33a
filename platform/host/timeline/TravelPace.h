// How far a held key travels through the session (Backspace back, `.` forward): nothing for a short
// press (its one frame is the tap's), then a frame each frame time, rising evenly to four a frame time
// over the next 0.8 s, and four from then on. The speed has no step, so a hold starts gently.
#pragma once
#include <algorithm>
#include <cstdint>

namespace host {

constexpr uint32_t kTravelHoldMs = 150;   // held shorter than this, a press is a tap
constexpr uint32_t kTravelRampMs = 800;   // from one frame a frame time to the top speed
constexpr uint32_t kTravelTopSpeed = 4;   // frames a frame time
constexpr uint32_t kTravelFrameMs = 17;

// Frames travelled after a hold of `heldMs`, beyond the tap's.
inline uint64_t heldTravelFrames(uint32_t heldMs) {
    if (heldMs <= kTravelHoldMs) return 0;
    const uint64_t t = heldMs - kTravelHoldMs, ramp = std::min<uint64_t>(t, kTravelRampMs);
    // The speed's integral, in frame-milliseconds: 1 + (top - 1) t / ramp, then top.
    const uint64_t ms = ramp + (kTravelTopSpeed - 1) * ramp * ramp / (2 * kTravelRampMs) + kTravelTopSpeed * (t - ramp);
    return ms / kTravelFrameMs;
}

}  // namespace host
