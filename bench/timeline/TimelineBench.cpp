// Going back in a session, measured: a step back and a jump to a random frame of a ten-minute session
// (from the call to the next idle, the frame shown), and the memory the timeline holds for an hour's
// session. Both on the headless board with a session of board lines and button changes like a player's.
// Built once per toy:
//   timeline_bench_TOY [--frames N] [--moves M]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "HostBoard.h"
#include "Pokitto.h"
#include "timeline/Timeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// A board line every other frame, test mode and left held now and then.
replay::Script session(uint64_t frames) {
    std::mt19937 rng(1);
    std::string text;
    for (uint64_t f = 0; f < frames; ++f) {
        if (f % 2 == 0) {
            int x = static_cast<int>(rng() % 2001) - 1000, y = static_cast<int>(rng() % 2001) - 1000;
            text += std::to_string(f) + " serial x" + std::to_string(x) + "y" + std::to_string(y) + "z1000#\\r\\n\n";
        }
        if (f % 600 == 100) text += std::to_string(f) + " press c\n";
        if (f % 600 == 400) text += std::to_string(f) + " release c\n";
    }
    replay::Script s;
    std::string error;
    if (!replay::parseScript(text, "session", s, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t frames = 35300;  // ten minutes of 17 ms frames
    int moves = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--frames") frames = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--moves") moves = std::atoi(argv[i + 1]);
    }
    const uint64_t hour = 212000;

    host::Config config;
    config.seedGiven = true;
    config.seed = 7;
    config.script = session(hour);
    host::configure(config);
    host::Timeline timeline;
    std::string why;
    if (!timeline.attach(why)) {
        std::fprintf(stderr, "timeline: %s\n", why.c_str());
        return 2;
    }
    host::setInputObserver({[&](uint64_t f, const uint8_t* b, size_t n) { timeline.serial(f, b, n); },
                            [&](uint64_t f, uint8_t pins) { timeline.buttons(f, pins); }});

    std::mt19937 rng(3);
    std::vector<double> back, jump;
    Clock::time_point asked;
    enum { Playing, StepsBack, Jumps, ToHour, Done } phase = Playing;
    int done = 0;
    bool waiting = false;
    size_t heldAtSession = 0;
    long rssBefore = maxRssKb();
    Clock::time_point playStart = Clock::now();
    double playSeconds = 0;
    host::setIdleHook([&] {
        if (waiting) {
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
            (phase == StepsBack ? back : jump).push_back(ms);
            waiting = false;
        }
        if (phase == Playing && timeline.position() >= frames) {
            playSeconds = std::chrono::duration<double>(Clock::now() - playStart).count();
            heldAtSession = timeline.bytesHeld();
            phase = StepsBack;
        }
        if (phase == StepsBack || phase == Jumps) {
            if (done == moves) {
                done = 0;
                phase = phase == StepsBack ? Jumps : ToHour;
                if (phase == ToHour) timeline.show(timeline.end() - 1);  // back to the end, then on
                return;
            }
            ++done;
            uint64_t target = phase == StepsBack ? (timeline.position() >= 2 ? timeline.position() - 2 : 0)
                                                 : rng() % timeline.end();
            asked = Clock::now();
            waiting = timeline.show(target);
        } else if (phase == ToHour && timeline.position() >= hour) {
            phase = Done;
            host::stop();
        }
    });
    pokittoAppMain();

    std::printf("%s, a %llu-frame session (%.1f min of 17 ms frames) played headless in %.2f s:\n",
                POKITTO_BENCH_TOY, static_cast<unsigned long long>(frames), static_cast<double>(frames) * 0.017 / 60,
                playSeconds);
    std::printf("  step back: median %.2f ms, longest %.2f ms over %zu steps (goal: within 50 ms)\n", median(back),
                back.empty() ? 0 : *std::max_element(back.begin(), back.end()), back.size());
    std::printf("  jump to a random frame: median %.2f ms, longest %.2f ms over %zu jumps\n", median(jump),
                jump.empty() ? 0 : *std::max_element(jump.begin(), jump.end()), jump.size());
    std::printf("  the timeline held %.2f MB after that session\n", static_cast<double>(heldAtSession) / 1e6);
    std::printf("  an hour's session (%llu frames): the timeline holds %.2f MB in %zu checkpoints every %llu frames "
                "(goal: at most 64 MB); the process grew by %.2f MB at most\n",
                static_cast<unsigned long long>(hour), static_cast<double>(timeline.bytesHeld()) / 1e6,
                timeline.checkpoints(), static_cast<unsigned long long>(timeline.interval()),
                static_cast<double>(maxRssKb() - rssBefore) / 1e3);
    std::printf("  one checkpoint of the toy: %zu bytes\n", host::toyMemorySize());
    return 0;
}
