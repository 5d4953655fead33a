// The toys' sinf, cosf and sincosf by mode (ToyMaths.cpp, linked as the boards link the toys): console
// mode gives the console library's bits, which tests/console/newlib-maths.sh proves over every reachable
// angle in the rig; these rows are from that run. The default mode stays this C library's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "NewlibMaths.h"

extern "C" {
float __real_sinf(float x);
float __real_cosf(float x);
}

namespace {

struct Row {
    uint32_t x, sine, cosine;
};

// The six reachable angles where the console's force differs from a correctly rounding library's
// (sinf at +-42.8999 and +-1.1000, cosf at +-5.8000), an angle past 2^15 where the library's
// reduction keeps a fraction above one half, and plain ones.
constexpr Row kConsole[] = {
    {0xC22B9984, 0x3F621154, 0x3EF03EB3}, {0x422B9984, 0xBF621154, 0x3EF03EB3},
    {0x3F8CCD59, 0x3F6426A9, 0x3EE83BCC}, {0xBF8CCD59, 0xBF6426A9, 0x3EE83BCC},
    {0xC0B99994, 0x3EEDE0A6, 0x3F62B154}, {0x40B99994, 0xBEEDE0A6, 0x3F62B154},
    {0xC7000831, 0xBD373AB0, 0xBF7FBE65}, {0x00000000, 0x00000000, 0x3F800000},
};

// Through volatile pointers, as a toy's call: nothing folded, the call bound by the link.
float (*volatile sine)(float) = sinf;
float (*volatile cosine)(float) = cosf;
void (*volatile both)(float, float*, float*) = sincosf;

struct ModeGuard {
    ~ModeGuard() { replay::setConsoleMaths(false); }
};

TEST(ToyMaths, ConsoleModeGivesTheConsoleLibrarysBits) {
    ModeGuard guard;
    replay::setConsoleMaths(true);
    for (const Row& r : kConsole) {
        SCOPED_TRACE(testing::Message() << std::hex << "x 0x" << r.x);
        const float x = replay::floatFromBits(r.x);
        EXPECT_EQ(replay::floatBits(replay::newlibSinf(x)), r.sine);
        EXPECT_EQ(replay::floatBits(replay::newlibCosf(x)), r.cosine);
        EXPECT_EQ(replay::floatBits(sine(x)), r.sine);
        EXPECT_EQ(replay::floatBits(cosine(x)), r.cosine);
        float s = 0, c = 0;
        both(x, &s, &c);
        EXPECT_EQ(replay::floatBits(s), r.sine);
        EXPECT_EQ(replay::floatBits(c), r.cosine);
    }
}

TEST(ToyMaths, DefaultModeIsThisLibrarys) {
    replay::setConsoleMaths(false);
    int differ = 0;
    for (const Row& r : kConsole) {
        const float x = replay::floatFromBits(r.x);
        EXPECT_EQ(replay::floatBits(sine(x)), replay::floatBits(__real_sinf(x)));
        EXPECT_EQ(replay::floatBits(cosine(x)), replay::floatBits(__real_cosf(x)));
        float s = 0, c = 0;
        both(x, &s, &c);
        EXPECT_EQ(replay::floatBits(s), replay::floatBits(__real_sinf(x)));
        EXPECT_EQ(replay::floatBits(c), replay::floatBits(__real_cosf(x)));
        differ += replay::floatBits(s) != r.sine || replay::floatBits(c) != r.cosine;
    }
    // A library that rounds correctly gives other bits at the force's six angles at least.
    EXPECT_GE(differ, 6);
}

}  // namespace
