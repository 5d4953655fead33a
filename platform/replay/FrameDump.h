// A frame dump: every refreshed mode-13 buffer, 110x88 palette indices, one after the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    bool isOpen() const { return file_ != nullptr; }
    // The first failure is kept and reported by close().
    void write(const uint8_t* frame);
    // Flushes and closes; false with the reason when any write failed.
    bool close(std::string& error);

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int errno_ = 0;
};

}  // namespace replay
