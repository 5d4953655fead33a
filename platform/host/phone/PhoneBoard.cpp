/*
 * Checks each text message into three bounded counts, holds the newest, and answers the board with
 * either that reading or a tilt easing back to level. The server's calls and readingAt() meet only
 * in the state under the mutex, which readingAt() copies out before it does any easing. A message
 * that comes while no phone is connected is still counted, but its reading never goes live.
 */
#include "phone/PhoneBoard.h"

#include <chrono>

namespace host {

namespace {

// A whole number, optionally negative; `p` advances past it. `tooLarge` for more digits than a long holds.
bool parseCount(const char*& p, const char* end, long& value, bool& tooLarge) {
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    value = 0;
    // Digits past the ninth are counted but not added, so the value stays within 999999999 and
    // fits even a 32-bit long.
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (p - digits < 9) value = value * 10 + (*p - '0');
    tooLarge = p - digits > 9;
    if (negative) value = -value;
    return p > digits;
}

}  // namespace

PhoneMessage parsePhoneReading(const char* text, size_t n, Reading& out) {
    const char* p = text;
    const char* end = text + n;
    long v[3];
    bool outOfRange = false;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && (p == end || *p++ != ',')) return PhoneMessage::Malformed;
        bool tooLarge = false;
        if (!parseCount(p, end, v[i], tooLarge)) return PhoneMessage::Malformed;
        // Remembered rather than returned, so that bad syntax further on wins: "5000,0,x" is
        // malformed, "5000,0,0" is out of range.
        if (tooLarge || v[i] < -kPhoneMaxReading || v[i] > kPhoneMaxReading) outOfRange = true;
    }
    if (p != end) return PhoneMessage::Malformed;
    if (outOfRange) return PhoneMessage::OutOfRange;
    out = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
    return PhoneMessage::Reading;
}

PhoneBoard::PhoneBoard(std::function<uint64_t()> nowMs) : nowMs_(std::move(nowMs)) {
    if (!nowMs_) {
        nowMs_ = [] {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        };
    }
}

bool PhoneBoard::connect() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stats_.connected) {
        ++stats_.refused;
        return false;
    }
    stats_.connected = true;
    ++stats_.connections;
    haveReading_ = false;
    return true;
}

// Only the socket whose connect() returned true may call this: a refused one would cut off the
// connected phone. latest_ is kept, since the easing starts from it.
void PhoneBoard::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.connected = false;
    haveReading_ = false;
}

void PhoneBoard::message(const char* text, size_t n) {
    Reading r{};
    PhoneMessage kind = parsePhoneReading(text, n, r);
    std::lock_guard<std::mutex> lock(mutex_);
    switch (kind) {
        case PhoneMessage::Reading:
            ++stats_.readings;
            latest_ = r;
            haveReading_ = stats_.connected;
            // The clock is called with the mutex held, so it must not call back into this board.
            readingAtMs_ = nowMs_();
            break;
        case PhoneMessage::Malformed: ++stats_.malformed; break;
        case PhoneMessage::OutOfRange: ++stats_.outOfRange; break;
    }
}

Reading PhoneBoard::readingAt(uint32_t ms) {
    uint32_t dt = ms - lastMs_;
    lastMs_ = ms;
    bool live;
    Reading r;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A reading taken at 5000 ms is live at 5999 and no longer at 6000.
        live = haveReading_ && nowMs_() - readingAtMs_ < kPhoneSilentMs;
        r = latest_;
    }
    if (live) {
        live_ = true;
        return r;
    }
    if (live_) {
        // The phone is gone, or silent: from its last tilt back to level.
        live_ = false;
        ease_.set({static_cast<double>(r.x) / kCountsPerG, static_cast<double>(r.y) / kCountsPerG});
        // The time since the previous line passed under the live reading, so none of it counts
        // towards the easing.
        dt = 0;
    }
    ease_.advance(0, dt);
    return readingFor(ease_.tilt());
}

PhoneBoard::Stats PhoneBoard::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

}  // namespace host
