// Going back in a session: a checkpoint put back, and any walk back and forth over the timeline, gives
// the very frames of a straight run; a branch recorded from the timeline replays to its last picture.
// Built once per toy (TIMELINE_TOY names it). Every run is made in a child process of its own, so each
// starts from the toy's memory as static construction left it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HostBoard.h"
#include "Pokitto.h"
#include "PokittoRandom.h"
#include "timeline/Timeline.h"

namespace {

using Hashes = std::vector<uint64_t>;

uint64_t hashOf(const uint8_t* buffer) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < POK_SCREEN_W * POK_SCREEN_H; ++i) h = (h ^ buffer[i]) * 1099511628211ull;
    return h;
}

// Runs `body` in a child process and returns the numbers it hands back (empty if the child failed).
std::vector<uint64_t> inChild(const std::function<std::vector<uint64_t>()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::vector<uint64_t> out = body();
        const char* p = reinterpret_cast<const char*>(out.data());
        size_t left = out.size() * sizeof(uint64_t);
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) ::_exit(3);
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::vector<uint64_t> out;
    uint64_t v;
    while (::read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) out.push_back(v);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

// A session of board lines, button taps and holds at random frames.
std::string randomScript(uint32_t seed, uint64_t frames) {
    std::mt19937 rng(seed);
    std::string s;
    const char* buttons[] = {"b", "c", "left", "right"};
    bool held[4] = {};
    for (uint64_t f = 0; f < frames; ++f) {
        if (rng() % 3 == 0) {
            int x = static_cast<int>(rng() % 2001) - 1000, y = static_cast<int>(rng() % 2001) - 1000;
            s += std::to_string(f) + " serial x" + std::to_string(x) + "y" + std::to_string(y) + "z0#\\r\\n\n";
        }
        if (rng() % 40 == 0) {
            int b = static_cast<int>(rng() % 4);
            s += std::to_string(f) + (held[b] ? " release " : " press ") + buttons[b] + "\n";
            held[b] = !held[b];
        }
    }
    return s;
}

host::Config configFor(const std::string& script, uint64_t frames, uint32_t seed, host::Rng rng) {
    host::Config config;
    config.seedGiven = true;
    config.seed = seed;
    config.frames = frames;
    config.rng = rng;
    std::string error;
    if (!replay::parseScript(script, "script", config.script, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        ::_exit(4);
    }
    return config;
}

Hashes straightRun(const host::Config& config) {
    return inChild([&] {
        host::configure(config);
        Hashes out;
        host::addFrameSink([&](const uint8_t* b, const uint16_t*, uint64_t) { out.push_back(hashOf(b)); });
        pokittoAppMain();
        return out;
    });
}

// The timeline's run: every refresh reported as (frame, hash), replays included. `step` is called from
// the idle hook with the timeline; it may call show() or branch().
std::vector<uint64_t> travelRun(const host::Config& config, uint64_t interval,
                                const std::function<void(host::Timeline&)>& step) {
    return inChild([&] {
        host::configure(config);
        host::Timeline timeline(interval);
        std::string why;
        if (!timeline.attach(why)) {
            std::fprintf(stderr, "timeline: %s\n", why.c_str());
            ::_exit(5);
        }
        host::setInputObserver({[&](uint64_t f, const uint8_t* b, size_t n) { timeline.serial(f, b, n); },
                                [&](uint64_t f, uint8_t pins) { timeline.buttons(f, pins); }});
        std::vector<uint64_t> out;
        host::addFrameSink([&](const uint8_t* b, const uint16_t*, uint64_t f) {
            out.push_back(f);
            out.push_back(hashOf(b));
        });
        host::setIdleHook([&] { step(timeline); });
        pokittoAppMain();
        return out;
    });
}

struct Case {
    uint32_t seed;
    host::Rng rng;
};

class Timeline : public ::testing::TestWithParam<Case> {};

// One checkpoint put back many times: from a frame well past it, back to it and on.
TEST_P(Timeline, ACheckpointPutBackGivesTheFramesOfAStraightRun) {
    const uint64_t n = 600;
    host::Config config = configFor(randomScript(GetParam().seed, n), n, GetParam().seed, GetParam().rng);
    Hashes straight = straightRun(config);
    ASSERT_EQ(straight.size(), n);
    int jumps = 0;
    std::vector<uint64_t> got = travelRun(config, 100, [&](host::Timeline& t) {
        // At frames 250 and 480 go back to just after a checkpoint, and to one exactly at it.
        if (t.position() == 250 && jumps == 0) jumps += t.show(101) ? 1 : 0;
        else if (t.position() == 102 && jumps == 1) jumps += t.show(t.end() - 1) ? 1 : 0;
        else if (t.position() == 480 && jumps == 2) jumps += t.show(200) ? 1 : 0;
        else if (t.position() == 201 && jumps == 3) jumps += t.show(t.end() - 1) ? 1 : 0;
    });
    ASSERT_FALSE(got.empty()) << "the timeline's run failed";
    size_t replayed = 0;
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
        ASSERT_LT(got[i], n);
        ASSERT_EQ(got[i + 1], straight[got[i]]) << "frame " << got[i] << " (refresh " << i / 2 << ")";
        if (i / 2 >= n) ++replayed;
    }
    EXPECT_GT(replayed, 0u);
    // Each jump replays from the nearest checkpoint before it: 100..101, 200..249, 200, 400..479.
    EXPECT_EQ(got.size() / 2, n + 2 + 50 + 1 + 80);
}

