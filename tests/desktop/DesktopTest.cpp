// The desktop player's parts that need no window: virtual accelerometers, live input timing, session
// recording and GIF recording (decoded again with giflib).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AccelLink.h"
#include "GifRecorder.h"
#include "HostBoard.h"
#include "LcdPicture.h"
#include "Pokitto.h"
#include "SessionRecorder.h"
#include "StatusLine.h"
#include "StripFont.h"
#include "TiltSource.h"
#include "board.h"

namespace {

std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/desktop-test-" + std::to_string(::getpid()) + "-" + name;
}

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
    while (!Pokitto::Core::update()) {
    }
    Pokitto::Core::update();
    while (!Pokitto::Core::update()) {
    }
    std::string read;
    while (board::uartReadable()) read += static_cast<char>(board::uartGetc());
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
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Session, RecordingReadsBackAsTheSameScript) {
    std::string path = tempPath("session.txt"), error;
    host::SessionRecorder rec("tiltsand", 77, true);
    ASSERT_TRUE(rec.open(path, error)) << error;
    auto serial = [&](uint64_t f, const std::string& s) {
        rec.serial(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    rec.buttons(0, 0);
    serial(1, "x1y2");
    serial(1, "z3#\r\nx4");  // a line in two pieces, and the start of the next
    rec.buttons(1, 1u << BTN_C);
    serial(2, "y5z6# \r\n");
    rec.buttons(3, 1u << BTN_LEFT);
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << "in place before the session ended";
    ASSERT_TRUE(rec.finish(9, error)) << error;
    replay::Script script;
    ASSERT_TRUE(replay::parseScript(readFile(path), "rec", script, error)) << error;
    EXPECT_EQ(script.program, "tiltsand");
    EXPECT_EQ(script.seed, 77u);
    EXPECT_EQ(script.frames, 9u);
    EXPECT_EQ(script.rng, "console");
    std::string got;
    for (const replay::ScriptEvent& ev : script.events) {
        got += std::to_string(ev.frame) + " ";
        got += ev.kind == replay::ScriptEvent::Serial ? "serial:" + ev.bytes
                                                     : std::string(ev.kind == replay::ScriptEvent::Press ? "press:" : "release:") +
                                                           std::string(replay::buttonName(ev.button));
        got += "|";
    }
    EXPECT_EQ(got, "1 serial:x1y2z3#\r\n|1 serial:x4|1 press:c|2 serial:y5z6# \r\n|3 press:left|3 release:c|");
    std::remove(path.c_str());
    EXPECT_FALSE(host::SessionRecorder("tiltsand", 1, false).open("/nonexistent-dir/s.txt", error));
    EXPECT_NE(error.find("/nonexistent-dir/s.txt"), std::string::npos);
}

// A flood of serial lines goes to the file as it comes, not into memory until the end.
TEST(Session, StreamsToTheFileAsFramesPass) {
    std::string path = tempPath("flood.txt"), error;
    host::SessionRecorder rec("grainflow", 1, false);
    ASSERT_TRUE(rec.open(path, error)) << error;
    const std::string line = "x1000y0z0#\r\n";
    for (uint64_t f = 0; f < 20000; ++f) rec.serial(f, reinterpret_cast<const uint8_t*>(line.data()), line.size());
    std::string folder = path.substr(0, path.rfind('/')), stem = "." + path.substr(path.rfind('/') + 1) + ".";
    long long written = -1;
    std::string listing = "ls -a " + folder;
    for (const char* n : {"0", "1", "2"}) {
        struct stat st{};
        if (stat((folder + "/" + stem + std::to_string(getpid()) + "." + n + ".tmp").c_str(), &st) == 0) written = st.st_size;
    }
    EXPECT_GT(written, 200000) << "the events were held back";
    ASSERT_TRUE(rec.finish(20000, error)) << error;
    replay::Script script;
    ASSERT_TRUE(replay::parseScript(readFile(path), "flood", script, error)) << error;
    EXPECT_EQ(script.frames, 20000u);
    EXPECT_EQ(script.events.size(), 20000u);
    std::remove(path.c_str());
}

namespace {

struct Decoded {
    GifFileType* gif = nullptr;
    explicit Decoded(const std::string& path) {
        int err = 0;
        gif = DGifOpenFileName(path.c_str(), &err);
        if (gif && DGifSlurp(gif) != GIF_OK) {
            DGifCloseFile(gif, &err);
            gif = nullptr;
        }
    }
    ~Decoded() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
    int delay(int frame) const {
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(gif, frame, &gcb);
        return gcb.DelayTime;
    }
    // Frame `frame` as buffer indices, sampled at the centre of each (2 * scale) block; false when a
    // block is not uniform.
    bool buffer(int frame, int scale, std::vector<uint8_t>& out) const {
        const SavedImage& img = gif->SavedImages[frame];
        int w = img.ImageDesc.Width, block = 2 * scale;
        out.assign(110 * 88, 0);
        for (int y = 0; y < img.ImageDesc.Height; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t v = img.RasterBits[y * w + x];
                uint8_t& o = out[static_cast<size_t>(y / block * 110 + x / block)];
                if (x % block == 0 && y % block == 0) o = v;
                else if (o != v) return false;
            }
        return true;
    }
};

std::vector<uint8_t> pattern(int seed) {
    std::vector<uint8_t> b(110 * 88);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 13) % 16);
    return b;
}

}  // namespace

