// Writes what a session gave the toy as a headless script: the seed and length in the header comment,
// then every button change and every serial byte against the frame that saw it, so that
// `--headless --script FILE` replays the session frame for frame. The events go to the file as the
// frames pass, about once a second, with the header's length brought up to them: a session cut off
// outright still replays up to then. The file replaces its destination when the session ends.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "recording/OutputFile.h"

namespace host {

class SessionRecorder {
public:
    // `command` is what the file's second line tells to run to replay it (the program when empty).
    SessionRecorder(std::string program, uint32_t seed, bool consoleRng, std::string command = {});
    // Checks the destination and writes the header; false with the reason.
    bool open(const std::string& path, std::string& error);
    void serial(uint64_t frame, const uint8_t* bytes, size_t n);
    void buttons(uint64_t frame, uint8_t pins);
    // A write that failed stops the recording; its message is here.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Completes the script of a session that ran `frames` frames and puts it in place.
    bool finish(uint64_t frames, std::string& error);
    // Writes the session again from its start, as `feed` gives it (through serial() and buttons()):
    // a branch changed what came after some frame. The file stays a session that replays at every
    // moment: it is cut where the new events first differ, and the header follows the new length.
    bool restart(const std::function<void()>& feed, std::string& error);
    void discard() { file_.discard(); }
    // Where the events go until finish() puts them in place.
    const std::string& tempPath() const { return file_.tempPath(); }

private:
    void flushSerial();
    void add(uint64_t frame, const std::string& line);
    void drain();
    void writeThrough(uint64_t frame);
    void writeUpTo(uint64_t frames);
    std::string header(uint64_t frames) const;

    std::string program_;
    std::string command_;
    uint32_t seed_;
    bool consoleRng_;
    uint8_t pins_ = 0;
    OutputFile file_;
    std::string pending_;  // lines not yet written
    uint64_t written_ = 0;     // bytes in the file
    uint64_t headerBytes_ = 0;
    uint64_t lastFrame_ = 0;   // the frame of the last line
    uint64_t frameStart_ = 0;  // where its lines begin, counting the file and pending_
    uint64_t writtenFrame_ = 0;  // the frame at the last write-through
    std::string error_;
    uint64_t serialFrame_ = 0;
    std::string partial_;  // serial bytes of serialFrame_ after its last line feed
    bool holding_ = false;  // restart() is gathering the session again: nothing is written meanwhile
    uint64_t fedFrames_ = 0;  // frames whose buttons restart()'s feed gave
};

}  // namespace host