// Random walks: steps back, single steps forward, jumps anywhere and to the end, while the session goes on.
TEST_P(Timeline, BackAndForthOverARandomSessionChangesNoFrame) {
    const uint64_t n = 900;
    host::Config config = configFor(randomScript(GetParam().seed + 100, n), n, GetParam().seed, GetParam().rng);
    Hashes straight = straightRun(config);
    ASSERT_EQ(straight.size(), n);
    std::mt19937 rng(GetParam().seed);
    int moves = 0;
    uint64_t lastSeen = 0;
    // Behind the end a frame only ever replays (going on live there would be a branch).
    std::vector<uint64_t> got = travelRun(config, 64, [&](host::Timeline& t) {
        if (t.position() == lastSeen && !t.behind()) return;  // one move per frame reached
        lastSeen = t.position();
        if (moves >= 60) {
            if (t.behind()) t.show(t.end() - 1);
            return;
        }
        if (!t.behind() && rng() % 4 != 0) return;
        ++moves;
        switch (rng() % 5) {
            case 0: t.show(t.position() >= 2 ? t.position() - 2 : 0); break;  // one frame back
            case 1: case 2: t.show(t.position()); break;                       // one frame on
            case 3: t.show(rng() % t.end()); break;                            // anywhere
            default: t.show(t.end() - 1); break;                               // the end
        }
        // A move that changes nothing (back from the first frame, on at the end) leaves it standing.
        if (t.behind() && !host::replayTarget()) t.show(t.end() - 1);
    });
    ASSERT_FALSE(got.empty()) << "the timeline's run failed";
    std::vector<bool> seen(n);
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
        ASSERT_LT(got[i], n);
        ASSERT_EQ(got[i + 1], straight[got[i]]) << "frame " << got[i] << " (refresh " << i / 2 << ")";
        seen[got[i]] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(n));
    EXPECT_GT(got.size() / 2, n + 100) << "the walk replayed frames";
}

