// grainflow's jitter, bounce and reading force against the double expressions they replace.
#include <gtest/gtest.h>

#include <cstdint>

#include "FixedPoints.h"
#include "Sweep.h"

int32_t jitterFor(int draw);
int32_t bounced(int32_t raw);
int32_t readingForce(int reading);

namespace {

int32_t literalBounce(int32_t raw) { return static_cast<int32_t>(static_cast<double>(-raw) * 0.35); }

int32_t literalForce(int reading) {
    return SQ15x16(static_cast<double>(static_cast<float>(reading)) / 10000.0).getInternal();
}

TEST(GrainflowArithmetic, EveryJitterDraw) {
    for (int r = -10; r < 10; ++r)
        EXPECT_EQ(jitterFor(r), static_cast<int32_t>(static_cast<double>(r) / 1000.0 * 65536.0)) << r;
    EXPECT_EQ(jitterFor(-10), -655);
    EXPECT_EQ(jitterFor(9), 589);
}

// Velocities are limited to -1.0 .. 1.0 before any bounce, and no component bounces twice in a step.
TEST(GrainflowArithmetic, BounceOfEveryLimitedVelocity) {
    int wholeProducts = 0;
    for (int32_t raw = -0x10000; raw <= 0x10000; ++raw) {
        ASSERT_EQ(bounced(raw), literalBounce(raw)) << raw;
        wholeProducts += raw % 20 == 0;
    }
    EXPECT_GT(wholeProducts, 6000);  // the multiples of 20, where 7 raw / 20 alone would be wrong
    EXPECT_EQ(bounced(3), -1);
    EXPECT_EQ(bounced(-3), 1);
    EXPECT_EQ(bounced(2), 0);
}

TEST(GrainflowArithmetic, BounceOfRandomRawValues) {
    std::uniform_int_distribution<int32_t> any(INT32_MIN + 1, INT32_MAX);
    for (uint64_t i = 0; i < kSamples; ++i) {
        const int32_t raw = any(sampler());
        if (bounced(raw) != literalBounce(raw)) FAIL() << raw;
    }
}

// sscanf's %d can hand any int to the force.
TEST(GrainflowArithmetic, ForceOfEveryReadingUpTo2To20AndRandomReadings) {
    const int32_t reach = kSanitized ? (1 << 17) : (1 << 20);
    for (int32_t r = -reach; r <= reach; ++r) ASSERT_EQ(readingForce(r), literalForce(r)) << r;
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (uint64_t i = 0; i < kSamples; ++i) {
        const int32_t r = any(sampler());
        if (readingForce(r) != literalForce(r)) FAIL() << r;
    }
    for (int32_t r : {INT32_MIN, INT32_MAX, 10000, -10000, 1000, 1, -1, 0, 1 << 19, -(1 << 19)})
        EXPECT_EQ(readingForce(r), literalForce(r)) << r;
    EXPECT_EQ(readingForce(10000), 0x10000);
    EXPECT_EQ(readingForce(1), 6);
}

}  // namespace
