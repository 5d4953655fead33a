/*
 * Writes raw frames to a stdio stream and remembers the first error, so a caller can write in a
 * loop and check once, at close().
 */
#include "FrameDump.h"

#include <cerrno>
#include <cstring>

namespace replay {

FrameDump::~FrameDump() {
    if (file_) std::fclose(file_);
}

bool FrameDump::open(const std::string& path, std::string& error) {
    if (file_) std::fclose(file_);
    path_ = path;
    errno_ = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "cannot write dump " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void FrameDump::write(const uint8_t* frame) {
    if (!file_ || errno_ != 0) return;
    errno = 0;
    // A short write may leave errno at 0, which would read as success, so EIO stands in.
    if (std::fwrite(frame, 1, kFrameBytes, file_) != kFrameBytes) errno_ = errno ? errno : EIO;
}

bool FrameDump::close(std::string& error) {
    if (!file_) return true;
    errno = 0;
    if (std::fflush(file_) != 0 && errno_ == 0) errno_ = errno ? errno : EIO;
    // Runs even after a failed flush, since it releases the stream.
    if (std::fclose(file_) != 0 && errno_ == 0) errno_ = errno ? errno : EIO;
    file_ = nullptr;
    if (errno_ != 0) {
        error = "writing dump " + path_ + " failed: " + std::strerror(errno_);
        return false;
    }
    return true;
}

}  // namespace replay
