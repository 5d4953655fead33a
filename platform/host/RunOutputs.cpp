// What the desktop player writes: the outputs opened before the first frame, fed frame by frame, cut back
// at a branch, and put in place at the end.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Pokitto.h"
#include "Run.h"
#include "recording/LastFrame.h"
#include "window/DisplayLoss.h"

namespace host {

// Outputs, each in place before the first frame.
std::optional<int> Run::openOutputs() {
    if (!o_.dumpPath.empty()) {
        if (!dumpFile_.open(o_.dumpPath, "dump", error_)) return fail(error_);
        dump_.attach(dumpFile_.fd(), o_.dumpPath);
    }
    if (!o_.gifPath.empty() && !gif_.open(o_.gifPath, 1, error_)) return fail(error_);
    // The seed is settled here, so that a recorded session can name it.
    config_.seedGiven = true;
    config_.seed = o_.seed ? *o_.seed : static_cast<uint32_t>(std::time(nullptr));
    config_.frames = o_.frames ? *o_.frames : 0;
    config_.rng = o_.rng.value_or(Rng::Host);
    config_.heapRoom = o_.heapRoom;
    if (!o_.recordPath.empty()) {
        // The tree's run command says how it runs the toy (POKITTO_RUN_COMMAND); elsewhere the player names
        // itself as it was invoked (an installed one: tiltsand, or its path).
        const char* run = std::getenv("POKITTO_RUN_COMMAND");
        std::string command = run && *run ? run : argv_[0] ? argv_[0] : "";
        session_ = std::make_unique<SessionRecorder>(program_, config_.seed, config_.rng == Rng::Console, command);
        if (!session_->open(o_.recordPath, error_)) return fail(error_);
    }
    return std::nullopt;
}

// A branch at `frame`: what the outputs hold from there on was undone, and goes.
void Run::cutOutputs(uint64_t frame) {
    if (dump_.isOpen() && !outputFailed_ && dumpNext_ > frame) {
        off_t keep = static_cast<off_t>(frame * POK_SCREEN_W * POK_SCREEN_H);
        if (::ftruncate(dumpFile_.fd(), keep) != 0 || ::lseek(dumpFile_.fd(), keep, SEEK_SET) != keep)
            failOutput("cannot write dump " + dumpFile_.tempPath() + ": " + std::strerror(errno));
        dumpNext_ = frame;
    }
    if (session_ && !outputFailed_) {
        // Written again from the timeline, which holds the session as it now stands.
        SessionRecorder* s = session_.get();
        Timeline* t = &timeline_;
        auto feed = [s, t] {
            t->eachInput(t->end(), [s](uint64_t f, const uint8_t* b, size_t n) { s->serial(f, b, n); },
                         [s](uint64_t f, uint8_t pins) { s->buttons(f, pins); });
        };
        if (!session_->restart(feed, error_)) failOutput(error_);
    }
    if (gif_.isOpen() && gifNext_ > frame) {
        // Cut back to the last frame it kept before the branch, whose delay the frames after it decide:
        // the few from there to the branch are replayed into it again.
        gifNext_ = gif_.cutBefore(frame);
        timeline_.replayFrom(gifNext_);
    }
}

// The frame sinks of --dump and --gif (--png saves the last frame at the end).
void Run::attachOutputs() {
    if (dump_.isOpen()) {
        addFrameSink([this](const uint8_t* buffer, const uint16_t*, uint64_t frame) {
            if (frame != dumpNext_) return;
            ++dumpNext_;
            if (outputFailed_) return;
            dump_.write(buffer);
            if (dump_.failed()) failOutput(dump_.error());
        });
    }
    if (gif_.isOpen()) {
        // On the frames' own clock, not the wall's: a pause or a single step in the window is not
        // recorded, and the GIF of a window session equals the one its headless replay makes.
        addFrameSink([this](const uint8_t* buffer, const uint16_t* palette, uint64_t frame) {
            if (frame != gifNext_) return;
            ++gifNext_;
            gif_.addFrame(buffer, palette, frameMs(frame), frame);
        });
    }
}

// What the toy is given goes to --record-session and --forward-serial.
void Run::observeInputs() {
    if (!session_ && o_.forwardPath.empty() && !timeline_.attached()) return;
    SessionRecorder* s = session_.get();
    SerialForward* fw = o_.forwardPath.empty() ? nullptr : &forward_;
    Timeline* t = timeline_.attached() ? &timeline_ : nullptr;
    setInputObserver({[s, fw, t](uint64_t f, const uint8_t* b, size_t n) {
                          if (t) t->serial(f, b, n);
                          if (s) s->serial(f, b, n);
                          if (fw) fw->write(b, n);
                      },
                      [this, s, t](uint64_t f, uint8_t pins) {
                          if (t) t->buttons(f, pins);
                          if (!s) return;
                          s->buttons(f, pins);
                          if (s->failed()) failOutput(s->error());
                      }});
}

// Every output put in place, or its fault reported.
void Run::finish() {
    if (dump_.isOpen() && !outputFailed_ && (!dump_.close(error_) || !dumpFile_.commit(error_))) report(error_);
    if (!o_.pngPath.empty() && !lastFrame().save(o_.pngPath, error_)) report(error_);
    if (gif_.isOpen()) {
        if (!gif_.close(error_)) report(error_);
        else if (!fallbackNote_.empty())
            tell(stdout, program_, fallbackNote_ + ": ran " + std::to_string(frameCount()) +
                                       " frames headless instead and wrote " + o_.gifPath);
    }
    if (session_) {
        if (!outputFailed_ && session_->finish(frameCount(), error_))
            tell(stdout, program_, "recorded " + std::to_string(frameCount()) + " frames to " + o_.recordPath);
        else if (!outputFailed_)
            report(error_);
        session_->discard();
    }
    // The outputs are whole by now: a reader of standard output that went away costs only its messages.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        tell(stderr, program_, std::string("warning: standard output: ") + std::strerror(errno));
    // The outputs are whole; after a fault in the window what is left to undo would only wait on the
    // dead display, and a fault still to come (in closing it) ends the process here too.
    displayOutputsDone(status_);
}

}  // namespace host
