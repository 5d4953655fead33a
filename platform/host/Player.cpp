// The desktop player's run: inputs read and outputs opened from the options (every fault found here,
// before anything is written), then the application in a window or headless.
#include "Player.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

#include "Run.h"
#include "recording/GifRecorder.h"
#include "FrameDump.h"
#include "HostBoard.h"
#include "Messages.h"
#include "RunSignals.h"
#include "recording/LastFrame.h"
#include "recording/OutputFile.h"
#include "recording/RunFiles.h"
#include "phone/PhoneTilt.h"
#include "Pokitto.h"
#include "serial/SerialDevice.h"
#include "serial/SerialForward.h"
#include "recording/SessionRecorder.h"
#include "timeline/Timeline.h"
#include "timeline/ToyMemory.h"
#include "TiltSource.h"
#include "window/DisplayLoss.h"
#include "window/Window.h"
#include "board.h"

namespace host {
namespace {

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty string counts as not set.
    return (x && *x) || (w && *w);
}

// The virtual accelerometer --tilt names.
bool makeFeed(const Options& o, std::optional<TiltFeed>& feed, std::string& error) {
    if (!o.tilt) return true;
    if (o.tilt->feed == TiltFeed::Trace) {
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
    } else {
        feed.emplace(o.tilt->feed);
    }
    return true;
}

}  // namespace

// The tilt feed, the phone and the script; a recorded session's header fills in what the options leave.
std::optional<int> Run::readInputs() {
    if (!makeFeed(o_, feed_, error_)) return fail(error_);
    if (o_.tilt && o_.tilt->phone) phone_ = std::make_unique<PhoneTilt>();
    if (!o_.scriptPath.empty() && o_.headless && !o_.from) {
        // Read as it plays: a headless replay's memory does not grow with the session's length. (The
        // window keeps the whole script, whose frames it can go back over.)
        stream_ = std::make_shared<replay::ScriptFile>();
        if (!openScript("--script", o_.scriptPath, *stream_)) return 2;
        config_.script = stream_->header();
        config_.scriptEvents = [s = stream_](replay::ScriptEvent& ev) { return s->next(ev); };
        std::optional<uint64_t> frames;
        replay::takeFromHeader(config_.script, o_.seed, frames);
        if (!o_.frames && frames) o_.frames = frames;
        if (!o_.rng && config_.script.rng == "console") o_.rng = Rng::Console;
    } else if (!o_.scriptPath.empty()) {
        if (!readScript("--script", o_.scriptPath, config_.script)) return 2;
        // A recorded session names its seed, length and generator; options given on the command line win.
        std::optional<uint64_t> frames;
        replay::takeFromHeader(config_.script, o_.seed, frames);
        if (!o_.rng && config_.script.rng == "console") o_.rng = Rng::Console;
        if (o_.from) {
            // The script up to frame N; from there what --script-after gives, or live input.
            std::vector<replay::ScriptEvent>& events = config_.script.events;
            events.erase(std::find_if(events.begin(), events.end(),
                                      [&](const replay::ScriptEvent& e) { return e.frame >= *o_.from; }),
                         events.end());
            frames.reset();
            if (!o_.scriptAfterPath.empty()) {
                replay::Script after;
                if (!readScript("--script-after", o_.scriptAfterPath, after)) return 2;
                if (!replay::checkAfter(after, o_.scriptAfterPath, o_.seed, o_.rng == Rng::Console, error_))
                    return fail(error_);
                for (replay::ScriptEvent& e : after.events)
                    if (e.frame >= *o_.from) events.push_back(std::move(e));
                frames = after.frames ? after.frames : config_.script.frames;
            } else if (o_.headless && o_.serialPath.empty() && !o_.tilt) {
                return fail("--from N goes on live from frame N: give --tilt or --serial, leave out --headless for the "
                            "window, or give --script-after FILE");
            }
        }
        if (!o_.frames && frames) o_.frames = frames;
    }
    return std::nullopt;
}

bool Run::openScript(const std::string& option, const std::string& path, replay::ScriptFile& file) {
    if (!file.open(path, error_)) {
        // A read error names the option; a fault in the script names its line.
        return fail(error_.rfind("cannot read ", 0) == 0 ? option + ": " + error_ : error_), false;
    }
    if (!replay::checkProgram(file.header(), path, o_.program, error_)) return fail(error_), false;
    for (const std::string& note : file.header().notes) tell(stderr, program_, "note: " + note);
    return true;
}

bool Run::readScript(const std::string& option, const std::string& path, replay::Script& script) {
    replay::ScriptFile file;
    if (!openScript(option, path, file)) return false;
    script = file.header();
    for (replay::ScriptEvent ev; file.next(ev);) script.events.push_back(std::move(ev));
    if (!file.failure().empty()) return fail(option + ": " + file.failure()), false;
    return true;
}

