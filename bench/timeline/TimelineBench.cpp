// Going back in a session, measured: a step back and a jump to a random frame of a ten-minute session
// (from the call to the next idle, the frame shown), and the memory the timeline holds for an hour's
// session. Both on the headless board with a session of board lines and button changes like a player's.
// Then, an hour in with a GIF of the whole session, a branch 1000 frames behind the end: with the GIF made
// again from frame 0 (as it once was) and cut back at its last frame kept before the branch.
// Built once per toy:
//   timeline_bench_TOY [--frames N] [--moves M]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "HostBoard.h"
#include "Pokitto.h"
#include "recording/GifRecorder.h"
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

    // The --gif of the player: every frame given once, in order, on the frames' own clock.
    const char* tmp = std::getenv("TMPDIR");
    const std::string gifPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/timeline-bench-" + std::to_string(::getpid()) + ".gif";
    host::GifRecorder gif;
    if (!gif.open(gifPath, 1, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    uint64_t gifNext = 0;
    host::addFrameSink([&](const uint8_t* buffer, const uint16_t* palette, uint64_t frame) {
        if (frame != gifNext) return;
        ++gifNext;
        gif.addFrame(buffer, palette, static_cast<uint32_t>(frame * 17), frame);
    });
    bool cutAnew = false;
    // A branch about `near` whose GIF cut replays the most: its last frame kept just before a checkpoint.
    auto worstBranch = [&](uint64_t near) { return near / timeline.interval() * timeline.interval() + timeline.interval() - 1; };
    timeline.onBranch = [&](uint64_t frame) {
        if (gifNext <= frame) return;
        if (cutAnew) {
            gifNext = gif.cutBefore(frame);
            timeline.replayFrom(gifNext);
        } else {
            std::string error;
            gif.discard();
            if (!gif.open(gifPath, 1, error)) std::fprintf(stderr, "%s\n", error.c_str());
            gifNext = 0;
            timeline.replayFrom(0);
        }
    };
    double branchFromStart = 0, branchCut = 0;
    size_t gifHeld = 0;

    std::mt19937 rng(3);
    std::vector<double> back, jump;
    Clock::time_point asked;
    enum { Playing, StepsBack, Jumps, ToHour, BackOld, BranchOld, PlayOn, BackNew, BranchNew, Done } phase = Playing;
    int done = 0;
    bool waiting = false;
    size_t heldAtSession = 0, heldAtHour = 0, checkpointsAtHour = 0;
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
            heldAtHour = timeline.bytesHeld();
            checkpointsAtHour = timeline.checkpoints();
            gifHeld = gif.bytesHeld();
            phase = BackOld;
            timeline.show(worstBranch(timeline.position() - 1000) - 1);
        } else if (phase == BackOld || phase == BackNew) {
            // A branch here, as `p` behind the end does: timed from the call to the idle after its replay.
            cutAnew = phase == BackNew;
            phase = phase == BackOld ? BranchOld : BranchNew;
            asked = Clock::now();
            timeline.branch();
        } else if (phase == BranchOld || phase == BranchNew) {
            double s = std::chrono::duration<double>(Clock::now() - asked).count();
            (phase == BranchOld ? branchFromStart : branchCut) = s;
            if (phase == BranchNew) {
                phase = Done;
                host::stop();
            } else {
                phase = PlayOn;
            }
        } else if (phase == PlayOn && timeline.position() >= hour + 1000) {
            phase = BackNew;
            timeline.show(worstBranch(timeline.position() - 1000) - 1);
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
                static_cast<unsigned long long>(hour), static_cast<double>(heldAtHour) / 1e6, checkpointsAtHour,
                static_cast<unsigned long long>(timeline.interval()), static_cast<double>(maxRssKb() - rssBefore) / 1e3);
    std::printf("  with a GIF of it, a branch about 1000 frames behind the end: %.2f s with the GIF made again from "
                "frame 0, %.2f ms cut back (%.0f times as fast; goal: a few seconds); the GIF keeps %.2f MB for cutting\n",
                branchFromStart, branchCut * 1e3, branchCut > 0 ? branchFromStart / branchCut : 0,
                static_cast<double>(gifHeld) / 1e6);
    std::printf("  one checkpoint of the toy: %zu bytes\n", host::toyMemorySize());
    gif.discard();
    return 0;
}
