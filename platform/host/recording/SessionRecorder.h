// Writes what a session gave the toy as a headless script: the seed and length in the header comment,
// then every button change and every serial byte against the frame that saw it, so that
// `--headless --script FILE` replays the session frame for frame. The events go to the file as the
// frames pass, about once a second, with the header's length brought up to them: a session cut off
// outright still replays up to then. The file replaces its destination when the session ends.
#pragma once
#include <cstdint>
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
    // Drops every event written so far (the header stays), to write the session again from its start.
    bool restart(std::string& error);
    void discard() { file_.discard(); }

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
};

}  // namespace host
