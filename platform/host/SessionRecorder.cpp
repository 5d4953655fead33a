#include "SessionRecorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Script.h"

namespace host {

SessionRecorder::SessionRecorder(std::string program, uint32_t seed, bool consoleRng)
    : program_(std::move(program)), seed_(seed), consoleRng_(consoleRng) {}

void SessionRecorder::flushSerial() {
    if (partial_.empty()) return;
    events_ += std::to_string(serialFrame_) + " serial " + escapeBytes(partial_) + "\n";
    partial_.clear();
}

void SessionRecorder::serial(uint64_t frame, const uint8_t* bytes, size_t n) {
    if (frame != serialFrame_) flushSerial();
    serialFrame_ = frame;
    // One script line per board line keeps the file readable; the bytes are the same either way.
    for (size_t i = 0; i < n; ++i) {
        partial_ += static_cast<char>(bytes[i]);
        if (bytes[i] == '\n') flushSerial();
    }
}

void SessionRecorder::buttons(uint64_t frame, uint8_t pins) {
    if (pins == pins_) return;
    flushSerial();
    for (uint8_t b = 0; b < 7; ++b) {
        uint8_t bit = static_cast<uint8_t>(1u << b);
        if ((pins ^ pins_) & bit)
            events_ += std::to_string(frame) + (pins & bit ? " press " : " release ") + buttonName(b) + "\n";
    }
    pins_ = pins;
}

std::string SessionRecorder::text(uint64_t frames) const {
    std::string out = "# program=" + program_ + " seed=" + std::to_string(seed_) + " frames=" + std::to_string(frames);
    if (consoleRng_) out += " rng=console";
    out += "\n# a recorded session: ./run.sh " + program_ + " --headless --script THIS_FILE replays it\n";
    out += events_;
    if (!partial_.empty()) out += std::to_string(serialFrame_) + " serial " + escapeBytes(partial_) + "\n";
    return out;
}

bool SessionRecorder::write(const std::string& path, uint64_t frames, std::string& error) const {
    std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write session " + tmp + ": " + std::strerror(errno);
            return false;
        }
        out << text(frames);
        out.flush();
        if (!out) {
            error = "writing session " + tmp + " failed";
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot write session " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace host
