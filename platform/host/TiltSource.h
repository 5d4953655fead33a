// Virtual accelerometer boards: each turns a tilt into the board's wire lines ("x%dy%dz%d#\r\n"), sent at
// the board's steady rate into the serial port, so the toy's own receiver parses them as from hardware.
#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace host {

constexpr int kCountsPerG = 1000;      // what a board reports for 1 g on an axis
constexpr uint32_t kLinePeriodMs = 10;  // 100 readings a second

struct Tilt {
    double x = 0, y = 0;  // the downhill direction in units of g: +x right, +y down the screen
};

// The reading a board held at `tilt` reports: about 1000 per g on x and y, z the remaining share of
// gravity (1000 flat, 0 on edge). Tilts beyond 1 g are limited to 1 g in their own direction.
struct Reading {
    int x, y, z;
};
Reading readingFor(Tilt tilt);
std::string boardLine(const Reading& r);

// The tilt for a pointer `dx`, `dy` away from the picture's centre, full tilt at `radius`.
Tilt pointerTilt(double dx, double dy, double radius);

// Gravity turning slowly round at a fixed tilt: what a newcomer sees first.
Tilt demoTilt(uint32_t ms);

// IJKL: a held key tilts further that way, up to full tilt; released, the tilt eases back to level.
class KeyTilt {
public:
    enum Key : uint8_t { Left = 1, Up = 2, Right = 4, Down = 8 };
    void advance(uint8_t held, uint32_t dtMs);
    Tilt tilt() const { return tilt_; }
    void set(Tilt tilt) { tilt_ = tilt; }

private:
    Tilt tilt_;
};

// A recorded trace: "MS TEXT" lines, TEXT sent at MS milliseconds after the start followed by "\r\n"
// (script escapes allowed, e.g. a trailing \x00 or a lone \r); lines starting with '#' are comments.
struct TraceLine {
    uint32_t ms;
    std::string bytes;
};
bool parseTrace(std::istream& in, const std::string& name, std::vector<TraceLine>& out, std::string& error);

// Sends the lines due by a clock that the caller advances: for a live tilt one line per period, for a
// trace each line at its time. `now` excludes paused time, so a pause holds the board still.
class TiltFeed {
public:
    enum Kind { Pointer, Keys, Demo, Trace, External };
    explicit TiltFeed(Kind kind, std::vector<TraceLine> trace = {});
    Kind kind() const { return kind_; }
    // The held tilt for Pointer and Keys (Keys advances it with `keysHeld`).
    void setPointer(Tilt tilt) { pointer_ = tilt; }
    void setKeys(uint8_t held) { keysHeld_ = held; }
    // External: each periodic line's reading from `source`, asked with the line's time (ms).
    void setSource(std::function<Reading(uint32_t ms)> source) { source_ = std::move(source); }
    // Bytes of every line due up to `now` (ms), in order.
    std::string poll(uint32_t now);

private:
    Kind kind_;
    std::vector<TraceLine> trace_;
    size_t nextTrace_ = 0;
    uint64_t nextLine_ = 0;  // index of the next periodic line
    Tilt pointer_;
    KeyTilt keys_;
    uint8_t keysHeld_ = 0;
    std::function<Reading(uint32_t)> source_;
};

}  // namespace host
