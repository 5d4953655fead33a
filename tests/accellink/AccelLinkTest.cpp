#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AccelLink.h"

namespace {

// One receiver's line buffer, fed byte by byte as the toys feed it.
struct Receiver {
    char buffer[accel::kLineBufferSize] = {};
    int count = 0;
    std::vector<AccelReading> accepted;
    int lines = 0;

    void feed(const std::string& bytes) {
        for (char b : bytes) {
            AccelReading r{};
            if (accel::gatherByte(buffer, count, b, r)) accepted.push_back(r);
            if (b == '\n') ++lines;
        }
    }
};

std::optional<AccelReading> one(const std::string& line) {
    Receiver rx;
    rx.feed(line);
    EXPECT_EQ(rx.count, 0) << "a line feed starts a new line";
    if (rx.accepted.empty()) return std::nullopt;
    return rx.accepted.back();
}

}  // namespace

TEST(AccelLink, LinesAreAcceptedExactlyAsTheParseFormatReadsThem) {
    struct Case {
        std::string line;
        bool accepted;
        int x, y, z;
    } cases[] = {
        {"x12y-34z5#\r\n", true, 12, -34, 5},
        {"x1y2z3\n", true, 1, 2, 3},
        {"x 1y+2z\t3#\r\n", true, 1, 2, 3},
        {"x\r\v\f1y2z3\n", true, 1, 2, 3},
        {"x1y2z3 trailing junk\n", true, 1, 2, 3},
        {"x-9999y-9999z-999#\r\n", true, -9999, -9999, -999},       // 20 bytes, stored whole
        {"x-1000y-1000z-1000#\r\n", true, -1000, -1000, -1000},     // LF dropped, still ends the line
        {"x-10000y-10000z-10000#\r\n", true, -10000, -10000, -1000},  // z cut to its leading digits
        {"x123456789y123456789z1#\r\n", false, 0, 0, 0},           // first 20 bytes end before the z
        {"x2147483647y-2147483648z0\n", false, 0, 0, 0},           // 25 bytes: z cut off
        {"x2147483647y0z-21474\n", true, 2147483647, 0, -21474},
        {"x-2147483648y0z0\n", true, -2147483648, 0, 0},
        {"x2147483648y0z0\n", false, 0, 0, 0},                     // out of int range
        {"x-2147483649y0z0\n", false, 0, 0, 0},
        {"x0000000000001y2z3\n", true, 1, 2, 3},
        {" x1y2z3\n", false, 0, 0, 0},
        {"X1Y2Z3\n", false, 0, 0, 0},
        {"x1 y2z3\n", false, 0, 0, 0},
        {"x1y2z\n", false, 0, 0, 0},
        {"x+y2z3\n", false, 0, 0, 0},
        {"\n", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto r = one(c.line);
        ASSERT_EQ(r.has_value(), c.accepted) << '"' << c.line << '"';
        if (r) {
            EXPECT_EQ(r->x, c.x) << c.line;
            EXPECT_EQ(r->y, c.y) << c.line;
            EXPECT_EQ(r->z, c.z) << c.line;
        }
    }
}

TEST(AccelLink, ZeroByteInsideALineEndsTheParsedText) {
    // Built with an explicit length: the literal table above stops at the NUL.
    std::string line("x1y2z3\0#\r\n", 10);
    EXPECT_TRUE(one(line).has_value());
    EXPECT_FALSE(one(std::string("x1y2\0z3\n", 8)).has_value());
}

TEST(AccelLink, ALineSplitOverManyDeliveriesIsGatheredUntilItsLineFeed) {
    Receiver rx;
    for (std::string part : {"x", "1", "2y", "-3", "4z5#", "\r"}) {
        rx.feed(part);
        EXPECT_TRUE(rx.accepted.empty());
    }
    rx.feed("\nx7");
    ASSERT_EQ(rx.accepted.size(), 1u);
    EXPECT_EQ(rx.accepted[0].x, 12);
    EXPECT_EQ(rx.accepted[0].y, -34);
    EXPECT_EQ(rx.count, 2);  // the next line has begun
}

TEST(AccelLink, BytesALongerLineLeftBehindTakeNoPart) {
    Receiver rx;
    rx.feed("x100y200z300#\r\n");
    rx.feed("x1y2z\n");
    EXPECT_EQ(rx.accepted.size(), 1u);
    EXPECT_EQ(rx.lines, 2);
}

TEST(AccelLink, AfterAnOverlongLineTheNextIsReceivedNormally) {
    Receiver rx;
    rx.feed("x1111y2222z" + std::string(100, '9') + "#\r\n");
    ASSERT_EQ(rx.accepted.size(), 1u);
    EXPECT_EQ(rx.accepted[0].z, 999999999);  // the nine digits that fit in the first 20 bytes
    rx.feed("x4y5z6#\r\n");
    ASSERT_EQ(rx.accepted.size(), 2u);
    EXPECT_EQ(rx.accepted[1].x, 4);
    EXPECT_EQ(rx.accepted[1].z, 6);
}
