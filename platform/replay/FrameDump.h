// A frame dump: every refreshed mode-13 buffer, 110x88 palette indices, one after the other. The one
// writer of dumps: the console rig writes its own file with it, the desktop player the file it replaces
// its destination with. Each frame goes to the file as it comes (no buffer), so a run cut off leaves
// every frame up to the last.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Hardware.h"

namespace replay {

constexpr std::size_t kFrameBytes = POK_SCREEN_W * POK_SCREEN_H;

class FrameDump {
public:
    FrameDump() = default;
    ~FrameDump();
    FrameDump(const FrameDump&) = delete;
    FrameDump& operator=(const FrameDump&) = delete;

    // Creates or truncates `path`; false with the path and the system's reason in `error`.
    bool open(const std::string& path, std::string& error);
    // Writes to `fd`, which stays the caller's; `path` names it in messages.
    void attach(int fd, const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // The first failure is kept: failed() from then on, and reported by close().
    void write(const uint8_t* frame);
    bool failed() const { return errno_ != 0; }
    std::string error() const;
    // Closes (an attached descriptor is left open); false with the reason when any write failed.
    bool close(std::string& error);

private:
    int fd_ = -1;
    bool own_ = false;
    std::string path_;
    int errno_ = 0;
};

}  // namespace replay
