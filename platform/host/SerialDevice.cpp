/*
 * Opens a byte source and gives it to a detached thread, which reads until the input ends or fails
 * and passes what it gets to pushSerial. startSerial chooses by path: a pseudo-terminal, standard
 * input, a FIFO or another file or device. Terminals are made raw before their reader starts, so
 * no byte is read under the old settings. Faults in setting up come back through the error string.
 * Those on the reader thread, a FIFO's open among them, can only be printed.
 */
#include "SerialDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

#include "HostBoard.h"

namespace host {

namespace {
// Starts from the terminal's present settings and changes only what a raw 8N1 line at 115200
// needs.
bool makeRaw(int fd, std::string& error) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    // One stop bit, no parity, eight data bits. CLOCAL ignores the modem control lines and CREAD
    // turns the receiver on.
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // A read waits for at least one byte and has no timeout, so readLoop can take a return of 0 as
    // the end of input.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Owns fd from here on and closes it at the end, except descriptor 0, which is the process's
// standard input. Chunks go on as they arrive, so a board line may be split between two of them.
void readLoop(int fd, std::string name) {
    uint8_t chunk[256];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            pushSerial(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) std::fprintf(stderr, "serial %s: input ended; keeping the last readings\n", name.c_str());
        else std::fprintf(stderr, "serial %s: %s; keeping the last readings\n", name.c_str(), std::strerror(errno));
        if (fd != 0) ::close(fd);
        return;
    }
}

// The master end is read; holding the slave end open ourselves keeps reads from failing while no writer
// has it open, and lets us make it raw so that no line discipline touches the bytes.
bool startPty(std::string& error, std::string& ptyPath) {
    // A pair handed on by the process before a reset is used again if both numbers are still open
    // descriptors here. Otherwise both are set to -1 and a new pair is made.
    int master = -1, slave = -1;
    if (const char* handed = std::getenv("POKITTO_PTY_FDS")) {
        if (std::sscanf(handed, "%d,%d", &master, &slave) != 2 || fcntl(master, F_GETFD) < 0 || fcntl(slave, F_GETFD) < 0)
            master = slave = -1;
    }
    if (master < 0) {
        // Opened without O_CLOEXEC, as is the other end, so that both outlive an exec. O_NOCTTY
        // keeps the terminal from becoming the process's controlling one.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
            if (master >= 0) ::close(master);
            return false;
        }
        const char* name = ptsname(master);
        slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
        if (slave < 0) {
            error = std::string("cannot open the pseudo-terminal's other end: ") + std::strerror(errno);
            ::close(master);
            return false;
        }
    }
    // Asked again because a handed-on pair has not passed through the branch above.
    const char* name = ptsname(master);
    std::string why;
    if (!name || !makeRaw(slave, why)) {
        error = "cannot set up the pseudo-terminal: " + (name ? why : std::string(std::strerror(errno)));
        return false;
    }
    ptyPath = name;
    // Descriptors 5 and 6 are left as "5,6", the form the sscanf above reads after a reset.
    std::string fds = std::to_string(master) + "," + std::to_string(slave);
    setenv("POKITTO_PTY_FDS", fds.c_str(), 1);
    std::thread(readLoop, master, ptyPath).detach();
    return true;
}
}  // namespace

bool startSerial(const std::string& path, std::string& error, std::string* ptyPath) {
    if (path == "pty") {
        std::string name;
        if (!startPty(error, name)) return false;
        if (ptyPath) *ptyPath = name;
        return true;
    }
    int fd = 0;
    std::string name = path == "-" ? "stdin" : path;
    if (path != "-") {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) {
            error = "cannot open serial device " + path + ": " + std::strerror(errno);
            return false;
        }
        // Permission is checked here, while a fault can still be returned to the caller; the open
        // itself happens on the thread.
        if (S_ISFIFO(st.st_mode)) {
            if (::access(path.c_str(), R_OK) != 0) {
                error = "cannot open serial device " + path + ": " + std::strerror(errno);
                return false;
            }
            // Opening a FIFO waits for its writer; the toy runs meanwhile.
            std::thread([path, name] {
                int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (f < 0) std::fprintf(stderr, "serial %s: %s\n", name.c_str(), std::strerror(errno));
                else readLoop(f, name);
            }).detach();
            return true;
        }
        // O_NONBLOCK so that a tty without carrier does not hold the open; reads block again below.
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open serial device " + path + ": " + std::strerror(errno);
            return false;
        }
        // With O_NONBLOCK left on, a read with nothing waiting would fail with EAGAIN, and
        // readLoop would end on it.
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Standard input is made raw too when it is a terminal. Pipes and regular files are read as
    // they are.
    if (isatty(fd)) {
        std::string why;
        if (!makeRaw(fd, why)) {
            error = "cannot configure serial device " + name + " for 115200 8N1: " + why;
            if (fd != 0) ::close(fd);
            return false;
        }
    }
    std::thread(readLoop, fd, name).detach();
    return true;
}

}  // namespace host
