// The last refreshed frame, kept once for the run: what the window draws, what F2 saves and what --png
// saves at the end all read this one copy, and every PNG goes out through save().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class LastFrame {
public:
    LastFrame();
    void keep(const uint8_t* buffer, const uint16_t* palette);
    bool empty() const { return !kept_; }
    const uint8_t* pixels() const { return pixels_.data(); }
    const uint16_t* palette() const { return palette_.data(); }
    // The frame as the LCD shows it, a PNG at `path`, which it replaces whole as every output does;
    // false with the message.
    bool save(const std::string& path, std::string& error) const;

private:
    std::vector<uint8_t> pixels_;
    std::vector<uint16_t> palette_;
    bool kept_ = false;
};

// The run's one.
LastFrame& lastFrame();

}  // namespace host
