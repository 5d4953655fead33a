/*
 * Passes bytes on to a port without a thread of its own: write() queues them in pending_, and
 * flush() hands the queue to writeSome() until the port takes no more. What is left waits for the
 * next write() or the destructor, as nothing else retries it. After an error flush() closes the
 * port and sets fd_ to -1, which turns later write() calls into no-ops.
 */
#include "serial/SerialForward.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>

#include "Script.h"

namespace host {

namespace {
constexpr size_t kMaxPending = 4096;  // two seconds of lines at 100 a second
}

SerialForward::~SerialForward() {
    if (fd_ >= 0) {
        flush();
        ::close(fd_);
    }
}

bool SerialForward::open(const std::string& path, std::string& error) {
    // O_NONBLOCK makes a full port answer EAGAIN instead of waiting; it also makes a FIFO that no
    // one reads fail to open, with ENXIO.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "--forward-serial: cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::isatty(fd)) {
        termios t{};
        bool ok = ::tcgetattr(fd, &t) == 0;
        if (ok) {
            ::cfmakeraw(&t);
            t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
            t.c_cflag |= CS8 | CLOCAL;
            ok = ::cfsetospeed(&t, B115200) == 0 && ::cfsetispeed(&t, B115200) == 0 && ::tcsetattr(fd, TCSANOW, &t) == 0;
        }
        if (!ok) {
            error = "--forward-serial: cannot set " + path + " to 115200 8N1: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void SerialForward::write(const uint8_t* bytes, size_t n) {
    if (fd_ < 0) return;
    pending_.append(reinterpret_cast<const char*>(bytes), n);
    flush();
    if (pending_.size() > kMaxPending) {
        // With 5000 bytes pending, cut starts at 904; if the next newline is at 930, 931 bytes go
        // and 4069 stay. With no newline from there on, everything goes.
        size_t cut = pending_.size() - kMaxPending;
        size_t eol = pending_.find('\n', cut);
        cut = eol == std::string::npos ? pending_.size() : eol + 1;
        dropped_ += cut;
        pending_.erase(0, cut);
    }
}

// A FIFO whose reader went away raises SIGPIPE, which ends the run; here it only ends the forwarding
// (EPIPE below), so it is held back for the write and taken if it came.
ssize_t SerialForward::writeSome() {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    ssize_t w = ::write(fd_, pending_.data(), pending_.size());
    int err = errno;
    if (w < 0 && err == EPIPE) {
        // A zero timeout takes a pending SIGPIPE without waiting. It must be taken before the old
        // mask returns, or it would be delivered then.
        timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return w;
}

void SerialForward::flush() {
    while (!pending_.empty()) {
        ssize_t w = writeSome();
        if (w > 0) {
            // A port may take only part: if it accepts 60 of 100 bytes, the loop offers it the
            // other 40.
            pending_.erase(0, static_cast<size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        std::string line = replay::shown("--forward-serial " + path_ + ": " +
                                         (w < 0 ? std::strerror(errno) : "nothing written") + "; forwarding stopped") + "\n";
        std::fputs(line.c_str(), stderr);
        ::close(fd_);
        fd_ = -1;
        pending_.clear();
        return;
    }
}

}  // namespace host
