// grainflow through its own globals and its own main, on the desktop board's virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "../support/Replay.h"
#include "HostBoard.h"
#include "Point.h"
#include "Pokitto.h"
#include "board.h"

class Grain {
public:
    Point position;
    Point velocity;
};

extern Grain sands[100];
extern Point force;
extern int inputs[3];
extern float angle;
extern bool testMode;
void init();
void stepGrain(Grain& s);

namespace {

constexpr int32_t kOne = 0x10000;

int32_t jitterOf(int r) { return static_cast<int32_t>(static_cast<double>(r) / 1000.0 * 65536.0); }

class Grainflow : public ::testing::Test {
protected:
    void SetUp() override {
        testMode = false;
        inputs[0] = inputs[1] = inputs[2] = 0;
    }

    // Runs grainflow's main for `n` frames with the script; keeps every frame.
    void run(const std::string& script, uint64_t n, uint32_t seed = 5) { replayApp(script, n, seed, frames); }

    // The SDK up, but no frame loop: for stepping single grains. The jitter each random(-10, 10) draw
    // will give is read off the same generator beforehand.
    std::vector<int32_t> startWithJitter(uint32_t seed, int draws) {
        std::srand(seed);
        std::vector<int32_t> j;
        for (int i = 0; i < draws; ++i) j.push_back(jitterOf(-10 + std::rand() % 20));
        host::Config config;
        config.seedGiven = true;
        config.seed = seed;
        host::configure(config);
        Pokitto::Core::begin();
        return j;
    }

    static uint8_t at(const Frame& f, int x, int y) { return pixelOf(f, x, y); }

    std::vector<Frame> frames;
};

Grain grain(int32_t x, int32_t y, int32_t vx, int32_t vy) {
    Grain g;
    g.position.x = SQ15x16::fromInternal(x);
    g.position.y = SQ15x16::fromInternal(y);
    g.velocity.x = SQ15x16::fromInternal(vx);
    g.velocity.y = SQ15x16::fromInternal(vy);
    return g;
}

void setForce(int32_t x, int32_t y) {
    force.x = SQ15x16::fromInternal(x);
    force.y = SQ15x16::fromInternal(y);
}

void drawBlock(int cx, int cy) {
    Pokitto::Display::setColor(3);
    Pokitto::Display::fillRect(static_cast<int16_t>(2 * cx), static_cast<int16_t>(2 * cy), 2, 1);
}

}  // namespace

TEST_F(Grainflow, InitPlacesEveryGrainOnAWholeCellInsideTheStartRanges) {
    startWithJitter(9, 0);
    std::set<int> xs, ys;
    for (int round = 0; round < 30; ++round) {
        for (Grain& s : sands) s.velocity = Point{SQ15x16::fromInternal(5), SQ15x16::fromInternal(-5)};
        init();
        for (const Grain& s : sands) {
            ASSERT_EQ(s.position.x.getInternal() & 0xFFFF, 0);
            ASSERT_EQ(s.position.y.getInternal() & 0xFFFF, 0);
            ASSERT_EQ(s.velocity.x.getInternal(), 0);
            ASSERT_EQ(s.velocity.y.getInternal(), 0);
            xs.insert(s.position.x.getInteger());
            ys.insert(s.position.y.getInteger());
        }
    }
    EXPECT_EQ(*xs.begin(), 2);
    EXPECT_EQ(*xs.rbegin(), 52);
    EXPECT_EQ(*ys.begin(), 2);
    EXPECT_EQ(*ys.rbegin(), 41);
}

TEST_F(Grainflow, JitterIsTheTruncatedDoubleOfTheDraw) {
    EXPECT_EQ(jitterOf(-10), -655);
    EXPECT_EQ(jitterOf(-1), -65);
    EXPECT_EQ(jitterOf(0), 0);
    EXPECT_EQ(jitterOf(9), 589);
}

// Walls and bounces; the wanted limited velocity is reached by taking the known jitter off beforehand.
TEST_F(Grainflow, WallsClampAndBounceOnlyPastTheLimits) {
    struct Case {
        int32_t x, vx;  // start x, and the limited velocity.x this step reaches (force 2.0 reaches 1.0)
        int32_t force;
        int32_t endX, endVx;
    } cases[] = {
        {53 * kOne, 0, 2 * kOne, 53 * kOne, -22937},  // tentative 54.0: back to 53.0, -0.35
        {52 * kOne, 0, 2 * kOne, 53 * kOne, kOne},    // exactly on the limit: no bounce
        {2 * kOne, 0, -2 * kOne, 2 * kOne, 22937},
        {2 * kOne, -3, 0, 2 * kOne, 1},  // small bounces: -3 -> 1
        {2 * kOne, -2, 0, 2 * kOne, 0},
        {2 * kOne, -1, 0, 2 * kOne, 0},
        {53 * kOne, 3, 0, 53 * kOne, -1},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> j = startWithJitter(21, 2);
        Pokitto::Display::clear();
        int32_t startVx = c.force ? 0 : c.vx - j[0];
        Grain s = grain(c.x, 20 * kOne + kOne / 2, startVx, 0);
        setForce(c.force, 0);
        stepGrain(s);
        EXPECT_EQ(s.position.x.getInternal(), c.endX) << "from x " << c.x << " vx " << c.vx;
        EXPECT_EQ(s.velocity.x.getInternal(), c.endVx) << "from x " << c.x << " vx " << c.vx;
        EXPECT_EQ(s.velocity.y.getInternal(), j[1]);  // the second draw, for y
    }
}

