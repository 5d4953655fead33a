/*
 * Pins down how floating-point values become raw SQ15x16 integers, which hold the value times
 * 65536: fractions are cut toward zero and values out of range stop at the int32_t limits.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "FixedPoints.h"
#include "Point.h"

TEST(FixedPoints, ConversionsTruncateInTheirOwnPrecision) {
    EXPECT_EQ(SQ15x16(0.15f).getInternal(), 9830);           // 0.15f * 65536 in float
    EXPECT_EQ(SQ15x16(0.123).getInternal(), 8060);           // 8060.9 truncated
    EXPECT_EQ(SQ15x16(-0.123).getInternal(), -8060);         // toward zero
    EXPECT_EQ(SQ15x16(0.5).getInternal(), 32768);
    EXPECT_EQ(SQ15x16(1000.0 / 10000.0).getInternal(), 6553);
    // Half a raw step below zero becomes 0, not -1.
    EXPECT_EQ(SQ15x16(-1.0f / 65536.0f / 2.0f).getInternal(), 0);
    SQ15x16 v = SQ15x16::fromInternal(-98304);  // -1.5
    EXPECT_EQ(static_cast<float>(v), -1.5f);
    EXPECT_EQ(static_cast<double>(v), -1.5);
    // The shift rounds down, so -1.5 gives -2 where a cast would give -1.
    EXPECT_EQ(v.getInteger(), -2);  // arithmetic shift
}

TEST(FixedPoints, ConversionsSaturateOutsideTheRawRange) {
    EXPECT_EQ(SQ15x16(40000.0).getInternal(), INT32_MAX);
    EXPECT_EQ(SQ15x16(-40000.0).getInternal(), INT32_MIN);
    EXPECT_EQ(SQ15x16(-32768.0).getInternal(), INT32_MIN);  // exactly representable
    // 32768 x 65536 is 2^31, one more than INT32_MAX.
    EXPECT_EQ(SQ15x16(32768.0f).getInternal(), INT32_MAX);
    EXPECT_EQ(SQ15x16(1e30f).getInternal(), INT32_MAX);
    EXPECT_EQ(SQ15x16(-1e300).getInternal(), INT32_MIN);
}

TEST(FixedPoints, PointStartsAtZero) {
    Point p;
    EXPECT_EQ(p.x.getInternal(), 0);
    EXPECT_EQ(p.y.getInternal(), 0);
}
