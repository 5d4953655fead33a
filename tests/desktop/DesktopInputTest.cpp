// The desktop player's input parts that need no window: virtual accelerometers, live input timing and
// the status line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AccelLink.h"
#include "HostBoard.h"
#include "Pokitto.h"
#include "SerialLine.h"
#include "window/StatusLine.h"
#include "window/StripFont.h"
#include "TiltSource.h"
#include "board.h"

namespace {

int lines(const std::string& bytes) {
    int n = 0;
    for (char c : bytes) n += c == '\n';
    return n;
}

}  // namespace

TEST(Tilt, ReadingsLookLikeARealBoardAndParse) {
    struct Case {
        host::Tilt tilt;
        host::Reading want;
    } cases[] = {
        {{0, 0}, {0, 0, 1000}},          // flat: all of gravity on z
        {{1, 0}, {1000, 0, 0}},          // on its edge
        {{0, -0.6}, {0, -600, 800}},
        {{3, 4}, {600, 800, 0}},         // beyond 1 g: limited in its own direction
        {{-0.5, 0.5}, {-500, 500, 707}},
    };
    for (const Case& c : cases) {
        host::Reading r = host::readingFor(c.tilt);
        EXPECT_EQ(std::make_tuple(r.x, r.y, r.z), std::make_tuple(c.want.x, c.want.y, c.want.z));
        std::string line = host::boardLine(r);
        ASSERT_EQ(line.substr(line.size() - 3), "#\r\n");
        AccelReading parsed;
        ASSERT_TRUE(accel::parseLine(line.data(), static_cast<int>(line.size()), parsed)) << line;
        EXPECT_EQ(std::make_tuple(parsed.x, parsed.y, parsed.z), std::make_tuple(r.x, r.y, r.z));
    }
    host::Tilt p = host::pointerTilt(44, -88, 88);
    EXPECT_DOUBLE_EQ(p.x, 0.5);
    EXPECT_DOUBLE_EQ(p.y, -1.0);
}

TEST(Tilt, FeedsSendAHundredLinesASecondAndCatchUpOnlyALittle) {
    host::TiltFeed demo(host::TiltFeed::Demo);
    int sent = 0;
    for (uint32_t ms = 0; ms < 1000; ms += 3) sent += lines(demo.poll(ms));
    EXPECT_EQ(sent, 100);  // lines at 0, 10 ... 990 ms
    EXPECT_EQ(lines(demo.poll(999)), 0);
    EXPECT_EQ(lines(demo.poll(1009)), 1);
    EXPECT_EQ(lines(demo.poll(60000)), 10);  // after a stall the board does not flood the port
    // The demo turns: a quarter turn later the tilt points along x.
    host::Tilt a = host::demoTilt(0), b = host::demoTilt(4000);
    EXPECT_NEAR(a.x, 0, 1e-9);
    EXPECT_GT(a.y, 0.5);
    EXPECT_GT(b.x, 0.5);
    EXPECT_NEAR(b.y, 0, 1e-9);

    host::TiltFeed pointer(host::TiltFeed::Pointer);
    pointer.setPointer({0.25, 0});
    std::string bytes = pointer.poll(0);
    EXPECT_EQ(bytes, "x250y0z968#\r\n");
}

TEST(Tilt, KeysTiltWhileHeldAndEaseBackToLevel) {
    host::KeyTilt keys;
    keys.advance(host::KeyTilt::Right | host::KeyTilt::Up, 300);
    EXPECT_NEAR(keys.tilt().x, 0.45, 1e-9);
    EXPECT_NEAR(keys.tilt().y, -0.45, 1e-9);
    keys.advance(host::KeyTilt::Right, 2000);
    EXPECT_DOUBLE_EQ(keys.tilt().x, 1.0);  // no further than on its edge
    double before = keys.tilt().x;
    keys.advance(0, 100);
    EXPECT_LT(keys.tilt().x, before);
    EXPECT_GT(keys.tilt().x, 0.0);  // gently
    keys.advance(0, 5000);
    EXPECT_EQ(keys.tilt().x, 0.0);
    EXPECT_EQ(keys.tilt().y, 0.0);
}

TEST(Tilt, TracesReplayLinesAtTheirTimesAndRejectBadFiles) {
    std::istringstream good("# a trace\n0 x1y2z3#\n\n25 x4y5z6#\n25 junk\\x00\n");
    std::vector<host::TraceLine> trace;
    std::string error;
    ASSERT_TRUE(host::parseTrace(good, "t", trace, error)) << error;
    host::TiltFeed feed(host::TiltFeed::Trace, trace);
    EXPECT_EQ(feed.poll(24), "x1y2z3#\r\n");
    EXPECT_EQ(feed.poll(25), std::string("x4y5z6#\r\njunk\0\r\n", 16));
    EXPECT_EQ(feed.poll(100000), "");

    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"10 a\n5 b\n", "t:2: times must not go backwards"},
        {"-5 a\n", "t:1: expected a time"},
        {"x1y2z3#\n", "t:1: expected a time"},
        {"12\n", "t:1: expected a space"},
        {"12 bad\\q\n", "t:1: unknown escape"},
    };
    for (const Bad& b : bad) {
        std::istringstream in(b.text);
        EXPECT_FALSE(host::parseTrace(in, "t", trace, error)) << b.text;
        EXPECT_NE(error.find(b.error), std::string::npos) << error;
    }
}