// Every output's destination, before anything is written.
std::optional<int> Run::checkOutputs() {
    // On the virtual clock a run without a length would never end (with --dump, hundreds of MB/s); live
    // input runs on the real clock until it is stopped.
    bool live = !o_.serialPath.empty() || (o_.tilt && o_.tilt->phone);
    if (o_.headless && !o_.frames && !live)
        return fail("--headless needs a length: --frames N, or a --script whose header gives frames=N "
                    "(only live input, --serial or --tilt phone, runs until stopped)");
    if (!o_.shotsDir.empty() && !checkFolder(o_.shotsDir, error_)) return fail("--shots: " + error_);
    // Every file of the run, checked as one set before anything is written.
    files_.input("--script", o_.scriptPath);
    files_.input("--script-after", o_.scriptAfterPath);
    if (o_.tilt && o_.tilt->feed == TiltFeed::Trace) files_.input("--tilt trace", o_.tiltArgument);
    if (o_.serialPath != "pty") files_.input("--serial", o_.serialPath);
    files_.output("--dump", o_.dumpPath);
    files_.output("--png", o_.pngPath);
    files_.output("--gif", o_.gifPath);
    files_.output("--record-session", o_.recordPath);
    files_.forward("--forward-serial", o_.forwardPath);
    if (!files_.check(error_)) return fail(error_);
    return std::nullopt;
}

// A process started over by F5 opens its window again or ends: never the headless fallback, which would
// run a demo of its own in place of the session the window was showing. The display may refuse for a
// moment (an X server resets as its last client goes, and the old window was that client).
bool Run::reopenWindow(const WindowOptions& wo) {
    constexpr int kTries = 50, kPauseMs = 100;
    for (int i = 0; i < kTries; ++i) {
        if (window_.open(wo, error_)) return true;
        if (stopSignalled()) break;
        ::usleep(kPauseMs * 1000);
    }
    return false;
}

// The window, or without one the documented fallback: the same run headless.
std::optional<int> Run::openWindow() {
    if (o_.headless) return std::nullopt;
    WindowOptions wo;
    wo.program = program_;
    wo.scale = o_.scale;
    wo.feed = feed_ ? &*feed_ : nullptr;
    wo.shotsDir = o_.shotsDir;
    wo.recordingGif = !o_.gifPath.empty();
    wo.phone = phone_.get();
    wo.timeline = &timeline_;
    wo.words = o_.words;
    if (std::getenv(kResetStateVariable)) {
        if (!haveDisplay() || !reopenWindow(wo))
            return fail("F5: cannot open the window again (" + (haveDisplay() ? error_ : std::string("no display")) +
                        "); the run ends here, its outputs as the reset left them");
        return std::nullopt;
    }
    if (!haveDisplay()) fallbackNote_ = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    else if (!window_.open(wo, error_)) fallbackNote_ = "cannot open a window (" + error_ + ")";
    if (!fallbackNote_.empty()) {
        if (o_.tilt && o_.tilt->needsWindow)
            return fail(fallbackNote_ + ", and --tilt " + o_.tilt->name + " needs one");
        o_.headless = true;
        if (!o_.serialPath.empty() || (o_.tilt && o_.tilt->phone)) {
            // A phone or a board to serve: the run it asked for, headless, until it is stopped.
            tell(stdout, program_, fallbackNote_ + ": running headless instead, until stopped (Ctrl-C)");
            std::fflush(stdout);
            fallbackNote_.clear();
        } else {
            if (!feed_) feed_.emplace(TiltFeed::Demo);
            if (!o_.frames) o_.frames = kDemoFrames;
            if (o_.gifPath.empty()) {
                // In the current folder, never beside the executable (/usr/games is no place for it).
                char cwd[4096];
                o_.gifPath = (::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string()) + program_ + "-demo.gif";
                files_.output("the demo GIF", o_.gifPath);
                if (!files_.check(error_)) return fail(error_);
            }
        }
    }
    return std::nullopt;
}

void Run::configureBoard() {
    // Live input needs the real clock; the virtual boards run on whichever clock the board keeps.
    config_.virtualClock = o_.headless && o_.serialPath.empty() && !phone_ && o_.forwardPath.empty();
    config_.warn = [this](const std::string& what) { tell(stderr, program_, "warning: " + what); };
    configure(config_);
    if (stopSignalled()) stop();  // before the board was set up: the run ends before its first frame
    // The one copy of the last frame, kept before any other sink sees a frame (the window draws it).
    addFrameSink([](const uint8_t* buffer, const uint16_t* palette, uint64_t) { lastFrame().keep(buffer, palette); });
    // In the window the session can be gone back in. The checkpoints of a long --from replay are spaced
    // so that they fit in memory: going back costs a longer replay there, not the machine's memory.
    if (window_.isOpen() && o_.from) {
        // The toy's heap blocks join its static data once it runs: half as much again, measured.
        uint64_t fit = kCheckpointBudget / (toyMemorySize() * 3 / 2 + sizeof(BoardMark) + 1024);
        uint64_t interval = std::max<uint64_t>(Timeline::kDefaultInterval, (*o_.from + fit - 1) / std::max<uint64_t>(fit, 1));
        if (interval > Timeline::kDefaultInterval) {
            timeline_ = Timeline(interval);
            tell(stdout, program_, "--from " + std::to_string(*o_.from) + ": a checkpoint every " +
                                       std::to_string(interval) + " frames, to keep them within " +
                                       std::to_string(kCheckpointBudget >> 20) + " MB (going back replays more)");
            std::fflush(stdout);
        }
    }
    if (window_.isOpen() && !timeline_.attach(error_))
        tell(stderr, program_, "going back in the session is off: " + error_);
    timeline_.onBranch = [this](uint64_t frame) { cutOutputs(frame); };
    if (o_.from) {
        // The script's frames at full speed; its inputs are recorded as they enter, like live ones.
        Replay r;
        r.until = *o_.from;
        r.observe = true;
        r.goLive = true;
        r.dropScript = o_.scriptAfterPath.empty();
        replayUntil(r);
    }
}

