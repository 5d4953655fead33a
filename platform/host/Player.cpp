// The desktop player's run: inputs read and outputs opened from the options (every fault found here,
// before anything is written), then the application in a window or headless.
#include "Player.h"

#include <SDL.h>
#include <sys/stat.h>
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

#include "recording/GifRecorder.h"
#include "HostBoard.h"
#include "Messages.h"
#include "FrameDump.h"
#include "recording/LastFrame.h"
#include "recording/OutputFile.h"
#include "recording/RunFiles.h"
#include "RunSignals.h"
#include "phone/PhoneTilt.h"
#include "Pokitto.h"
#include "serial/SerialDevice.h"
#include "serial/SerialForward.h"
#include "recording/SessionRecorder.h"
#include "TiltSource.h"
#include "window/DisplayLoss.h"
#include "window/Window.h"
#include "board.h"

namespace host {
namespace {

constexpr uint64_t kDemoFrames = 588;  // ten seconds of 17 ms frames

std::string executableFolder(const char* argv0) {
    if (char* base = SDL_GetBasePath()) {
        std::string folder = base;
        SDL_free(base);
        return folder;
    }
    std::string self = argv0 ? argv0 : "";
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The virtual accelerometer --tilt names.
bool makeFeed(const Options& o, std::optional<TiltFeed>& feed, std::string& error) {
    if (o.tilt.empty()) return true;
    if (o.tilt == "trace") {
        std::ifstream in(o.tiltArgument, std::ios::binary);
        struct stat st{};
        if (!in || ::stat(o.tiltArgument.c_str(), &st) != 0) {
            error = "--tilt trace: cannot read " + o.tiltArgument + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "--tilt trace: cannot read " + o.tiltArgument + ": a folder, not a trace";
            return false;
        }
        std::vector<TraceLine> trace;
        if (!parseTrace(in, o.tiltArgument, trace, error)) return false;
        feed.emplace(TiltFeed::Trace, std::move(trace));
    } else if (o.tilt == "mouse") {
        feed.emplace(TiltFeed::Pointer);
    } else if (o.tilt == "keys") {
        feed.emplace(TiltFeed::Keys);
    } else if (o.tilt == "demo") {
        feed.emplace(TiltFeed::Demo);
    } else if (o.tilt == "phone") {
        feed.emplace(TiltFeed::External);
    } else {
        error = "--tilt " + o.tilt + " is not available in this player";
        return false;
    }
    return true;
}

}  // namespace

int runPlayer(Options& o, int (*app)(), char** argv) {
    catchStopSignals();
    const std::string& program = o.program;
    auto fail = [&](const std::string& message) {
        tell(stderr, program, message);
        return 2;
    };
    setOutputNotes([&program](const std::string& note) { tell(stderr, program, note); });
    std::string error;

    // Inputs.
    std::optional<TiltFeed> feed;
    if (!makeFeed(o, feed, error)) return fail(error);
    std::unique_ptr<PhoneTilt> phone;
    if (feed && feed->kind() == TiltFeed::External) phone = std::make_unique<PhoneTilt>();
    Config config;
    // Read as a stream: a replay's memory does not grow with the session's length.
    auto script = std::make_shared<replay::ScriptFile>();
    if (!o.scriptPath.empty()) {
        if (!script->open(o.scriptPath, error)) {
            // A read error names the option; a fault in the script names its line.
            return fail(error.rfind("cannot read ", 0) == 0 ? "--script: " + error : error);
        }
        const replay::Script& header = script->header();
        if (!replay::checkProgram(header, o.scriptPath, o.program, error)) return fail(error);
        // A recorded session names its seed, length and generator; options given on the command line win.
        if (!o.seed && header.seed) o.seed = header.seed;
        if (!o.frames && header.frames) o.frames = header.frames;
        if (!o.rng && header.rng == "console") o.rng = Rng::Console;
        config.scriptEvents = [script](replay::ScriptEvent& ev) { return script->next(ev); };
    }
    // On the virtual clock a run without a length would never end (with --dump, hundreds of MB/s); live
    // input runs on the real clock until it is stopped.
    bool live = !o.serialPath.empty() || o.tilt == "phone";
    if (o.headless && !o.frames && !live)
        return fail("--headless needs a length: --frames N, or a --script whose header gives frames=N "
                    "(only live input, --serial or --tilt phone, runs until stopped)");
    if (!o.shotsDir.empty() && !checkFolder(o.shotsDir, error)) return fail("--shots: " + error);
    // Every file of the run, checked as one set before anything is written.
    RunFiles files;
    files.input("--script", o.scriptPath);
    if (o.tilt == "trace") files.input("--tilt trace", o.tiltArgument);
    if (o.serialPath != "pty") files.input("--serial", o.serialPath);
    files.output("--dump", o.dumpPath);
    files.output("--png", o.pngPath);
    files.output("--gif", o.gifPath);
    files.output("--record-session", o.recordPath);
    files.forward("--forward-serial", o.forwardPath);
    if (!files.check(error)) return fail(error);

    // The window, or without one the documented fallback: the same run headless.
    Window window;
    std::string fallbackNote;
    if (!o.headless) {
        WindowOptions wo;
        wo.program = program;
        wo.scale = o.scale;
        wo.feed = feed ? &*feed : nullptr;
        wo.shotsDir = o.shotsDir;
        wo.recordingGif = !o.gifPath.empty();
        wo.phone = phone.get();
        if (!haveDisplay()) fallbackNote = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        else if (!window.open(wo, error)) fallbackNote = "cannot open a window (" + error + ")";
        if (!fallbackNote.empty()) {
            if (feed && (feed->kind() == TiltFeed::Pointer || feed->kind() == TiltFeed::Keys))
                return fail(fallbackNote + ", and --tilt " + o.tilt + " needs one");
            o.headless = true;
            if (!feed && o.serialPath.empty()) feed.emplace(TiltFeed::Demo);
            if (!o.frames) o.frames = kDemoFrames;
            if (o.gifPath.empty()) {
                o.gifPath = executableFolder(argv[0]) + program + "-demo.gif";
                files.output("the demo GIF", o.gifPath);
                if (!files.check(error)) return fail(error);
            }
        }
    }

    // Outputs, each in place before the first frame.
    OutputFile dumpFile;
    replay::FrameDump dump;
    GifRecorder gif;
    std::unique_ptr<SessionRecorder> session;
    if (!o.dumpPath.empty()) {
        if (!dumpFile.open(o.dumpPath, "dump", error)) return fail(error);
        dump.attach(dumpFile.fd(), o.dumpPath);
    }
    if (!o.gifPath.empty() && !gif.open(o.gifPath, 1, error)) return fail(error);

    // Live input needs the real clock; the virtual boards run on whichever clock the board keeps.
    config.virtualClock = o.headless && o.serialPath.empty() && !phone && o.forwardPath.empty();
    // The seed is settled here, so that a recorded session can name it.
    config.seedGiven = true;
    config.seed = o.seed ? *o.seed : static_cast<uint32_t>(std::time(nullptr));
    config.frames = o.frames ? *o.frames : 0;
    config.rng = o.rng.value_or(Rng::Host);
    if (!o.recordPath.empty()) {
        session = std::make_unique<SessionRecorder>(program, config.seed, config.rng == Rng::Console);
        if (!session->open(o.recordPath, error)) return fail(error);
    }
    configure(config);
    if (stopSignalled()) stop();  // before the board was set up: the run ends before its first frame
    // The one copy of the last frame, kept before any other sink sees a frame (the window draws it).
    addFrameSink([](const uint8_t* buffer, const uint16_t* palette, uint64_t) { lastFrame().keep(buffer, palette); });

    int status = 0;
    auto report = [&](const std::string& message) {
        tell(stderr, program, message);
        status = 2;
    };
    // A write that fails ends the run: what follows could not be kept either.
    bool outputFailed = false;
    auto failOutput = [&](const std::string& message) {
        if (outputFailed) return;
        outputFailed = true;
        report(message);
        stop();
    };

    if (window.isOpen()) {
        window.attach();
        endRunOnDisplayLoss();
    }
    // The phone's server listens from here to the end of the run, and only for --tilt phone.
    if (phone) {
        PhoneServerOptions po;
        po.addresses = o.phoneAddresses;
        if (o.phonePort) po.port = *o.phonePort;
        if (!phone->start(po, program, *feed, error)) return fail(error);
    }
    if (o.headless && feed) {
        TiltFeed* f = &*feed;
        setIdleHook([f] {
            std::string bytes = f->poll(board::millis());
            if (!bytes.empty()) pushSerial(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        });
    }
    if (dump.isOpen()) {
        addFrameSink([&](const uint8_t* buffer, const uint16_t*, uint64_t) {
            if (outputFailed) return;
            dump.write(buffer);
            if (dump.failed()) failOutput(dump.error());
        });
    }
    if (gif.isOpen()) {
        // On the frames' own clock, not the wall's: a pause or a single step in the window is not
        // recorded, and the GIF of a window session equals the one its headless replay makes.
        addFrameSink([&gif](const uint8_t* buffer, const uint16_t* palette, uint64_t frame) {
            gif.addFrame(buffer, palette, frameMs(frame));
        });
    }
    SerialForward forward;
    if (!o.forwardPath.empty() && !forward.open(o.forwardPath, error)) return fail(error);
    if (session || !o.forwardPath.empty()) {
        SessionRecorder* s = session.get();
        SerialForward* fw = o.forwardPath.empty() ? nullptr : &forward;
        setInputObserver({[s, fw](uint64_t f, const uint8_t* b, size_t n) {
                              if (s) s->serial(f, b, n);
                              if (fw) fw->write(b, n);
                          },
                          [s, &failOutput](uint64_t f, uint8_t pins) {
                              if (!s) return;
                              s->buttons(f, pins);
                              if (s->failed()) failOutput(s->error());
                          }});
    }
    SerialInput serial;
    if (!o.serialPath.empty()) {
        std::string ptyPath;
        if (!serial.start(o.serialPath, program, error, &ptyPath)) return fail(error);
        if (!ptyPath.empty()) {
            tell(stdout, program, "accelerometer pseudo-terminal " + ptyPath + " (write board lines into it)");
            std::fflush(stdout);
            window.setPtyPath(ptyPath);
        }
    }
    // The window's libraries may have put their own in place.
    catchStopSignals();

    int rc = app();
    if (rc != 0) status = rc;
    bool reset = window.isOpen() && window.exit() == Window::Exit::Reset;
    std::string resetState = reset ? window.resetState() : std::string();
    if (displayLost()) tell(stderr, program, "the connection to the display was lost; the run ended there");
    else window.close();
    serial.stop();
    if (phone) {
        phone->stop();
        tell(stdout, program, phone->summary());
    }
    if (forward.bytesDropped())
        tell(stderr, program, "--forward-serial: the port was too slow; " + std::to_string(forward.bytesDropped()) +
                                  " bytes of lines were dropped");
    if (!script->failure().empty()) report("--script: " + script->failure());
    if (!o.serialPath.empty() && droppedLines())
        tell(stderr, program, "--serial: " + std::to_string(droppedLines()) +
                                  " lines were dropped, beyond what a 115200-baud line carries or the queue holds");

    if (dump.isOpen() && !outputFailed && (!dump.close(error) || !dumpFile.commit(error))) report(error);
    if (!o.pngPath.empty() && !lastFrame().save(o.pngPath, error)) report(error);
    if (gif.isOpen()) {
        if (!gif.close(error)) report(error);
        else if (!fallbackNote.empty())
            tell(stdout, program, fallbackNote + ": ran " + std::to_string(frameCount()) +
                                      " frames headless instead and wrote " + o.gifPath);
    }
    if (session) {
        if (!outputFailed && session->finish(frameCount(), error))
            tell(stdout, program, "recorded " + std::to_string(frameCount()) + " frames to " + o.recordPath);
        else if (!outputFailed)
            report(error);
        session->discard();
    }
    // The outputs are whole by now: a reader of standard output that went away costs only its messages.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        tell(stderr, program, std::string("warning: standard output: ") + std::strerror(errno));
    // The outputs are whole; what is left to undo would only wait on the dead display.
    if (displayLost()) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    if (reset && status == 0 && !stopSignalled()) {
        // A reset runs start-up again, static construction included: the process starts over, and the
        // window comes back where it was.
        ::setenv(kResetStateVariable, resetState.c_str(), 1);
        std::string self = argv[0];
        if (self.find('/') == std::string::npos) ::execvp(self.c_str(), argv);
        else ::execv((executableFolder(argv[0]) + self.substr(self.rfind('/') + 1)).c_str(), argv);
        return fail(std::string("reset failed: ") + std::strerror(errno));
    }
    return status;
}

}  // namespace host
