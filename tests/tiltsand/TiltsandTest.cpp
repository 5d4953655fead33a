// tiltsand through its own globals and the SDK's frame loop, on the desktop board's virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "../support/Replay.h"
#include "HostBoard.h"
#include "Orvane_GrainBed.h"
#include "Point.h"
#include "Pokitto.h"
#include "board.h"

extern float angle;
extern int accelerometer[3][10];
extern bool testMode;
extern Point force;
extern Orvane_GrainBed sand;
int16_t bedInput(SQ15x16 component);

// Puts the application's bed back to how static construction left it, so each test starts as at power-on.
struct GrainBedProbe {
    static void reset(Orvane_GrainBed& bed) {
        std::free(bed.bitmap);
        std::free(bed.grain);
        bed.bitmap = nullptr;
        bed.grain = nullptr;
    }
};

// calloc for the whole test binary: fails while failCalloc is set.
static bool failCalloc = false;
extern "C" void* __real_calloc(size_t, size_t);
extern "C" void* __wrap_calloc(size_t n, size_t size) { return failCalloc ? nullptr : __real_calloc(n, size); }

namespace {


std::string tenLines(int x, int y) {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "0 serial x" + std::to_string(x) + "y" + std::to_string(y) + "z0\\r\\n\n";
    return s;
}

class Tiltsand : public ::testing::Test {
protected:
    void SetUp() override {
        GrainBedProbe::reset(sand);
        testMode = false;
        for (auto& row : accelerometer)
            for (int& v : row) v = 0;
    }

    void run(const std::string& script, uint64_t n, uint32_t seed = 7) { replayApp(script, n, seed, frames); }

    static uint8_t at(const Frame& f, int x, int y) { return pixelOf(f, x, y); }

    static std::vector<std::pair<int, int>> white(const Frame& f) {
        std::vector<std::pair<int, int>> p;
        for (int y = 0; y < POK_SCREEN_H; ++y)
            for (int x = 0; x < POK_SCREEN_W; ++x)
                if (at(f, x, y) == 1) p.push_back({x, y});
        return p;
    }

    // Cells of the application's bed against a bed of our own, placed from the same seed and stepped
    // with the inputs the frames should have given.
    static void expectSameAsTwin(uint32_t seed, int frameCount, int16_t ax, int16_t ay) {
        board::rngSeed(seed);  // the board's generator, as Core::begin() seeded it
        Orvane_GrainBed twin(55, 44, 256, 1, 32, false);
        ASSERT_TRUE(twin.begin());
        twin.clear();
        twin.randomize();
        for (int f = 0; f < frameCount; ++f) twin.iterate(ax, ay, 64);
        for (grain_count_t i = 0; i < 256; ++i) {
            dimension_t x1, y1, x2, y2;
            sand.getPosition(i, &x1, &y1);
            twin.getPosition(i, &x2, &y2);
            ASSERT_EQ(x1, x2) << "grain " << i;
            ASSERT_EQ(y1, y2) << "grain " << i;
        }
    }

    static int markedCells() {
        int n = 0;
        for (dimension_t y = 0; y < 44; ++y)
            for (dimension_t x = 0; x < 55; ++x) n += sand.getPixel(x, y);
        return n;
    }

    std::vector<Frame> frames;
};

}  // namespace

TEST_F(Tiltsand, PowerOnWithoutAccelerometerStepsWithZeroTiltAndDrawsOnePixel) {
    run("", 30, 11);
    EXPECT_EQ(force.x.getInternal(), 0);
    EXPECT_EQ(force.y.getInternal(), 0);
    expectSameAsTwin(11, 30, 0, 0);
    EXPECT_EQ(white(frames.back()), (std::vector<std::pair<int, int>>{{55, 44}}));
}