// Back to frame 300 of 500, then on with other inputs: the timeline then holds the branch alone, and its
// inputs replayed straight end on the picture the branch showed last.
TEST_P(Timeline, ABranchRecordedReplaysToItsLastPicture) {
    const uint64_t n = 700;
    host::Config config = configFor(randomScript(GetParam().seed + 200, 500), n, GetParam().seed, GetParam().rng);
    bool branched = false;
    std::string recorded;
    std::vector<uint64_t> got = inChild([&] {
        host::configure(config);
        host::Timeline timeline(128);
        std::string why;
        if (!timeline.attach(why)) ::_exit(5);
        host::setInputObserver({[&](uint64_t f, const uint8_t* b, size_t k) { timeline.serial(f, b, k); },
                                [&](uint64_t f, uint8_t pins) { timeline.buttons(f, pins); }});
        uint64_t last = 0;
        host::addFrameSink([&](const uint8_t* b, const uint16_t*, uint64_t) { last = hashOf(b); });
        uint64_t pushedAt = 0;
        host::setIdleHook([&] {
            if (!branched && timeline.position() == 500) {
                timeline.show(299);
            } else if (!branched && timeline.position() == 300 && timeline.behind()) {
                timeline.branch();
                branched = true;
                host::setLiveButtons(1u << BTN_C);  // test mode, and a tilt of its own
            } else if (branched && timeline.position() != pushedAt && timeline.position() % 5 == 0) {
                pushedAt = timeline.position();
                const std::string line = "x-700y300z0#\r\n";
                host::pushSerial(reinterpret_cast<const uint8_t*>(line.data()), line.size());
                if (timeline.position() == 320) host::setLiveButtons(0);
            }
        });
        pokittoAppMain();
        // The branch's timeline as a script, replayed from frame 0 in this same child: the toy's memory
        // is put back to frame 0's checkpoint first.
        std::string script;
        timeline.eachInput(
            timeline.end(),
            [&](uint64_t f, const uint8_t* b, size_t k) {
                script += replay::serialLine(f, std::string(reinterpret_cast<const char*>(b), k));
            },
            [&, pins = uint8_t{0}](uint64_t f, uint8_t p) mutable {
                for (uint8_t bit = 0; bit < 7; ++bit)
                    if ((p ^ pins) & (1u << bit)) script += replay::buttonLine(f, (p >> bit) & 1, bit);
                pins = p;
            });
        std::vector<uint64_t> out{timeline.end(), last};
        for (char c : script) out.push_back(static_cast<uint8_t>(c));
        return out;
    });
    ASSERT_GE(got.size(), 2u) << "the branch's run failed";
    EXPECT_EQ(got[0], n);
    for (size_t i = 2; i < got.size(); ++i) recorded += static_cast<char>(got[i]);
    // From frame 300 on the timeline holds the branch's own inputs alone.
    const std::string tail = recorded.substr(recorded.find("\n300 "));
    EXPECT_NE(tail.find("\n300 serial x-700y300z0#"), std::string::npos) << tail.substr(0, 300);
    for (size_t at = 0; (at = tail.find(" serial ", at)) != std::string::npos; ++at)
        ASSERT_EQ(tail.compare(at, 20, " serial x-700y300z0#"), 0) << tail.substr(at, 40);
    Hashes again = straightRun(configFor(recorded, n, GetParam().seed, GetParam().rng));
    ASSERT_EQ(again.size(), n);
    EXPECT_EQ(again.back(), got[1]);
    Hashes original = straightRun(configFor(randomScript(GetParam().seed + 200, 500), n, GetParam().seed, GetParam().rng));
    ASSERT_EQ(original.size(), n);
    EXPECT_NE(original.back(), got[1]) << "the branch changed nothing";
}

// The script's lines before frame `at`, and a release there of every button it holds then: what a
// branch at `at` with no input of its own plays.
std::string scriptBefore(const std::string& script, uint64_t at) {
    std::istringstream lines(script);
    std::string out, line;
    std::vector<std::string> held;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        uint64_t frame = 0;
        std::string kind, what;
        words >> frame >> kind >> what;
        if (frame >= at) break;
        out += line + "\n";
        if (kind == "press") held.push_back(what);
        if (kind == "release") held.erase(std::find(held.begin(), held.end(), what));
    }
    for (const std::string& b : held) out += std::to_string(at) + " release " + b + "\n";
    return out;
}

