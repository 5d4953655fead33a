#include "window/StatusLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "window/StripFont.h"

namespace host {

void FrameMeter::frame(uint64_t now, uint64_t waitEnded) {
    if (frames_ > 0 && waitEnded <= now) busyTicks_ += now - (waitEnded > lastTick_ ? waitEnded : lastTick_);
    ++frames_;
    lastTick_ = now;
}

void FrameMeter::sample(uint64_t ticksPerSecond) {
    // Between refreshes, both ends counted the same way: n more frames took n frame intervals.
    if (frames_ > sampleFrames_ && sampleFrames_ > 0 && lastTick_ > sampleTick_) {
        double span = static_cast<double>(lastTick_ - sampleTick_);
        fps_ = static_cast<double>(frames_ - sampleFrames_) * static_cast<double>(ticksPerSecond) / span;
        busy_ = static_cast<unsigned>(static_cast<double>(busyTicks_ - sampleBusy_) * 100.0 / span + 0.5);
    }
    if (frames_ > sampleFrames_) {
        sampleFrames_ = frames_;
        sampleTick_ = lastTick_;
        sampleBusy_ = busyTicks_;
    }
}

namespace {
std::string count(uint64_t n) { return std::to_string(n); }
}  // namespace

std::string stripText(const StatusFacts& f) {
    if (!f.notice.empty()) {
        // In the strip's capitals, what it has no glyph for as a space, cut to the strip's width.
        std::string s;
        for (char c : f.notice) {
            char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            s += glyphRows(u) ? u : ' ';
            if (s.size() == kStripChars) break;
        }
        return s;
    }
    if (f.boardHint) return "NO BOARD: C FOR TEST MODE, OR --TILT MOUSE|KEYS|DEMO";
    // Parts in the strip's order, each with its rank: what ranks lowest goes first when they do not all
    // fit beside the tilt ring (a long session's frame count, many lines), down to what matters most.
    struct Part {
        std::string text;
        int rank;
    };
    char fps[32], busy[16];
    std::snprintf(fps, sizeof fps, "%.1fFPS", f.fps);
    std::snprintf(busy, sizeof busy, "%u%%", f.busyPercent);
    std::vector<Part> parts;
    if (f.mode >= 0) parts.push_back({f.mode ? "TEST" : "ACCEL", 6});
    if (f.phone >= 0) parts.push_back({f.phone ? "PHONE ON" : "PHONE OFF", 5});
    parts.push_back({fps, 3});
    parts.push_back({busy, 0});
    parts.push_back({std::string("OK ").append(count(f.accepted)).append(" BAD ").append(count(f.rejected)), 1});
    if (f.dropped) parts.push_back({std::string("DROP ").append(count(f.dropped)), 2});
    if (f.paused) parts.push_back({"PAUSE", 7});
    if (f.gif) parts.push_back({"GIF", 4});
    if (f.frame >= 0)
        parts.push_back({std::string("F").append(count(static_cast<uint64_t>(f.frame))).append("/").append(count(f.frames)), 8});
    auto join = [&] {
        std::string s;
        for (const Part& p : parts) {
            if (!s.empty()) s += ' ';
            s += p.text;
        }
        return s;
    };
    std::string s = join();
    while (s.size() > kStripChars && parts.size() > 1) {
        parts.erase(std::min_element(parts.begin(), parts.end(),
                                     [](const Part& a, const Part& b) { return a.rank < b.rank; }));
        s = join();
    }
    return s.substr(0, kStripChars);
}

std::string titleText(const StatusFacts& f) {
    char fps[64];
    std::snprintf(fps, sizeof fps, " - %.1f fps - %u%% of frame time", f.fps, f.busyPercent);
    std::string s = f.program + " " + f.version;
    if (!f.notice.empty()) s += " - " + f.notice;
    if (f.mode >= 0) s += f.mode ? " - test mode" : " - accelerometer mode";
    if (f.phone >= 0) s += f.phone ? " - phone connected" : " - phone: scan the code";
    s += fps;
    s += " - lines " + count(f.accepted) + " accepted, " + count(f.rejected) + " rejected";
    if (f.dropped) s += ", " + count(f.dropped) + " dropped (DROP)";
    if (!f.ptyPath.empty()) s += " - board at " + f.ptyPath;
    else if (f.boardHint) s += " - no board: C for test mode, or --tilt mouse|keys|demo";
    if (f.paused) s += " - paused";
    if (f.frame >= 0) s += " - frame " + count(static_cast<uint64_t>(f.frame)) + " of " + count(f.frames);
    if (f.gif) s += " - recording GIF";
    return s;
}

}  // namespace host
