#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "serial/LinePacer.h"

namespace {
const std::string kLine = "x12y-340z1000#\r\n";  // 16 bytes

std::string feed(host::LinePacer& pacer, const std::string& bytes, uint64_t us) {
    std::string out;
    pacer.admit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), us, out);
    return out;
}
}  // namespace

// A board's 100 lines a second pass untouched, also when a line comes in pieces.
TEST(LinePacer, ABoardsRatePassesWhole) {
    host::LinePacer pacer;
    std::string in, out;
    for (uint64_t i = 0; i < 1000; ++i) {
        in += kLine;
        out += feed(pacer, kLine.substr(0, 5), i * 10000);
        out += feed(pacer, kLine.substr(5), i * 10000 + 300);
    }
    EXPECT_EQ(out, in);
    EXPECT_EQ(pacer.droppedLines(), 0u);
}

// A flood: no more than the line's 11520 bytes a second (and a tenth of a second's burst) goes on, in
// whole lines; the rest is counted.
TEST(LinePacer, AFloodIsHeldToTheLinesRate) {
    host::LinePacer pacer;
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += kLine;  // 16 KB at once
    std::string out = feed(pacer, burst, 0);
    EXPECT_EQ(out.size(), 1152u / 16 * 16);
    EXPECT_EQ(pacer.droppedLines(), 1000u - 72);
    // Ten seconds of 1 MB a second, a 16 KB chunk every 16 ms.
    out.clear();
    for (uint64_t t = 16000; t <= 10000000; t += 16000) out += feed(pacer, burst, t);
    EXPECT_LE(out.size(), 115200u + 1152u);
    EXPECT_GE(out.size(), 115200u - 1152u);
    EXPECT_EQ(out.size() % kLine.size(), 0u);
    for (size_t i = 0; i < out.size(); i += kLine.size()) ASSERT_EQ(out.compare(i, kLine.size(), kLine), 0) << i;
    // After a quiet second the line takes a burst again.
    EXPECT_EQ(feed(pacer, burst, 11000000).size(), 1152u / 16 * 16);
}
