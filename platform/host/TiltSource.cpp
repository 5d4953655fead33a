/*
 * Produces the accelerometer text the board receives, from a recorded trace or from a live tilt.
 * TiltFeed::poll is given the current time and returns the bytes due since the last call. A trace
 * gives its stored lines; the other kinds make one line per period, passing a tilt through
 * readingFor and boardLine. An external source supplies finished readings and skips the first of
 * these. parseTrace prepares the trace and ensures the time order that poll relies on.
 */
#include "TiltSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Script.h"

namespace host {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDemoTilt = 0.6;         // g
constexpr double kDemoTurnMs = 16000.0;   // one turn
// From level, a held key reaches the full 1 g in about 667 ms.
constexpr double kKeyRate = 1.5 / 1000;   // g per ms while a key is held
constexpr double kKeyReturnMs = 250.0;    // time constant of the return to level
constexpr uint64_t kMaxCatchUpLines = 10; // after a stall, send only the latest readings
}  // namespace

// Treats x and y as parts of a gravity vector of length 1 g and gives z what is left. A tilt of
// (3, 4) is scaled to (0.6, 0.8) and leaves z at 0.
Reading readingFor(Tilt tilt) {
    double m = std::hypot(tilt.x, tilt.y);
    if (m > 1.0) {
        tilt.x /= m;
        tilt.y /= m;
        // Set outright, so that rounding in the division cannot make the square root's argument
        // negative.
        m = 1.0;
    }
    return {static_cast<int>(std::lround(kCountsPerG * tilt.x)), static_cast<int>(std::lround(kCountsPerG * tilt.y)),
            static_cast<int>(std::lround(kCountsPerG * std::sqrt(1.0 - m * m)))};
}

std::string boardLine(const Reading& r) {
    // Three ints of up to 11 characters, six fixed characters and the terminator need 40 bytes, so
    // the line is never cut.
    char line[48];
    int n = std::snprintf(line, sizeof line, "x%dy%dz%d#\r\n", r.x, r.y, r.z);
    return std::string(line, static_cast<size_t>(n));
}

// A pointer at the radius means 1 g. Farther out the result exceeds 1, and readingFor scales it
// back.
Tilt pointerTilt(double dx, double dy, double radius) {
    if (radius <= 0) return {};
    return {dx / radius, dy / radius};
}

Tilt demoTilt(uint32_t ms) {
    // Starts pointing down the screen, so the sand first falls as it would on a table.
    double a = 2.0 * kPi * std::fmod(static_cast<double>(ms), kDemoTurnMs) / kDemoTurnMs;
    // At 0 ms this is (0, 0.6), and a quarter turn later, at 4000 ms, (0.6, 0).
    return {kDemoTilt * std::sin(a), kDemoTilt * std::cos(a)};
}

void KeyTilt::advance(uint8_t held, uint32_t dtMs) {
    double dt = dtMs;
    auto axis = [&](double& v, bool minus, bool plus) {
        // Both keys of an axis held together count as neither, and the tilt eases back to level.
        if (minus != plus) v = std::clamp(v + (plus ? kKeyRate : -kKeyRate) * dt, -1.0, 1.0);
        else v *= std::exp(-dt / kKeyReturnMs);
        // The exponential return never quite reaches zero by itself, so a tiny remainder is
        // dropped.
        if (std::fabs(v) < 0.0005) v = 0;
    };
    axis(tilt_.x, held & Left, held & Right);
    axis(tilt_.y, held & Up, held & Down);
}

// Each line is a time, one blank and escaped text: "120 x1y2z3#" becomes a line at 120 ms ending
// in CR LF. Blank lines and those starting with # are skipped. On failure, out keeps the lines
// read before the fault.
bool parseTrace(std::istream& in, const std::string& name, std::vector<TraceLine>& out, std::string& error) {
    out.clear();
    std::string line;
    uint32_t last = 0;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte order mark, as an editor may save it: skipped, as scripts skip it.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        auto fail = [&](const std::string& what) {
            error = name + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == '#') continue;
        char* end = nullptr;
        unsigned long long ms = std::strtoull(line.c_str() + p, &end, 10);
        // strtoull accepts a sign and would wrap a negative number round to a large one, so signs
        // are refused here. A number too big for it comes back as the maximum and fails the next
        // check.
        if (end == line.c_str() + p || line[p] == '-' || line[p] == '+') return fail("expected a time in milliseconds");
        if (ms > 0xFFFFFFFFull) return fail("time too large");
        if (*end != ' ' && *end != '\t') return fail("expected a space and the line's text after the time");
        // Equal times are allowed. poll stops at the first line that is not yet due, so an earlier
        // time after it would be held up.
        if (ms < last) return fail("times must not go backwards");
        last = static_cast<uint32_t>(ms);
        std::string text, what;
        // The rest of the line as it stands, NUL bytes included (as a script keeps them).
        std::string_view rest(line);
        // Only the one separator is dropped; further blanks belong to the text.
        rest.remove_prefix(static_cast<size_t>(end + 1 - line.c_str()));
        if (!replay::unescapeBytes(rest, text, what)) return fail(what);
        out.push_back({last, text + "\r\n"});
    }
    // getline stops the same way at the end of the file and on a read fault; bad() tells them
    // apart.
    if (in.bad()) {
        error = name + ": read error";
        return false;
    }
    return true;
}

TiltFeed::TiltFeed(Kind kind, std::vector<TraceLine> trace) : kind_(kind), trace_(std::move(trace)) {}

std::string TiltFeed::poll(uint32_t now) {
    std::string bytes;
    if (kind_ == Trace) {
        // Every line that has come due is sent, however long the gap between calls; the catch-up
        // limit below does not apply to a trace.
        for (; nextTrace_ < trace_.size() && trace_[nextTrace_].ms <= now; ++nextTrace_) bytes += trace_[nextTrace_].bytes;
        return bytes;
    }
    uint64_t due = now / kLinePeriodMs + 1;  // lines at 0, 10, 20 ... ms
    if (due > nextLine_ + kMaxCatchUpLines) {
        if (kind_ == Keys) keys_.advance(keysHeld_, static_cast<uint32_t>((due - kMaxCatchUpLines - nextLine_) * kLinePeriodMs));
        nextLine_ = due - kMaxCatchUpLines;
    }
    for (; nextLine_ < due; ++nextLine_) {
        Tilt tilt;
        switch (kind_) {
            case Demo: tilt = demoTilt(static_cast<uint32_t>(nextLine_ * kLinePeriodMs)); break;
            case Keys:
                keys_.advance(keysHeld_, kLinePeriodMs);
                tilt = keys_.tilt();
                break;
            default: tilt = pointer_; break;
        }
        // The source is asked for the time of the line, not for now, so lines caught up together
        // each get their own moment.
        bytes += boardLine(kind_ == External ? source_(static_cast<uint32_t>(nextLine_ * kLinePeriodMs)) : readingFor(tilt));
    }
    return bytes;
}

}  // namespace host
