// The phone as an accelerometer board: the readings a phone page sends are checked and held, and the
// board's periodic lines (TiltFeed::External) report the latest one; without a phone the board eases
// back to level as --tilt keys does on release. The server side runs on its own thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "TiltSource.h"

namespace host {

// Readings arrive as board counts, as the web page maps them: "X,Y,Z", whole numbers within this bound.
constexpr int kPhoneMaxReading = 3000;
// A phone connected but silent this long (its screen locked, its network gone) is taken as gone until it
// sends again: the board eases back to level. Its page sends its reading at least every 250 ms.
constexpr uint32_t kPhoneSilentMs = 1000;

enum class PhoneMessage { Reading, Malformed, OutOfRange };
PhoneMessage parsePhoneReading(const char* text, size_t n, Reading& out);

class PhoneBoard {
public:
    struct Stats {
        bool connected = false;
        uint64_t connections = 0;  // phones that connected
        uint64_t refused = 0;      // sockets turned away while a phone was connected
        uint64_t readings = 0;     // readings taken
        uint64_t malformed = 0;    // messages dropped as not "X,Y,Z"
        uint64_t outOfRange = 0;   // readings dropped for a value beyond the bound
    };

    // `nowMs`: the clock the silence of a phone is measured on (a steady one, unless a test gives its own).
    explicit PhoneBoard(std::function<uint64_t()> nowMs = nullptr);

    // Server side, any thread. A second phone is refused while one is connected: connect() is false.
    bool connect();
    void disconnect();
    void message(const char* text, size_t n);

    // Board side: the reading for the line at `ms` (called in time order).
    Reading readingAt(uint32_t ms);

    Stats stats() const;

private:
    mutable std::mutex mutex_;
    Stats stats_;
    std::function<uint64_t()> nowMs_;
    bool haveReading_ = false;  // from the phone connected now
    uint64_t readingAtMs_ = 0;  // when it came, on nowMs_
    Reading latest_{0, 0, kCountsPerG};

    // The board's own state, touched only by readingAt().
    bool live_ = false;
    KeyTilt ease_;
    uint32_t lastMs_ = 0;
};

}  // namespace host
