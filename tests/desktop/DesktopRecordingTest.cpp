// The desktop player's recordings: session scripts and GIFs (decoded again with giflib), and the
// player writing one without a display.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "recording/GifRecorder.h"
#include "HostBoard.h"
#include "LcdPicture.h"
#include "Pokitto.h"
#include "recording/SessionRecorder.h"
#include "board.h"

namespace {

std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/desktop-test-" + std::to_string(::getpid()) + "-" + name;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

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
    long long written = -1;
    struct stat st{};
    if (stat((path + "." + std::to_string(getpid()) + ".partial").c_str(), &st) == 0) written = st.st_size;
    EXPECT_GT(written, 200000) << "the events were held back";
    ASSERT_TRUE(rec.finish(20000, error)) << error;
    replay::Script script;
    ASSERT_TRUE(replay::parseScript(readFile(path), "flood", script, error)) << error;
    EXPECT_EQ(script.frames, 20000u);
    EXPECT_EQ(script.events.size(), 20000u);
    std::remove(path.c_str());
}

// A branch writes the session again from its start: what came before restart() is gone, a line in
// two pieces and a held button included, and the header is the one finish() gives.
TEST(Session, RestartWritesTheSessionAgainFromItsStart) {
    std::string path = tempPath("restart.txt"), error;
    host::SessionRecorder rec("grainflow", 5, false);
    ASSERT_TRUE(rec.open(path, error)) << error;
    const std::string old = "x9y9z9#\r\n", partial = "x1y";
    // More than the recorder holds back: some of it is in the file already.
    for (uint64_t f = 0; f < 10000; ++f) rec.serial(f, reinterpret_cast<const uint8_t*>(old.data()), old.size());
    rec.buttons(9999, 1u << BTN_C);
    rec.serial(9999, reinterpret_cast<const uint8_t*>(partial.data()), partial.size());
    const std::string line = "x2y3z4#\r\n";
    ASSERT_TRUE(rec.restart([&] { rec.serial(1, reinterpret_cast<const uint8_t*>(line.data()), line.size()); }, error))
        << error;
    rec.buttons(2, 1u << BTN_LEFT);
    ASSERT_TRUE(rec.finish(10, error)) << error;
    replay::Script script;
    ASSERT_TRUE(replay::parseScript(readFile(path), "restart", script, error)) << error;
    EXPECT_EQ(script.seed, 5u);
    EXPECT_EQ(script.frames, 10u);
    ASSERT_EQ(script.events.size(), 2u);
    EXPECT_EQ(script.events[0].frame, 1u);
    EXPECT_EQ(script.events[0].bytes, line);
    EXPECT_EQ(script.events[1].kind, replay::ScriptEvent::Press);
    EXPECT_EQ(script.events[1].button, BTN_LEFT);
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