TEST(Gif, KeepsFramesTwentyMillisecondsApartWithTheirPaletteAndPixels) {
    Pokitto::Core::begin();  // paletteCGA
    const uint16_t* cga = Pokitto::Display::palette;
    std::vector<uint16_t> other(cga, cga + 256);
    other[3] = 0xF800;
    std::string path = tempPath("rec.gif"), error;
    host::GifRecorder gif;
    ASSERT_TRUE(gif.open(path, 2, error)) << error;
    for (int f = 0; f < 9; ++f) {
        std::vector<uint8_t> b = pattern(f);
        gif.addFrame(b.data(), f == 8 ? other.data() : cga, static_cast<uint32_t>(1000 + 17 * f));
    }
    ASSERT_TRUE(gif.close(error)) << error;
    EXPECT_EQ(gif.framesWritten(), 5);

    Decoded d(path);
    ASSERT_NE(d.gif, nullptr);
    ASSERT_EQ(d.gif->ImageCount, 5);  // frames 0, 2, 4, 6, 8 of the 17 ms stream
    EXPECT_EQ(d.gif->SWidth, 440);
    EXPECT_EQ(d.gif->SHeight, 352);
    ASSERT_NE(d.gif->SColorMap, nullptr);
    ASSERT_EQ(d.gif->SColorMap->ColorCount, 256);
    for (int i = 0; i < 16; ++i) {
        replay::Rgb rgb = replay::lcdColour(cga[i]);
        const GifColorType& c = d.gif->SColorMap->Colors[i];
        EXPECT_EQ(std::make_tuple(c.Red, c.Green, c.Blue), std::make_tuple(rgb.r, rgb.g, rgb.b)) << i;
    }
    // White and cyan as the LCD shows them.
    EXPECT_EQ(d.gif->SColorMap->Colors[1].Red, 255);
    EXPECT_EQ(d.gif->SColorMap->Colors[3].Red, 0);
    EXPECT_EQ(d.gif->SColorMap->Colors[3].Blue, 255);
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> b;
        ASSERT_TRUE(d.buffer(i, 2, b)) << i;
        EXPECT_EQ(b, pattern(2 * i)) << i;
        total += d.delay(i);
        EXPECT_GE(d.delay(i), 2);
    }
    EXPECT_EQ(total, 16);  // 153 ms: the last frame stands for 17 ms but shows the 2 cs that players keep
    EXPECT_EQ(d.gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
    ASSERT_NE(d.gif->SavedImages[4].ImageDesc.ColorMap, nullptr);  // its own palette
    EXPECT_EQ(d.gif->SavedImages[4].ImageDesc.ColorMap->Colors[3].Red, 255);
    std::remove(path.c_str());

    EXPECT_FALSE(gif.open("/nonexistent-dir/x.gif", 1, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.gif"), std::string::npos);
}

#ifdef GRAINFLOW_EXECUTABLE
// Without a display the player says so in one line and writes ten seconds of the demo as a GIF.
TEST(Gif, WithoutADisplayTheDemoRunsHeadlessIntoAGif) {
    std::string gifPath = tempPath("demo.gif"), dumpPath = tempPath("demo.bin"), outPath = tempPath("demo.out");
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " GRAINFLOW_EXECUTABLE " --seed 5 --gif " + gifPath +
                      " --dump " + dumpPath + " >" + outPath + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream outFile(outPath);
    std::stringstream outText;
    outText << outFile.rdbuf();
    const std::string out = outText.str();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    EXPECT_NE(out.find(gifPath), std::string::npos) << out;

    std::ifstream dumpFile(dumpPath, std::ios::binary);
    std::vector<uint8_t> dump((std::istreambuf_iterator<char>(dumpFile)), std::istreambuf_iterator<char>());
    ASSERT_EQ(dump.size(), 588u * 9680u);  // ten seconds of 17 ms frames
    Decoded d(gifPath);
    ASSERT_NE(d.gif, nullptr);
    ASSERT_EQ(d.gif->ImageCount, 294);
    EXPECT_EQ(d.gif->SWidth, 220);
    for (int i = 0; i < d.gif->ImageCount; i += 29) {
        std::vector<uint8_t> b;
        ASSERT_TRUE(d.buffer(i, 1, b));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), dump.begin() + 2L * i * 9680)) << "GIF frame " << i;
    }
    // The demo board tilts the toy: grainflow marks every accepted line at (3, 1).
    EXPECT_EQ(dump[293L * 2 * 9680 + 1 * 110 + 3], 7);
    for (const std::string& p : {gifPath, dumpPath, outPath}) std::remove(p.c_str());
}
#endif

// Bytes that arrive while the loop waits for a frame that never runs reach no frame: a session of N
// frames names events of frames 0..N-1 only, so it reads back; held in memory or already in the file.
TEST(Session, BytesAfterTheLastFrameAreLeftOut) {
    for (size_t late : {size_t{2}, size_t{100000}}) {
        std::string path = tempPath("late.txt"), error;
        host::SessionRecorder rec("grainflow", 5, false);
        ASSERT_TRUE(rec.open(path, error)) << error;
        auto serial = [&](uint64_t f, const std::string& s) {
            rec.serial(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
        };
        serial(2, "x1y2z3#\r\n");
        rec.buttons(2, 1u << BTN_A);
        for (size_t i = 0; i < late; ++i) serial(3, "x4y5z6#\r\n");
        serial(3, "x7");
        ASSERT_TRUE(rec.finish(3, error)) << error;
        replay::Script script;
        ASSERT_TRUE(replay::parseScript(readFile(path), "rec", script, error)) << error;
        ASSERT_EQ(script.events.size(), 2u) << late;
        EXPECT_EQ(script.events[0].bytes, "x1y2z3#\r\n");
        EXPECT_EQ(script.events[1].kind, replay::ScriptEvent::Press);
        std::remove(path.c_str());
    }
}
