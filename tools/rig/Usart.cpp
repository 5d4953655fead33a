/*
 * Feeds the firmware's receive registers from two queues. Timed bytes wait in incoming_ until
 * arrive() passes them to deliver(), which loses them if the port is not ready or the FIFO is
 * full; bytes in atOpen_ wait until topUp() finds the receiver ready and room for them. Register
 * accesses that can change the interrupt level end in requestChanged_(), but arrive() and
 * sendAtOpen() do not call it, so their caller has to look at requesting() afterwards.
 */
#include "Usart.h"

#include <algorithm>

#include "MemoryMap.h"

namespace rig {

void Usart::send(const std::string& bytes) {
    // Starting from the later of the two times keeps incoming_ in time order, which lets arrive()
    // and nextEvent() look only at its front.
    uint64_t t = std::max(clock_.now, lastScheduled_);
    for (char b : bytes) {
        t += kByteTime;
        incoming_.emplace_back(t, static_cast<uint8_t>(b));
    }
    lastScheduled_ = t;
}

void Usart::sendAtOpen(const std::string& bytes) {
    atOpen_.insert(atOpen_.end(), bytes.begin(), bytes.end());
    topUp();
}

void Usart::topUp() {
    if (atOpen_.empty() || !receiverReady()) return;
    size_t depth = fifoOn_ ? 16 : 1;
    bool any = false;
    while (!atOpen_.empty() && fifo_.size() < depth) {
        fifo_.push_back(atOpen_.front());
        atOpen_.pop_front();
        ++stats_.delivered;
        any = true;
    }
    // As if they had been there a while: the character time-out has passed, the request stands.
    if (any) lastArrival_ = clock_.now >= 4 * kByteTime ? clock_.now - 4 * kByteTime : 0;
}

size_t Usart::unreadLines() const {
    size_t n = 0;
    for (uint8_t b : fifo_) n += b == '\n';
    for (uint8_t b : atOpen_) n += b == '\n';
    for (const auto& [t, b] : incoming_) n += b == '\n';
    return n;
}

void Usart::arrive() {
    topUp();
    while (!incoming_.empty() && incoming_.front().first <= clock_.now) {
        // The scheduled time, not the present one, so a late call does not push back the character
        // time-out.
        lastArrival_ = incoming_.front().first;
        deliver(incoming_.front().second);
        incoming_.pop_front();
    }
}

uint64_t Usart::nextEvent(uint64_t t) const {
    // A time-out already past is left out below, since it is no longer a coming change:
    // requesting() reports it by then.
    if (!incoming_.empty()) t = std::min(t, incoming_.front().first);
    // Character time-out of a FIFO below its trigger level.
    if (!fifo_.empty() && fifo_.size() < trigger_ && lastArrival_ + 4 * kByteTime > clock_.now)
        t = std::min(t, lastArrival_ + 4 * kByteTime);
    return t;
}

bool Usart::receiverReady() const {
    if (!syscon_.clocked(kClkUsart0) || syscon_.usart0ClockDiv() == 0) return false;
    if ((lcr_ & 0x80) || (lcr_ & 0x3F) != 0x03) return false;  // divisor latch open, or not 8N1
    uint32_t dl = dlm_ << 8 | dll_;
    if (dl == 0) return false;
    double mul = (fdr_ >> 4) & 15, add = fdr_ & 15;
    double frac = mul > 0 ? 1.0 + add / mul : 1.0;
    double pclk = clock_.mhz * 1e6 / (syscon_.usart0ClockDiv() & 0xFF);
    // At 48 MHz with clock divider 1, divisor 26 and FDR 0x10, this gives 48e6 / 416, about 115385
    // baud, inside the 2.5 % tolerance.
    double baud = pclk / (16.0 * dl * frac);
    return baud > 115200 * 0.975 && baud < 115200 * 1.025;
}

void Usart::deliver(uint8_t byte) {
    if (!receiverReady()) {
        ++stats_.unready;
        return;
    }
    size_t depth = fifoOn_ ? 16 : 1;
    // The new byte is dropped and the older ones stay; the flag holds until LSR is read.
    if (fifo_.size() >= depth) {
        ++stats_.overruns;
        lsrErrors_ |= 0x02;
        return;
    }
    fifo_.push_back(byte);
    ++stats_.delivered;
}

bool Usart::requesting() const {
    if (!(ier_ & 1) || fifo_.empty()) return false;
    // With trigger 8 and three bytes, the last at 100000, the request rises at 150000.
    return fifo_.size() >= trigger_ || clock_.now >= lastArrival_ + 4 * kByteTime;
}

uint64_t Usart::read(uint32_t off) {
    bool dlab = lcr_ & 0x80;
    switch (off) {
        case 0x00: {
            if (dlab) return dll_;
            if (fifo_.empty()) return 0;
            uint8_t b = fifo_.front();
            fifo_.pop_front();
            // Refilled before the callback, so that it sees the level with the waiting bytes
            // included.
            topUp();
            requestChanged_();
            return b;
        }
        case 0x04: return dlab ? dlm_ : ier_;
        case 0x08: return (fifoOn_ ? 0xC0 : 0) | ((ier_ & 1) && !fifo_.empty() ? 0x04 : 0x01);
        case 0x0C: return lcr_;
        case 0x10: case 0x18: return 0;
        case 0x14: {
            // Changes to FDR or the clocks do not call topUp() themselves, so firmware that polls
            // LSR gets its waiting bytes here.
            topUp();
            uint32_t lsr = 0x60 | (fifo_.empty() ? 0 : 1) | lsrErrors_;
            lsrErrors_ = 0;
            return lsr;
        }
        case 0x1C: return scr_;
        case 0x28: return fdr_;
        case 0x30: return ter_;
        default: break;
    }
    faults_.fail("read of unmodelled USART0 register " + hex(kUsart0 + off));
    return 0;
}

void Usart::write(uint32_t off, uint32_t value) {
    if (!syscon_.clocked(kClkUsart0)) return faults_.fail("USART0 written while its clock is off");
    bool dlab = lcr_ & 0x80;
    switch (off) {
        case 0x00:
            if (dlab) dll_ = value & 0xFF;
            else ++stats_.sent;
            return;
        case 0x04:
            if (dlab) dlm_ = value & 0xFF;
            else ier_ = value & 7;
            topUp();
            requestChanged_();
            return;
        case 0x08: {
            fifoOn_ = value & 1;
            // Empties only the FIFO; bytes in atOpen_ and incoming_ are still to come.
            if (value & 2) fifo_.clear();
            const unsigned levels[4] = {1, 4, 8, 14};
            // Bits 7 and 6 choose the level: 0x81 turns the FIFO on with a trigger of 8.
            trigger_ = levels[(value >> 6) & 3];
            requestChanged_();
            return;
        }
        case 0x0C:
            lcr_ = value & 0xFF;
            // Closing the divisor latch can be the step that makes the receiver ready, so waiting
            // bytes move in now.
            topUp();
            requestChanged_();
            return;
        case 0x10: case 0x20: case 0x24: case 0x2C: return;
        case 0x1C: scr_ = value & 0xFF; return;
        case 0x28: fdr_ = value & 0xFF; return;
        case 0x30: ter_ = value & 0x80; return;
        default: break;
    }
    faults_.fail("write of unmodelled USART0 register " + hex(kUsart0 + off));
}

}  // namespace rig
