// A GIF cut back at a branch and given the frames from the frame it names on: the file must be the one a
// straight recording of the final history makes, byte for byte, wherever the cut falls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Pokitto.h"
#include "recording/GifRecorder.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The picture of frame `f` on history `branch`: grains that move with the frame, noise enough that the
// encoder's output passes its write-out size now and then, and a palette that changes at frame 40.
struct Picture {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(POK_SCREEN_W * POK_SCREEN_H);
    std::vector<uint16_t> palette = std::vector<uint16_t>(256);
    Picture(uint64_t f, int branch) {
        std::mt19937 rng(static_cast<uint32_t>(f * 31 + static_cast<uint64_t>(branch) * 1000003));
        for (size_t i = 0; i < buffer.size(); i += 1 + rng() % 7) buffer[i] = static_cast<uint8_t>(rng() % 16);
        for (int i = 0; i < 256; ++i) palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257 + (f >= 40 ? 1 : 0));
    }
};

// Frame ms as the player's clock gives them: 17 ms a frame, and a stall of 70 ms after frame 23.
uint32_t msOf(uint64_t f) { return static_cast<uint32_t>(f * 17 + (f > 23 ? 70 : 0)); }

struct Cut {
    uint64_t at;  // when this many frames have been given...
    uint64_t to;  // ...cut back to this frame, and the frames from there on are another history's
};
struct Case {
    const char* name;
    uint64_t frames;  // the final history's length
    std::vector<Cut> cuts;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GifCut : public testing::TestWithParam<Case> {};

TEST_P(GifCut, EqualsAStraightRecordingOfTheFinalHistory) {
    const Case& c = GetParam();
    const char* dir = std::getenv("TMPDIR");
    const std::string base = std::string(dir && *dir ? dir : "/tmp") + "/gif-cut-" + std::to_string(::getpid()) + "-" + c.name;
    std::string error;
    // Which history each frame of the final one comes from.
    std::vector<int> historyOf;
    host::GifRecorder cut;
    ASSERT_TRUE(cut.open(base + "-cut.gif", 1, error)) << error;
    uint64_t f = 0, given = 0;
    int branch = 0;
    size_t next = 0;
    auto give = [&](uint64_t frame) {
        Picture p(frame, historyOf[frame]);
        cut.addFrame(p.buffer.data(), p.palette.data(), msOf(frame), frame);
    };
    while (f < c.frames || next < c.cuts.size()) {
        if (next < c.cuts.size() && c.cuts[next].at == given) {
            const uint64_t to = c.cuts[next++].to;
            ++branch;
            uint64_t from = cut.cutBefore(to);
            ASSERT_LE(from, to);
            ASSERT_GE(from + 3, to) << "more than the last kept frame's worth given again";
            historyOf.resize(to);
            for (uint64_t g = from; g < to; ++g) give(g);
            f = to;
            continue;
        }
        historyOf.push_back(branch);
        give(f++);
        ++given;
    }
    ASSERT_TRUE(cut.close(error)) << error;
    host::GifRecorder straight;
    ASSERT_TRUE(straight.open(base + "-straight.gif", 1, error)) << error;
    for (uint64_t g = 0; g < f; ++g) {
        Picture p(g, historyOf[g]);
        straight.addFrame(p.buffer.data(), p.palette.data(), msOf(g), g);
    }
    ASSERT_TRUE(straight.close(error)) << error;
    EXPECT_EQ(cut.framesWritten(), straight.framesWritten());
    std::string a = readFile(base + "-cut.gif"), b = readFile(base + "-straight.gif");
    EXPECT_GT(b.size(), 64u * 1024) << "the case never writes out what it encoded";
    EXPECT_TRUE(a == b) << c.name << ": " << a.size() << " bytes against " << b.size();
    std::remove((base + "-cut.gif").c_str());
    std::remove((base + "-straight.gif").c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, GifCut,
    testing::Values(Case{"to_frame_0", 60, {{30, 0}}},
                    Case{"to_frame_1", 60, {{30, 1}}},
                    Case{"to_a_kept_frame", 80, {{50, 20}}},
                    Case{"to_a_frame_not_kept", 80, {{50, 21}}},
                    Case{"across_the_stall", 80, {{50, 24}}},
                    Case{"back_one_frame", 80, {{50, 49}}},
                    Case{"to_the_last_frame_given", 80, {{50, 50}}},
                    Case{"behind_what_was_written_out", 120, {{110, 3}}},
                    Case{"twice", 120, {{60, 30}, {90, 45}}},
                    Case{"as_the_last_step", 70, {{70, 35}}}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