// The window, the phone's server, the feeds, the outputs and the serial device, hooked into the board.
std::optional<int> Run::connect() {
    if (window_.isOpen()) {
        window_.attach();
        watchDisplayStalls([this] {
            tell(stderr, program_, "the display does not answer; the outputs are completed without it");
            window_.finishRecording();
            finish();
            return status_;
        });
    }
    // The phone's server listens from here to the end of the run, and only for --tilt phone.
    if (phone_) {
        PhoneServerOptions po;
        po.addresses = o_.phoneAddresses;
        if (o_.phonePort) po.port = *o_.phonePort;
        if (!phone_->start(po, program_, *feed_, error_)) return fail(error_);
    }
    if (o_.headless && feed_) {
        TiltFeed* f = &*feed_;
        setIdleHook([f] {
            std::string bytes = f->poll(runMs());
            if (!bytes.empty()) pushSerial(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        });
    }
    attachOutputs();
    if (!o_.forwardPath.empty() && !forward_.open(o_.forwardPath, error_)) return fail(error_);
    observeInputs();
    if (!o_.serialPath.empty()) {
        std::string ptyPath;
        if (!serial_.start(o_.serialPath, program_, error_, &ptyPath)) return fail(error_);
        if (!ptyPath.empty()) {
            tell(stdout, program_, "accelerometer pseudo-terminal " + ptyPath + " (write board lines into it)");
            std::fflush(stdout);
            window_.setPtyPath(ptyPath);
        }
    }
    // The window's libraries may have put their own in place.
    catchStopSignals();
    return std::nullopt;
}

// The application's own main, to its end; then the window and the live inputs are closed.
void Run::play(int (*app)()) {
    int rc = app();
    if (rc != 0) status_ = rc;
    // A fault in the window ends the run as SIGTERM does; the window is left alone from then on.
    reset_ = window_.isOpen() && window_.exit() == Window::Exit::Reset && !displayFaulted();
    resetState_ = reset_ ? window_.resetState() : std::string();
    if (displayFaulted()) tell(stderr, program_, displayFault() + "; the run ended there");
    // Its F3 GIF is an output like the others; the window itself goes once they are whole (end()).
    window_.finishRecording();
    serial_.stop();
    if (phone_) {
        phone_->stop();
        tell(stdout, program_, phone_->summary());
    }
    if (forward_.bytesDropped())
        tell(stderr, program_, "--forward-serial: the port was too slow; " + std::to_string(forward_.bytesDropped()) +
                                   " bytes of lines were dropped");
    if (stream_ && !stream_->failure().empty()) report("--script: " + stream_->failure());
    if (!o_.serialPath.empty() && droppedLines())
        tell(stderr, program_, "--serial: " + std::to_string(droppedLines()) +
                                   " lines were dropped, beyond what a 115200-baud line carries or the queue holds");
}

// The exit code, or after F5 the process started over.
int Run::end() {
    window_.close();
    if (reset_ && status_ == 0 && !stopSignalled() && !displayFaulted()) {
        // A reset runs start-up again, static construction included: the process starts over, and the
        // window comes back where it was. The running executable itself, whatever name started it (a
        // symlink's, or one found on PATH).
        ::setenv(kResetStateVariable, resetState_.c_str(), 1);
        // The process keeps its number: a destination it took and never wrote must not look like a dead run's.
        releaseClaims();
        ::execv("/proc/self/exe", argv_);
        std::string self = argv_[0];
        if (self.find('/') == std::string::npos) ::execvp(self.c_str(), argv_);
        else ::execv(self.c_str(), argv_);
        return fail(std::string("reset failed: ") + std::strerror(errno));
    }
    return status_;
}

int runPlayer(Options& o, int (*app)(), char** argv) {
    catchStopSignals();
    setOutputNotes([&o](const std::string& note) { tell(stderr, o.program, note); });
    Run run(o, argv);
    for (auto phase : {&Run::readInputs, &Run::checkOutputs, &Run::openWindow, &Run::openOutputs})
        if (std::optional<int> rc = (run.*phase)()) return *rc;
    run.configureBoard();
    if (std::optional<int> rc = run.connect()) return *rc;
    run.play(app);
    run.finish();
    return run.end();
}

}  // namespace host
