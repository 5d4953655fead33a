// The session's file while it is written, driven as the window drives its recorder: inputs frame by frame,
// and at a branch the session fed again from the timeline. After every frame (any moment a run can be
// killed at) the file must be a session that replays, holding the played history but for its last second.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Script.h"
#include "board.h"
#include "recording/SessionRecorder.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The history as the timeline holds it: each frame's serial bytes (in the pieces they came in) and pins.
struct History {
    std::vector<std::vector<std::string>> serial;
    std::vector<uint8_t> pins;
    void feed(host::SessionRecorder& rec, uint64_t until) const {
        for (uint64_t f = 0; f < until; ++f) {
            for (const std::string& s : serial[f]) rec.serial(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
            rec.buttons(f, pins[f]);
        }
    }
};

// A script read back as the same form: the serial bytes each frame gets, and the pins it holds.
struct Played {
    std::vector<std::string> serial;
    std::vector<uint8_t> pins;
};

Played fromHistory(const History& h, uint64_t frames) {
    Played p;
    for (uint64_t f = 0; f < frames; ++f) {
        std::string bytes;
        for (const std::string& s : h.serial[f]) bytes += s;
        p.serial.push_back(bytes);
        p.pins.push_back(h.pins[f]);
    }
    return p;
}

Played fromScript(const replay::Script& script) {
    Played p;
    p.serial.resize(*script.frames);
    p.pins.resize(*script.frames);
    uint8_t pins = 0;
    size_t e = 0;
    for (uint64_t f = 0; f < *script.frames; ++f) {
        for (; e < script.events.size() && script.events[e].frame == f; ++e) {
            const replay::ScriptEvent& ev = script.events[e];
            if (ev.kind == replay::ScriptEvent::Serial) p.serial[f] += ev.bytes;
            else if (ev.kind == replay::ScriptEvent::Press) pins = static_cast<uint8_t>(pins | (1u << ev.button));
            else pins = static_cast<uint8_t>(pins & ~(1u << ev.button));
        }
        p.pins[f] = pins;
    }
    return p;
}

struct Branch {
    uint64_t at;  // when this many frames have been played...
    uint64_t to;  // ...back to this frame, and on live from there
};

struct Case {
    const char* name;
    uint64_t frames;  // played in all, branches included
    std::vector<Branch> branches;
};

// Board lines in random pieces (some across frames, so a line is often not ended when a frame ends) and
// buttons pressed and released now and then.
void playFrame(std::mt19937& rng, History& h, uint64_t f, std::string& line) {
    h.serial.resize(f + 1);
    h.pins.resize(f + 1);
    h.serial[f].clear();
    if (line.empty() && rng() % 2 == 0)
        line = "x" + std::to_string(static_cast<int>(rng() % 2001) - 1000) + "y" + std::to_string(rng() % 999) +
               "z1000#\r\n";
    if (!line.empty()) {
        size_t n = std::min<size_t>(line.size(), 1 + rng() % 12);
        h.serial[f].push_back(line.substr(0, n));
        line.erase(0, n);
    }
    uint8_t pins = f ? h.pins[f - 1] : 0;
    if (rng() % 30 == 0) pins = static_cast<uint8_t>(pins ^ (1u << (rng() % 7)));
    h.pins[f] = pins;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SessionWriteThrough : public testing::TestWithParam<Case> {};

TEST_P(SessionWriteThrough, TheFileReplaysThePlayedHistoryAtEveryFrame) {
    const Case& c = GetParam();
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/session-write-through-" +
                             std::to_string(::getpid()) + "-" + c.name + ".txt";
    std::string error;
    host::SessionRecorder rec("tiltsand", 3, false);
    ASSERT_TRUE(rec.open(path, error)) << error;
    std::mt19937 rng(11);
    History h;
    std::string line;
    uint64_t f = 0;  // the next frame to play
    size_t next = 0;
    int checked = 0;
    for (uint64_t played = 0; played < c.frames; ++played) {
        if (next < c.branches.size() && c.branches[next].at == played) {
            // As the window does at a branch: the timeline drops what follows, the session is fed again.
            f = c.branches[next++].to;
            h.serial.resize(f);
            h.pins.resize(f);
            line.clear();
            ASSERT_TRUE(rec.restart([&] { h.feed(rec, f); }, error)) << error;
        } else {
            playFrame(rng, h, f, line);
            for (const std::string& s : h.serial[f]) rec.serial(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
            rec.buttons(f, h.pins[f]);
            ++f;
        }
        // Killed here: what the file holds must replay, and be the history but for the last second.
        replay::Script script;
        std::string text = readFile(rec.tempPath());
        ASSERT_TRUE(replay::parseScript(text, "killed", script, error))
            << c.name << ", after " << played + 1 << " steps (frame " << f << "): " << error << "\n" << text.substr(0, 300);
        ASSERT_TRUE(script.frames.has_value()) << c.name << ": no length in the header";
        uint64_t n = *script.frames;
        ASSERT_LE(n, std::max<uint64_t>(f, 1)) << c.name << ": the file claims frames not played, at frame " << f;
        ASSERT_GE(n + 60, f) << c.name << ": at frame " << f << " the file holds only " << n << " frames";
        Played want = fromHistory(h, std::min(n, f)), got = fromScript(script);
        got.serial.resize(want.serial.size());
        got.pins.resize(want.pins.size());
        ASSERT_EQ(got.pins, want.pins) << c.name << ": buttons differ at frame " << f << " (" << n << " in the file)";
        // Bytes of a line still coming may be held back, at the last frame alone.
        if (!want.serial.empty() && got.serial.back() != want.serial.back() &&
            want.serial.back().compare(0, got.serial.back().size(), got.serial.back()) == 0)
            got.serial.back() = want.serial.back();
        ASSERT_EQ(got.serial, want.serial) << c.name << ": board lines differ at frame " << f << " (" << n << ")";
        ++checked;
    }
    ASSERT_TRUE(rec.finish(f, error)) << error;
    replay::Script script;
    ASSERT_TRUE(replay::parseScript(readFile(path), "finished", script, error)) << error;
    Played want = fromHistory(h, f), got = fromScript(script);
    EXPECT_EQ(*script.frames, std::max<uint64_t>(f, 1));
    EXPECT_EQ(got.pins, want.pins);
    EXPECT_EQ(got.serial, want.serial);
    EXPECT_EQ(checked, static_cast<int>(c.frames));
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, SessionWriteThrough,
    testing::Values(Case{"straight", 700, {}},
                    Case{"branch_back_after_a_second_written", 900, {{600, 300}}},
                    Case{"branch_at_frame_0", 400, {{200, 0}}},
                    Case{"branch_inside_the_last_second", 500, {{300, 290}}},
                    Case{"branch_to_the_frame_shown_last", 400, {{250, 249}}},
                    Case{"branches_each_further_back", 1500, {{500, 400}, {700, 100}, {1000, 30}}},
                    Case{"branch_then_a_branch_after_it", 1400, {{400, 100}, {900, 500}}},
                    Case{"branch_as_the_last_step", 300, {{299, 120}}}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
