// The desktop runtime's process entry: options, then the application in a window or headless.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "GifRecorder.h"
#include "HostBoard.h"
#include "LcdImage.h"
#include "PhoneTilt.h"
#include "Pokitto.h"
#include "SerialDevice.h"
#include "SerialForward.h"
#include "SessionRecorder.h"
#include "TiltSource.h"
#include "Window.h"
#include "board.h"

#ifndef POKITTO_PROGRAM_NAME
#define POKITTO_PROGRAM_NAME "toy"
#endif

namespace {

constexpr uint64_t kDemoFrames = 588;  // ten seconds of 17 ms frames

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", POKITTO_PROGRAM_NAME, message.c_str());
    return 2;
}

std::string besideExecutable(const std::string& name) {
    std::vector<char> path(4096);
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return name;
    std::string exe(path.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? name : exe.substr(0, slash + 1) + name;
}

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = POKITTO_PROGRAM_NAME;
    CLI::App app{program + ": the " + program + " sand toy on the desktop, in a window (the default) or headless."};
    app.get_formatter()->column_width(34);
    app.footer(std::string("\n") + host::kWindowKeys +
               "\nWithout a display the toy runs 10 s of --tilt demo headless and writes a GIF of it instead.");

    // Unsigned options would otherwise take "-1" as their largest value.
    const CLI::Validator notNegative(
        [](std::string& v) { return v.find('-') == std::string::npos ? std::string() : "must not be negative"; }, "");
    bool headless = false;
    uint64_t frames = 0;
    uint32_t seed = 0;
    int scale = 3;
    std::string scriptPath, dumpPath, pngPath, gifPath, serialPath, rngName = "host", recordPath;
    std::vector<std::string> tiltArgs;
    app.add_flag("--headless", headless, "Run without a window on a virtual clock, as fast as the CPU allows");
    auto* framesOpt = app.add_option("--frames", frames, "Stop after N frames (frame 0 is the first) and exit 0")
                          ->type_name("N")
                          ->check(notNegative);
    auto* seedOpt = app.add_option("--seed", seed, "Seed the generator with S instead of the time (0..4294967295)")
                        ->type_name("S")
                        ->check(notNegative);
    app.add_option("--script", scriptPath, "Button and serial events by frame, one per line")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_option("--dump", dumpPath, "Write every frame's 9680-byte mode-13 buffer to FILE")->type_name("FILE");
    app.add_option("--png", pngPath, "Write the last frame as the 220x176 LCD shows it")->type_name("FILE");
    app.add_option("--gif", gifPath, "Write a GIF of the run (220x176, every other frame)")->type_name("FILE");
    auto* serialOpt =
        app.add_option("--serial", serialPath,
                       "Accelerometer lines from a tty (115200 8N1), a FIFO, - for stdin, or pty: a new "
                       "pseudo-terminal whose path is printed")
            ->type_name("PATH");
    auto* tiltOpt = app.add_option("--tilt", tiltArgs,
                                   "A virtual accelerometer: mouse, keys, demo (gravity turning round), trace FILE "
                                   "(lines \"MS TEXT\") or phone (a phone's motion sensor over the network)")
                        ->type_name("SOURCE")
                        ->expected(1, 2)
                        ->excludes(serialOpt);
    serialOpt->excludes(tiltOpt);
    app.add_option("--scale", scale, "Window scale: N screen pixels per LCD pixel (default 3)")
        ->type_name("N")
        ->check(CLI::Range(1, 16));
    app.add_option("--record-session", recordPath,
                   "Write the seed and every input against its frame as a script; --headless --script FILE "
                   "replays the session frame for frame")
        ->type_name("FILE");
    host::PhoneServerOptions phoneOptions;
    std::string forwardPath;
    auto* phonePortOpt = app.add_option("--phone-port", phoneOptions.port, "--tilt phone: the server's port (default 8443; 0 any free one)")
        ->type_name("N")
        ->check(CLI::Range(0, 65535));
    app.add_option("--phone-address", phoneOptions.addresses,
                   "--tilt phone: listen on these IPv4 addresses only (default: every network address but loopback)")
        ->type_name("ADDR");
    app.add_option("--forward-serial", forwardPath,
                   "Write the board lines the toy is given, whatever the board, to a serial port (115200 8N1)")
        ->type_name("PATH");
    auto* rngOpt = app.add_option("--rng", rngName, "Generator behind random(): host (this C library) or console (newlib's)")
                       ->check(CLI::IsMember({"host", "console"}));
    CLI11_PARSE(app, argc, argv);

    // The virtual accelerometer.
    std::optional<host::TiltFeed> feed;
    if (!tiltArgs.empty()) {
        const std::string& kind = tiltArgs[0];
        if (kind == "trace") {
            if (tiltArgs.size() != 2) return fail("--tilt trace needs the trace file: --tilt trace FILE");
            std::ifstream in(tiltArgs[1], std::ios::binary);
            if (!in) return fail("cannot read trace " + tiltArgs[1]);
            std::vector<host::TraceLine> trace;
            std::string error;
            if (!host::parseTrace(in, tiltArgs[1], trace, error)) return fail(error);
            feed.emplace(host::TiltFeed::Trace, std::move(trace));
        } else if (tiltArgs.size() != 1) {
            return fail("--tilt " + kind + " takes no file");
        } else if (kind == "mouse" || kind == "keys") {
            if (headless) return fail("--tilt " + kind + " needs the window; leave out --headless");
            feed.emplace(kind == "mouse" ? host::TiltFeed::Pointer : host::TiltFeed::Keys);
        } else if (kind == "demo") {
            feed.emplace(host::TiltFeed::Demo);
        } else if (kind == "phone") {
            feed.emplace(host::TiltFeed::External);
        } else {
            return fail("--tilt: unknown source '" + kind + "' (mouse, keys, demo, trace FILE or phone)");
        }
    }

    std::unique_ptr<host::PhoneTilt> phone;
    if (feed && feed->kind() == host::TiltFeed::External) phone = std::make_unique<host::PhoneTilt>();
    else if (!phoneOptions.addresses.empty() || phonePortOpt->count())
        return fail("--phone-address and --phone-port are for --tilt phone");

    host::Config config;
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath, std::ios::binary);
        if (!in) return fail("cannot read script " + scriptPath);
        std::string error;
        if (!host::parseScript(in, scriptPath, config.script, error)) return fail(error);
        // A recorded session names its seed, length and generator; options given on the command line win.
        if (!seedOpt->count() && config.script.seed) seed = *config.script.seed, config.seedGiven = true;
        if (!framesOpt->count() && config.script.frames) frames = *config.script.frames;
        if (!rngOpt->count() && config.script.rng == "console") rngName = "console";
    }

    // Without a display the main job still shows something: the demo, as a GIF.
    std::string fallbackNote;
    if (!headless && !haveDisplay()) {
        fallbackNote = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    host::Window window;
    auto fallBack = [&](const std::string& why) {
        fallbackNote = why;
        headless = true;
        feed.emplace(host::TiltFeed::Demo);
        phone.reset();
        serialPath.clear();
        frames = kDemoFrames;
        if (gifPath.empty()) gifPath = besideExecutable(program + "-demo.gif");
    };
    if (!fallbackNote.empty()) fallBack(fallbackNote);

    // Live input needs the real clock; the virtual boards run on whichever clock the board keeps.
    auto liveBoard = [&] { return (feed && feed->kind() == host::TiltFeed::External) || !forwardPath.empty(); };
    config.virtualClock = headless && serialPath.empty() && !liveBoard();
    // The seed is settled here, so that a recorded session can name it.
    bool seedKnown = seedOpt->count() > 0 || config.script.seed.has_value();
    config.seedGiven = true;
    config.seed = seedKnown ? seed : static_cast<uint32_t>(std::time(nullptr));
    config.frames = frames;
    config.rng = rngName == "console" ? host::Rng::Console : host::Rng::Host;
    host::configure(config);

    if (!headless) {
        host::WindowOptions options;
        options.program = program;
        options.scale = scale;
        options.feed = feed ? &*feed : nullptr;
        options.phone = phone.get();
        std::string error;
        if (!window.open(options, error)) {
            fallBack("cannot open a window (" + error + ")");
            config.virtualClock = serialPath.empty() && forwardPath.empty();
            config.frames = frames;
            host::configure(config);
        }
    }
    // The phone's server listens from here to the end of the run, and only for --tilt phone.
    if (phone) {
        std::string error;
        if (!phone->start(phoneOptions, program, *feed, error)) return fail(error);
    }
    if (headless && feed) {
        host::TiltFeed* f = &*feed;
        host::setIdleHook([f] {
            std::string bytes = f->poll(board::millis());
            if (!bytes.empty()) host::pushSerial(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        });
    }

    std::unique_ptr<std::ofstream> dump;
    if (!dumpPath.empty()) {
        dump = std::make_unique<std::ofstream>(dumpPath, std::ios::binary | std::ios::trunc);
        if (!*dump) return fail("cannot write dump " + dumpPath);
        host::addFrameSink([&dump](const uint8_t* buffer, const uint16_t*, uint64_t) {
            dump->write(reinterpret_cast<const char*>(buffer), POK_SCREEN_W * POK_SCREEN_H);
        });
    }
    std::vector<uint8_t> lastFrame;
    std::vector<uint16_t> lastPalette;
    if (!pngPath.empty()) {
        host::addFrameSink([&](const uint8_t* buffer, const uint16_t* palette, uint64_t) {
            lastFrame.assign(buffer, buffer + POK_SCREEN_W * POK_SCREEN_H);
            lastPalette.assign(palette, palette + 256);
        });
    }
    host::GifRecorder gif;
    if (!gifPath.empty()) {
        std::string error;
        if (!gif.open(gifPath, 1, error)) return fail(error);
        host::addFrameSink([&gif](const uint8_t* buffer, const uint16_t* palette, uint64_t) {
            gif.addFrame(buffer, palette, board::millis());
        });
    }
    std::unique_ptr<host::SessionRecorder> session;
    if (!recordPath.empty()) {
        session = std::make_unique<host::SessionRecorder>(program, config.seed, config.rng == host::Rng::Console);
    }
    host::SerialForward forward;
    if (!forwardPath.empty()) {
        std::string error;
        if (!forward.open(forwardPath, error)) return fail(error);
    }
    if (session || !forwardPath.empty()) {
        host::SessionRecorder* s = session.get();
        host::SerialForward* fw = forwardPath.empty() ? nullptr : &forward;
        host::setInputObserver({[s, fw](uint64_t f, const uint8_t* b, size_t n) {
                                    if (s) s->serial(f, b, n);
                                    if (fw) fw->write(b, n);
                                },
                                [s](uint64_t f, uint8_t pins) {
                                    if (s) s->buttons(f, pins);
                                }});
    }
    if (!serialPath.empty()) {
        std::string error, ptyPath;
        if (!host::startSerial(serialPath, error, &ptyPath)) return fail(error);
        if (!ptyPath.empty()) {
            std::printf("%s: accelerometer pseudo-terminal %s (write board lines into it)\n", program.c_str(),
                        ptyPath.c_str());
            std::fflush(stdout);
        }
    }
    std::signal(SIGINT, [](int) { host::stopFromSignal(); });
    std::signal(SIGTERM, [](int) { host::stopFromSignal(); });

    int rc = pokittoAppMain();
    bool reset = !headless && window.exit() == host::Window::Exit::Reset;
    window.close();
    if (phone) {
        phone->stop();
        std::printf("%s: %s\n", program.c_str(), phone->summary().c_str());
    }
    if (forward.bytesDropped())
        std::fprintf(stderr, "%s: --forward-serial: the port was too slow; %llu bytes of lines were dropped\n",
                     program.c_str(), static_cast<unsigned long long>(forward.bytesDropped()));

    int status = rc;
    auto report = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
        status = 2;
    };
    if (dump) {
        dump->flush();
        if (!*dump) report("writing dump " + dumpPath + " failed");
    }
    if (!pngPath.empty()) {
        std::string error;
        if (lastFrame.empty()) report("no frame ran, so there is no picture for " + pngPath);
        else if (!host::writePng(pngPath, host::lcdRgb(lastFrame.data(), lastPalette.data()), host::kLcdWidth,
                                 host::kLcdHeight, error))
            report(error);
    }
    if (gif.isOpen()) {
        std::string error;
        if (!gif.close(error)) report(error);
        else if (!fallbackNote.empty())
            std::printf("%s: %s: ran 10 s of --tilt demo headless instead and wrote %s\n", program.c_str(),
                        fallbackNote.c_str(), gifPath.c_str());
    }
    if (session) {
        std::string error;
        if (!session->write(recordPath, host::frameCount(), error)) report(error);
        else std::printf("%s: recorded %llu frames to %s\n", program.c_str(),
                         static_cast<unsigned long long>(host::frameCount()), recordPath.c_str());
    }
    std::fflush(stdout);
    if (reset && status == 0) {
        // A reset runs start-up again, static construction included: the process starts over.
        ::execv("/proc/self/exe", argv);
        return fail(std::string("reset failed: ") + std::strerror(errno));
    }
    return status;
}