// Live bytes and buttons that come while a frame runs are taken into the next frame, at the moment a
// script's events of that frame would be there; the observer reports them against that frame.
TEST(LiveInput, EntersWhileWaitingAndIsObservedAgainstItsFrame) {
    host::Config config;
    config.seedGiven = true;
    host::configure(config);
    std::vector<std::pair<uint64_t, std::string>> serial;
    std::vector<std::pair<uint64_t, uint8_t>> pins;
    host::setInputObserver({[&](uint64_t f, const uint8_t* b, size_t n) { serial.emplace_back(f, std::string(b, b + n)); },
                            [&](uint64_t f, uint8_t p) { pins.emplace_back(f, p); }});
    Pokitto::Core::begin();
    ASSERT_TRUE(Pokitto::Core::update());  // frame 0 runs
    const std::string bytes = "x1y2z3#\r\nbad\n";
    host::pushSerial(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    host::setLiveButtons(1u << BTN_A);
    EXPECT_FALSE(board::uartReadable());  // not while the frame runs
    EXPECT_FALSE(Pokitto::Buttons::aBtn());
    Pokitto::Core::update();  // frame 0's refresh
    EXPECT_FALSE(board::uartReadable());
    while (!Pokitto::Core::update()) {
    }  // waiting for frame 1 takes them in
    EXPECT_TRUE(Pokitto::Buttons::pressed(BTN_A));
    std::string read;
    while (board::uartReadable()) read += static_cast<char>(board::uartGetc());
    EXPECT_EQ(read, bytes);
    Pokitto::Core::update();  // frame 1's refresh
    EXPECT_EQ(serial, (std::vector<std::pair<uint64_t, std::string>>{{1, bytes}}));
    EXPECT_EQ(pins, (std::vector<std::pair<uint64_t, uint8_t>>{{0, 0}, {1, 1u << BTN_A}}));
    host::LinkStats link = host::linkStats();
    EXPECT_EQ(link.accepted, 1u);
    EXPECT_EQ(link.rejected, 1u);
    EXPECT_EQ(std::make_tuple(link.x, link.y, link.z), std::make_tuple(1, 2, 3));
    host::setLiveButtons(0);
}

// Beyond the live queue's limit whole lines go, the start already queued included, and are counted:
// what arrives is only lines the sender sent.
TEST(LiveInput, OverflowDropsWholeLinesAndCountsThem) {
    host::Config config;
    config.seedGiven = true;
    host::configure(config);
    const std::string line = "x1y2z3#\r\n";  // 9 bytes
    std::string sent;
    while (sent.size() + line.size() <= host::kLiveQueueLimit - 4) sent += line;
    host::pushSerial(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
    const std::string more = line + line + line;  // the first straddles the limit
    host::pushSerial(reinterpret_cast<const uint8_t*>(more.data()), more.size());
    EXPECT_EQ(host::droppedLines(), 3u);
    Pokitto::Core::begin();
    // The backlog enters frame by frame, no frame more than the line carries before the toy reads.
    std::string read;
    for (int frame = 0; frame < 1000 && read.size() < sent.size(); ++frame) {
        while (!Pokitto::Core::update()) {
        }
        size_t before = read.size();
        while (board::uartReadable()) read += static_cast<char>(board::uartGetc());
        ASSERT_LE(read.size() - before, replay::frameBudget(host::frameCount())) << "frame " << host::frameCount();
        Pokitto::Core::update();
    }
    EXPECT_EQ(read, sent);
    EXPECT_EQ(host::linkStats().rejected, 0u);
    host::configure(config);
    EXPECT_EQ(host::droppedLines(), 0u);
}

// Frames every 17 ms read 58.8 fps wherever the samples fall between them, and the toy's share counts
// only from the end of the wait to the refresh; a pause keeps the last figures.
TEST(Status, RateAndShareDoNotDependOnWhenTheyAreSampled) {
    host::FrameMeter meter;
    uint64_t t = 1000;
    for (int f = 0; f < 200; ++f, t += 17) {
        meter.frame(t, t - 5);  // 5 ms of work after each wait
        if (f % 7 == 3) {
            meter.sample(1000);
            if (f > 10) {
                EXPECT_NEAR(meter.fps(), 1000.0 / 17, 0.01) << "frame " << f;
                EXPECT_EQ(meter.busyPercent(), 29u);
            }
        }
    }
    meter.sample(1000);
    double fps = meter.fps();
    meter.sample(1000);  // paused: no frame since
    EXPECT_EQ(meter.fps(), fps);

    host::StatusFacts f;
    f.program = "grainflow";
    f.version = "0.1.0";
    f.mode = 0;
    f.dropped = 4;
    EXPECT_NE(host::stripText(f).find("DROP 4"), std::string::npos);
    EXPECT_NE(host::titleText(f).find("4 dropped"), std::string::npos);
    EXPECT_EQ(host::titleText(f).rfind("grainflow 0.1.0", 0), 0u);
    f.boardHint = true;
    EXPECT_EQ(host::stripText(f), "NO BOARD: C FOR TEST MODE, OR --TILT MOUSE|KEYS|DEMO");
    for (char ch : host::stripText(f)) EXPECT_TRUE(ch == ' ' || host::glyphRows(ch)) << "no glyph for " << ch;

    // A failed write takes the strip's place, in glyphs it has, and leads the title.
    f.notice = "F2: PNG not saved: No space left on device (errno 28) and a reason far too long to fit";
    std::string strip = host::stripText(f);
    EXPECT_EQ(strip, "F2: PNG NOT SAVED: NO SPACE LEFT ON DEVICE  ERRNO ");
    EXPECT_EQ(strip.size(), host::kStripChars);
    for (char ch : strip) EXPECT_TRUE(ch == ' ' || host::glyphRows(ch)) << "no glyph for " << ch;
    EXPECT_EQ(host::titleText(f).rfind("grainflow 0.1.0 - F2: PNG not saved: No space", 0), 0u);
}