TEST_F(Grainflow, VelocityIsLimitedToOneCellPerFrameAndHugeSumsDoNotWrap) {
    struct Case {
        int32_t v, force, want;
    } cases[] = {
        {kOne, kOne, kOne}, {-kOne, -kOne, -kOne}, {kOne, INT32_MAX, kOne}, {-kOne, INT32_MIN, -kOne},
    };
    for (const Case& c : cases) {
        startWithJitter(3, 2);
        Pokitto::Display::clear();
        Grain s = grain(20 * kOne, 20 * kOne, c.v, 0);
        setForce(c.force, 0);
        stepGrain(s);
        EXPECT_EQ(s.velocity.x.getInternal(), c.want) << c.v << " + " << c.force;
    }
}

// Each row of the collision response, with the other grain drawn where the step's test reads it.
TEST_F(Grainflow, CollisionResponseFollowsTheDirectionOfTheMove) {
    const int32_t half = kOne / 2;
    struct Case {
        const char* name;
        int32_t x, y, fx, fy;
        std::vector<std::pair<int, int>> taken;
        int32_t endX, endY;      // -1: the tentative coordinate
        int bouncedX, bouncedY;  // 1 when that component bounced
    } cases[] = {
        {"straight down", 10 * kOne + half, 10 * kOne, 0, 2 * kOne, {{10, 11}}, -1, 10 * kOne, 0, 1},
        {"sideways", 10 * kOne, 10 * kOne + half, 2 * kOne, 0, {{11, 10}}, 10 * kOne, -1, 1, 0},
        {"diagonal vy < vx, column free", 10 * kOne, 10 * kOne, 2 * kOne, -2 * kOne, {{11, 9}}, 10 * kOne, -1, 1, 0},
        {"diagonal vy < vx, both taken", 10 * kOne, 10 * kOne, 2 * kOne, -2 * kOne, {{11, 9}, {10, 9}}, 10 * kOne,
         10 * kOne, 1, 1},
        {"diagonal vy >= vx, row free", 10 * kOne, 10 * kOne, -2 * kOne, 2 * kOne, {{9, 11}}, -1, 10 * kOne, 0, 1},
        {"diagonal vy >= vx, both taken", 10 * kOne, 10 * kOne, -2 * kOne, 2 * kOne, {{9, 11}, {9, 10}}, 10 * kOne,
         10 * kOne, 1, 1},
        {"destination free", 10 * kOne, 10 * kOne, 2 * kOne, 2 * kOne, {{10, 11}, {11, 10}}, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> j = startWithJitter(8, 2);
        Pokitto::Display::clear();
        for (auto [cx, cy] : c.taken) drawBlock(cx, cy);
        Grain s = grain(c.x, c.y, 0, 0);
        setForce(c.fx, c.fy);
        stepGrain(s);
        auto limit = [](int64_t v) { return static_cast<int32_t>(v > kOne ? kOne : v < -kOne ? -kOne : v); };
        int32_t vx = limit(static_cast<int64_t>(c.fx) + j[0]), vy = limit(static_cast<int64_t>(c.fy) + j[1]);
        auto bounced = [](int32_t v) { return static_cast<int32_t>(static_cast<double>(-v) * 0.35); };
        EXPECT_EQ(s.position.x.getInternal(), c.endX < 0 ? c.x + vx : c.endX) << c.name;
        EXPECT_EQ(s.position.y.getInternal(), c.endY < 0 ? c.y + vy : c.endY) << c.name;
        EXPECT_EQ(s.velocity.x.getInternal(), c.bouncedX ? bounced(vx) : vx) << c.name;
        EXPECT_EQ(s.velocity.y.getInternal(), c.bouncedY ? bounced(vy) : vy) << c.name;
    }
}

TEST_F(Grainflow, FrameStepSeesTheOtherGrainsSoTheyStackInsteadOfSharingCells) {
    // Test mode from frame 0 pulls every grain down. With the other grains in the picture the falling
    // ones land on those below; grains that fell through each other would crowd the bottom row.
    run("0 press c\n1 release c\n", 400, 12);
    std::set<std::pair<int, int>> cells;
    int bottom = 0;
    for (const Grain& s : sands) {
        cells.insert({s.position.x.getInteger(), s.position.y.getInteger()});
        bottom += s.position.y.getInteger() == 42;
    }
    EXPECT_GT(cells.size(), 90u);
    EXPECT_LT(bottom, 60);
}

TEST_F(Grainflow, TestModeAtAngleZeroDrawsTheLineStraightDown) {
    run("0 press c\n", 2);
    EXPECT_TRUE(testMode);
    EXPECT_EQ(force.x.getInternal(), 0);
    EXPECT_EQ(force.y.getInternal(), 9830);  // 0.15f * 65536 truncated
    for (int y = 44; y < POK_SCREEN_H; ++y) EXPECT_EQ(at(frames[1], 55, y), 1) << "row " << y;
    EXPECT_EQ(at(frames[1], 55, 43), 0);
}

TEST_F(Grainflow, HoldingLeftThenBothStepsTheAngleInDoubleAndStoresFloat) {
    run("0 press left\n10 release left\n", 10);
    EXPECT_FLOAT_EQ(angle, -1.0f);
    run("0 press left\n0 press right\n", 1);
    EXPECT_NE(angle, 0.0f);  // -0.1 then +0.1, each rounded to float
    EXPECT_NEAR(angle, -1.49e-9, 0.1e-9);
}

TEST_F(Grainflow, BAndCInOneFrameReplaceTheGrainsThenToggleBeforeTheForce) {
    auto freshThisFrame = [] {
        // Velocities zeroed by the reset, then one step under the test-mode force (0, 9830) plus jitter.
        for (const Grain& s : sands) {
            int32_t vx = s.velocity.x.getInternal(), vy = s.velocity.y.getInternal();
            if (vx < -655 || vx > 589 || vy < 9830 - 655 || vy > 9830 + 589) return false;
        }
        return true;
    };
    run("5 press b\n5 press c\n", 6);
    EXPECT_TRUE(testMode);
    EXPECT_TRUE(freshThisFrame());
    SetUp();
    run("5 press c\n", 6);  // without the reset, five frames of jitter already lie in the velocities
    EXPECT_FALSE(freshThisFrame());
}

TEST_F(Grainflow, MarkersShowBytesReadAndLinesAccepted) {
    run("1 serial x1000y-2z3#\\r\\n\n2 serial x1y\\n\n4 serial x10000y0z0\\n\n", 5);
    struct Case {
        int frame;
        uint8_t byteMark, lineMark;
    } cases[] = {{0, 0, 0}, {1, 7, 7}, {2, 7, 0}, {3, 0, 0}, {4, 7, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(at(frames[static_cast<size_t>(c.frame)], 1, 1), c.byteMark) << "frame " << c.frame;
        EXPECT_EQ(at(frames[static_cast<size_t>(c.frame)], 3, 1), c.lineMark) << "frame " << c.frame;
    }
    EXPECT_EQ(inputs[0], 10000);
    EXPECT_EQ(force.x.getInternal(), kOne);  // 10000 is exactly 1.0
}

TEST_F(Grainflow, AccelerometerReadingBecomesTheForceAndItsLine) {
    run("0 serial x1000y0z0\\n\n", 1);
    EXPECT_EQ(force.x.getInternal(), 6553);
    for (int x = 55; x < POK_SCREEN_W; ++x) EXPECT_EQ(at(frames[0], x, 44), 1) << x;  // dx 119, clipped
    SetUp();
    run("0 serial x1y0z0\\n\n", 1);
    EXPECT_EQ(force.x.getInternal(), 6);
}

TEST_F(Grainflow, HugeReadingSaturatesTheForceAndKeepsTheLinePointingItsWay) {
    struct Case {
        const char* line;
        int32_t raw;
        int lineEndX, emptyX;  // a pixel the line reaches and one on the other side of the centre
    } cases[] = {{"x999999999y0z0", INT32_MAX, 109, 54}, {"x-999999999y0z0", INT32_MIN, 0, 56}};
    for (const Case& c : cases) {
        SetUp();
        run(std::string("0 serial ") + c.line + "\\n\n", 3);
        EXPECT_EQ(force.x.getInternal(), c.raw) << c.line;
        EXPECT_EQ(at(frames[2], c.lineEndX, 44), 1) << c.line;
        EXPECT_EQ(at(frames[2], c.emptyX, 44), 0) << c.line;
        for (const Grain& s : sands) {
            EXPECT_LE(s.velocity.x.getInternal(), kOne);
            EXPECT_GE(s.velocity.x.getInternal(), -kOne);
        }
    }
}
