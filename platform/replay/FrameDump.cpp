/*
 * Writes raw frames straight to a file descriptor, either one it opened or one lent by attach.
 * Both ways in first close the previous dump and discard its result, so a caller who wants that
 * result calls close beforehand. The first error is remembered, stops further writing, and comes
 * back from close.
 */
#include "FrameDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace replay {

FrameDump::~FrameDump() {
    std::string ignored;
    close(ignored);
}

bool FrameDump::open(const std::string& path, std::string& error) {
    std::string ignored;
    close(ignored);
    path_ = path;
    errno_ = 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot write dump " + path + ": " + std::strerror(errno);
        return false;
    }
    own_ = true;
    return true;
}

void FrameDump::attach(int fd, const std::string& path) {
    std::string ignored;
    close(ignored);
    fd_ = fd;
    own_ = false;
    path_ = path;
    errno_ = 0;
}

void FrameDump::write(const uint8_t* frame) {
    if (fd_ < 0 || errno_ != 0) return;
    // Short writes and interruptions go round again.
    for (std::size_t done = 0; done < kFrameBytes;) {
        ssize_t w = ::write(fd_, frame + done, kFrameBytes - done);
        if (w < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is recorded as EIO; retrying it could loop
        // forever.
        if (w <= 0) {
            errno_ = w < 0 ? errno : EIO;
            return;
        }
        done += static_cast<std::size_t>(w);
    }
}

std::string FrameDump::error() const { return "writing dump " + path_ + " failed: " + std::strerror(errno_); }

bool FrameDump::close(std::string& error) {
    if (fd_ < 0) return true;
    // An error from closing counts only when no write failed earlier, so the first cause is kept.
    if (own_ && ::close(fd_) != 0 && errno_ == 0) errno_ = errno;
    fd_ = -1;
    own_ = false;
    if (errno_ != 0) {
        error = this->error();
        return false;
    }
    return true;
}

}  // namespace replay