// A branch undone: the future it dropped comes back with its very frames, and undone again (redone),
// the branch comes back with its own. The session's inputs end at frame 300, so that what runs live
// after either end has no input and can be compared with a straight run too.
TEST_P(Timeline, ABranchUndoneAndRedoneGivesTheFramesOfEachHistory) {
    const uint64_t n = 500, at = 151;
    const std::string script = randomScript(GetParam().seed + 300, 300);
    host::Config config = configFor(script, n, GetParam().seed, GetParam().rng);
    Hashes original = straightRun(config);
    Hashes branched = straightRun(configFor(scriptBefore(script, at), n, GetParam().seed, GetParam().rng));
    ASSERT_EQ(original.size(), n);
    ASSERT_EQ(branched.size(), n);
    ASSERT_NE(original, branched) << "the branch changes nothing";
    std::vector<uint64_t> got = inChild([&] {
        host::configure(config);
        host::Timeline timeline(64);
        std::string why;
        if (!timeline.attach(why)) ::_exit(5);
        host::setInputObserver({[&](uint64_t f, const uint8_t* b, size_t k) { timeline.serial(f, b, k); },
                                [&](uint64_t f, uint8_t pins) { timeline.buttons(f, pins); }});
        uint64_t phase = 0;
        std::vector<uint64_t> out;
        host::addFrameSink([&](const uint8_t* b, const uint16_t*, uint64_t f) {
            out.insert(out.end(), {phase, f, hashOf(b)});
        });
        host::setIdleHook([&] {
            const uint64_t p = timeline.position();
            if (phase == 0 && p == 300) phase = 1, timeline.show(at - 1);
            else if (phase == 1 && p == at) phase = 2, timeline.branch();
            else if (phase == 2 && p == 200) phase = timeline.undo() ? 3 : 9;
            else if (phase == 3 && p == 400) phase = timeline.undo() ? 4 : 9;
        });
        pokittoAppMain();
        out.push_back(phase);
        return out;
    });
    ASSERT_FALSE(got.empty()) << "the run failed";
    EXPECT_EQ(got.back(), 4u) << "an undo failed, or the run ended early";
    size_t counts[5] = {};
    for (size_t i = 0; i + 2 < got.size(); i += 3) {
        const uint64_t phase = got[i], f = got[i + 1];
        ASSERT_LT(f, n);
        // Before the branch and after the undo, the session as first played; the branch's, otherwise.
        const Hashes& want = phase == 2 || phase == 4 ? branched : original;
        ASSERT_EQ(got[i + 2], want[f]) << "frame " << f << " in phase " << phase;
        ++counts[phase < 5 ? phase : 0];
    }
    EXPECT_GE(counts[3], 300u - 128) << "the undo replayed the frames it put back";
    EXPECT_GT(counts[4], n - 200) << "the redo ran the branch on to the end";
}

INSTANTIATE_TEST_SUITE_P(Generators, Timeline,
                         ::testing::Values(Case{3, host::Rng::Host}, Case{3, host::Rng::Console}, Case{41, host::Rng::Host},
                                           Case{41, host::Rng::Console}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.rng == host::Rng::Host ? "Host" : "Console") + "Seed" +
                                    std::to_string(i.param.seed);
                         });

TEST(TimelineMemory, TheToysMemoryIsFoundWhole) {
    std::string why;
    ASSERT_TRUE(host::toyMemoryAvailable(why)) << why;
    // The SDK's screen, palette, buttons and frame pacing, the generator's divisors. The toy's own globals
    // are named by no test built for any toy: a checkpoint without them gives other frames (above).
    for (const void* p : {static_cast<const void*>(Pokitto::Display::screenbuffer),
                          static_cast<const void*>(Pokitto::Display::palette), static_cast<const void*>(Pokitto::Buttons::states),
                          static_cast<const void*>(&Pokitto::Core::run_state), static_cast<const void*>(&pokitto_random::last)})
        EXPECT_TRUE(host::inToySections(p)) << p;
    // Nothing of the player's own (here, this test's) is: putting a checkpoint back must not touch it.
    static int notTheToys = 1;
    EXPECT_FALSE(host::inToySections(&notTheToys));
    EXPECT_GT(host::toyMemorySize(), static_cast<size_t>(POK_SCREEN_W * POK_SCREEN_H));
}

}  // namespace