TEST_F(Tiltsand, ForceFromTheMeanOfTenReadings) {
    struct Case {
        const char* name;
        std::string script;
        int32_t rawX, rawY;
        int16_t ax, ay;
        size_t pixels;
        std::pair<int, int> end;
    } cases[] = {
        {"ten x readings of 123", tenLines(123, 0), 8060, 0, 1229, 0, 13, {67, 44}},
        {"ten x readings of -123", tenLines(-123, 0), -8060, 0, -1229, 0, 13, {43, 44}},
        {"ten readings of 1", tenLines(1, 0), 65, 0, 9, 0, 1, {55, 44}},
        {"one reading of 1000", "0 serial x1000y0z0\\n\n", 6553, 0, 999, 0, 10, {64, 44}},
        {"ten readings of 500", tenLines(500, 0), 32768, 0, 5000, 0, 51, {105, 44}},
        {"ten y readings of 1000", tenLines(0, 1000), 0, 65536, 0, 10000, 44, {55, 87}},
        {"1000 on both axes", tenLines(1000, 1000), 65536, 65536, 10000, 10000, 44, {98, 87}},
        {"-1000 on both axes", tenLines(-1000, -1000), -65536, -65536, -10000, -10000, 45, {11, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        run(c.script, 1);
        EXPECT_EQ(force.x.getInternal(), c.rawX) << c.name;
        EXPECT_EQ(force.y.getInternal(), c.rawY) << c.name;
        EXPECT_EQ(bedInput(force.x), c.ax) << c.name;
        EXPECT_EQ(bedInput(force.y), c.ay) << c.name;
        auto line = white(frames[0]);
        EXPECT_EQ(line.size(), c.pixels) << c.name;
        EXPECT_EQ(at(frames[0], c.end.first, c.end.second), 1) << c.name;
        EXPECT_EQ(at(frames[0], 55, 44), 1) << c.name;
    }
}

TEST_F(Tiltsand, StrongTiltClampsInsteadOfReversingTheGrains) {
    // A mean of 5000 is a force of 5.0: 50000 would wrap to -15536 in 16 bits.
    run(tenLines(5000, 0), 60, 3);
    EXPECT_EQ(bedInput(force.x), 32767);
    EXPECT_EQ(bedInput(SQ15x16(-5.0)), -32768);
    expectSameAsTwin(3, 60, 32767, 0);
    int right = 0;
    for (grain_count_t i = 0; i < 256; ++i) {
        dimension_t x, y;
        sand.getPosition(i, &x, &y);
        right += x >= 50;
    }
    EXPECT_GT(right, 200);
    // The line's end clamps too, and still points right.
    EXPECT_EQ(at(frames.back(), 109, 44), 1);
}

TEST_F(Tiltsand, TestModeAtAngleZeroPullsDownWithG) {
    run("0 press c\n", 1);
    EXPECT_TRUE(testMode);
    EXPECT_EQ(force.x.getInternal(), 0);
    EXPECT_EQ(force.y.getInternal(), 9830);
    EXPECT_EQ(bedInput(force.y), 1499);  // one less than 10000 x 0.15
    auto line = white(frames[0]);
    EXPECT_EQ(line.size(), 15u);
    EXPECT_EQ(line.back(), (std::pair<int, int>{55, 58}));
}

TEST_F(Tiltsand, GrainsAreRedUpTo128AndCyanFrom129UnderTheLine) {
    run("", 1);
    for (grain_count_t i : std::initializer_list<grain_count_t>{0, 128, 129, 255}) {
        dimension_t x, y;
        sand.getPosition(i, &x, &y);
        if (2 * x <= 55 && 55 <= 2 * x + 1 && 2 * y <= 44 && 44 <= 2 * y + 1) continue;  // under the line
        uint8_t want = i > 128 ? 3 : 7;
        // A later grain cannot share the cell, so the block shows this grain's colour.
        EXPECT_EQ(at(frames[0], 2 * x, 2 * y), want) << "grain " << i;
        EXPECT_EQ(at(frames[0], 2 * x + 1, 2 * y + 1), want) << "grain " << i;
    }
    EXPECT_EQ(at(frames[0], 55, 44), 1);
}

TEST_F(Tiltsand, HoldingCTogglesOnceAndPressingAgainTogglesBack) {
    run("3 press c\n", 100);
    EXPECT_TRUE(testMode);
    SetUp();
    run("3 press c\n50 release c\n52 press c\n", 100);
    EXPECT_FALSE(testMode);
}

TEST_F(Tiltsand, BWhileLeftIsHeldComputesTheFrameFromAngleZero) {
    run("0 press c\n2 press left\n10 press b\n", 11);
    EXPECT_FLOAT_EQ(angle, 0.0f);
    EXPECT_EQ(force.x.getInternal(), 0);
    EXPECT_EQ(force.y.getInternal(), 9830);
}

TEST_F(Tiltsand, AThousandResetsKeepOneMarkedCellPerGrain) {
    std::string script;
    for (int i = 0; i < 1000; ++i)
        script += std::to_string(2 * i) + " press b\n" + std::to_string(2 * i + 1) + " release b\n";
    run(script, 2000, 4);
    EXPECT_EQ(markedCells(), 256);
    for (grain_count_t i = 0; i < 256; ++i) {
        dimension_t x, y;
        sand.getPosition(i, &x, &y);
        EXPECT_TRUE(sand.getPixel(x, y));
    }
}

TEST_F(Tiltsand, HistoryKeepsTheLastTenAcceptedReadingsNewestFirst) {
    std::string script;
    for (int i = 1; i <= 11; ++i) {
        script += "0 serial x" + std::to_string(i) + "y" + std::to_string(-i) + "z" + std::to_string(100 + i) + "\\n\n";
        if (i == 5) script += "0 serial x99y99z\\n\n";  // rejected: changes nothing
    }
    run(script, 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(accelerometer[0][i], 11 - i);
        EXPECT_EQ(accelerometer[1][i], -(11 - i));
        EXPECT_EQ(accelerometer[2][i], 111 - i);
    }
}

TEST_F(Tiltsand, LinesSplitOverFramesReachTheHistoryWhenComplete) {
    run("0 serial x30\n1 serial 0y\n2 serial 1z2\\r\n3 serial \\nx\n", 4);
    EXPECT_EQ(accelerometer[0][0], 300);
    EXPECT_EQ(accelerometer[1][0], 1);
    EXPECT_EQ(accelerometer[2][0], 2);
    EXPECT_EQ(accelerometer[0][1], 0);
    run("0 serial 7y8z9\\n\n", 1);  // the x after the line feed began the next line
    EXPECT_EQ(accelerometer[0][0], 7);
    EXPECT_EQ(accelerometer[0][1], 300);
}

TEST_F(Tiltsand, WithoutBedStorageTheToyRunsOnAndPlacesGrainsOnceMemoryIsThere) {
    failCalloc = true;
    run("0 serial x500y0z0\\n\n", 5);  // the first begin() fails
    failCalloc = false;
    // No grains, but the frame loop and the force line go on.
    for (const Frame& f : frames)
        for (uint8_t p : f) ASSERT_TRUE(p == 0 || p == 1);
    EXPECT_EQ(accelerometer[0][0], 500);
    EXPECT_EQ(white(frames.back()).size(), 5u);  // a mean of 50: xl 4 (0.04998 through float)
    SetUp();
    run("1 press b\n", 3);  // a reset tries again
    EXPECT_EQ(markedCells(), 256);
}
