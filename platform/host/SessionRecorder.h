// Writes what a session gave the toy as a headless script: the seed and length in the header comment,
// then every button change and every serial byte against the frame that saw it, so that
// `--headless --script FILE` replays the session frame for frame.
#pragma once
#include <cstdint>
#include <string>

namespace host {

class SessionRecorder {
public:
    SessionRecorder(std::string program, uint32_t seed, bool consoleRng);
    void serial(uint64_t frame, const uint8_t* bytes, size_t n);
    void buttons(uint64_t frame, uint8_t pins);
    // The script of a session that ran `frames` frames.
    std::string text(uint64_t frames) const;
    // Written whole to a temporary file beside `path` first, so a reader never sees half a session.
    bool write(const std::string& path, uint64_t frames, std::string& error) const;

private:
    std::string program_;
    uint32_t seed_;
    bool consoleRng_;
    uint8_t pins_ = 0;
    std::string events_;
    uint64_t serialFrame_ = 0;
    std::string partial_;  // serial bytes of serialFrame_ after its last line feed
    void flushSerial();
};

}  // namespace host
