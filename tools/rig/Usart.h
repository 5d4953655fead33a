// USART0 as a receiver: bytes arrive at 115200 baud into a 16-byte FIFO (one byte with the FIFO off),
// raise IRQ 21's request at the trigger level or after four byte times of quiet, and overrun when the
// firmware does not drain them in time. Transmitted bytes are only counted.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "Peripheral.h"
#include "Syscon.h"

namespace rig {

struct SerialStats {
    uint64_t delivered = 0;  // into the receive FIFO
    uint64_t overruns = 0;   // found the FIFO full: lost, overrun flagged
    uint64_t unready = 0;    // arrived before the port was set up for 115200 8N1: lost
    uint64_t sent = 0;       // bytes the firmware transmitted
};

class Usart {
public:
    static constexpr uint64_t kByteTime = 12500;  // clock units per byte at 115200 baud

    Usart(const Clock& clock, const Syscon& syscon, Faults& faults, std::function<void()> requestChanged)
        : clock_(clock), syscon_(syscon), faults_(faults), requestChanged_(std::move(requestChanged)) {}

    uint64_t read(uint32_t off);
    void write(uint32_t off, uint32_t value);

    // Bytes arrive one per byte time from now, after any still on their way.
    void send(const std::string& bytes);
    // Bytes that wait for the port (a script's frame 0, sent before the firmware listens): all of them
    // readable at once from the moment the receiver is set up, a FIFO's worth at a time, refilled as it
    // is read. Every board hands frame 0's bytes to the toy at its first read (SerialLine.h).
    void sendAtOpen(const std::string& bytes);
    // Moves the bytes whose time has come into the FIFO.
    void arrive();
    // The next time something changes on its own (an arrival, a character time-out), or `t`.
    uint64_t nextEvent(uint64_t t) const;
    // The level of the receive interrupt request (before the NVIC's enable).
    bool requesting() const;
    const SerialStats& stats() const { return stats_; }
    // Bytes sent and not yet read by the firmware (on their way, waiting for the port or in the FIFO),
    // and the line feeds among them.
    size_t unreadBytes() const { return incoming_.size() + atOpen_.size() + fifo_.size(); }
    size_t unreadLines() const;

private:
    bool receiverReady() const;
    void deliver(uint8_t byte);
    void topUp();

    const Clock& clock_;
    const Syscon& syscon_;
    Faults& faults_;
    std::function<void()> requestChanged_;
    std::deque<uint8_t> fifo_;
    std::deque<std::pair<uint64_t, uint8_t>> incoming_;  // (arrival time, byte)
    std::deque<uint8_t> atOpen_;
    uint64_t lastScheduled_ = 0;
    uint64_t lastArrival_ = 0;
    uint32_t lcr_ = 0, dll_ = 0, dlm_ = 0, ier_ = 0, fdr_ = 0x10, scr_ = 0, ter_ = 0x80;
    bool fifoOn_ = false;
    unsigned trigger_ = 1;
    uint32_t lsrErrors_ = 0;  // overrun and framing flags, cleared by reading LSR
    SerialStats stats_;
};

}  // namespace rig
