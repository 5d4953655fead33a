// Live accelerometer bytes from a tty (115200 8N1 raw, opened through libserialport), a FIFO, standard
// input ("-") or a new pseudo-terminal ("pty") that other programs write into, read on a thread of its
// own into the board's receive queue. stop() (or the destructor) ends and joins that thread, so no byte
// reaches the board after it.
#pragma once
#include <memory>
#include <string>

namespace host {

class SerialInput {
public:
    SerialInput();
    ~SerialInput();
    SerialInput(const SerialInput&) = delete;
    SerialInput& operator=(const SerialInput&) = delete;

    // Opens `path` and starts the reader; false with a message when it cannot be opened (a folder is
    // refused). `program` prefixes later messages. A tty's or stdin's end is reported once on stderr and
    // the toy keeps its last readings; a FIFO stays open for writers that come and go. For "pty", `ptyPath`
    // receives the terminal's path; the terminal stays open for writers that come and go, and survives a
    // reset of the toy (it is handed on through POKITTO_PTY_FDS). On a terminal (stdin), Enter ends a line
    // as a board does, with "\r\n".
    bool start(const std::string& path, const std::string& program, std::string& error,
               std::string* ptyPath = nullptr);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
