// The receive side of the serial port on the boards that have no UART (desktop, web page): the bytes
// the toy may read, in arrival order, the bytes the current frame has taken (its budget, SerialLine.h),
// and the stream as read, gathered and parsed the way the toys do (for the boards' status). One copy of
// what board::uartReadable() and board::uartGetc() do on both boards; a checkpoint copies it whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

#include "AccelLink.h"
#include "SerialLine.h"

namespace replay {

class RxQueue {
public:
    bool readable() const { return !bytes_.empty(); }
    // The next byte (0 when there is none: only after readable() said so).
    uint8_t getc() {
        if (bytes_.empty()) return 0;
        uint8_t b = bytes_.front();
        bytes_.pop_front();
        link_.feed(static_cast<char>(b));
        return b;
    }
    // Bytes that frame `frame` is given whatever their number (a script's): counted against its budget.
    template <typename It>
    void enter(uint64_t frame, It first, It last) {
        startFrame(frame);
        for (; first != last; ++first, ++taken_) bytes_.push_back(static_cast<uint8_t>(*first));
    }
    // Takes from the front of `waiting` what frame `frame` may still take (admitBytes), and returns how
    // many bytes it took; `waiting` keeps the rest for the frames after.
    size_t admit(uint64_t frame, std::deque<uint8_t>& waiting) {
        startFrame(frame);
        size_t n = admitBytes(waiting.begin(), waiting.end(), frame, taken_);
        bytes_.insert(bytes_.end(), waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(n));
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(n));
        taken_ += n;
        return n;
    }
    void clear() { *this = RxQueue(); }
    const std::deque<uint8_t>& bytes() const { return bytes_; }
    const accel::LineMonitor& link() const { return link_; }

private:
    void startFrame(uint64_t frame) {
        if (frame != frame_) frame_ = frame, taken_ = 0;
    }
    std::deque<uint8_t> bytes_;
    accel::LineMonitor link_;
    uint64_t frame_ = 0;
    size_t taken_ = 0;
};

}  // namespace replay
