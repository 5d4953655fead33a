// Live serial bytes no faster than the board's 115200-baud line carries them (11520 bytes a second,
// about 196 in a 17 ms frame). A flood on a pty, a FIFO or standard input would otherwise reach the toy
// (and a recorded session) at whatever rate the writer manages; what goes beyond the line's rate is
// dropped a whole line at a time and counted, as a UART that overruns loses it. What passes still enters
// the toy's frames no faster than a frame's budget (replay/SerialLine.h, in the board's queue), so a
// session recorded from it replays alike in the console rig.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

constexpr uint32_t kLineBytesPerSecond = 115200 / 10;  // 8N1: ten bits a byte

class LinePacer {
public:
    // What of `n` bytes that arrive at `nowUs` (microseconds on any steady clock) may go on, appended
    // to `out`: whole lines, each only when the line's rate leaves room for it.
    void admit(const uint8_t* bytes, size_t n, uint64_t nowUs, std::string& out);
    uint64_t droppedLines() const { return dropped_; }

private:
    void endLine(std::string& out);
    static constexpr double kBurst = kLineBytesPerSecond / 10.0;  // a tenth of a second's bytes at once
    static constexpr size_t kLongestLine = 256;  // a longer run without a line feed goes on in pieces
    double room_ = kBurst;
    uint64_t lastUs_ = 0;
    bool started_ = false;
    std::string line_;
    uint64_t dropped_ = 0;
};

}  // namespace host
