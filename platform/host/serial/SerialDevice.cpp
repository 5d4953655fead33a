/*
 * Turns one chosen source of bytes into a background feed of the board's receive queue. start()
 * picks the kind of source from the path, leaves its descriptor in Impl, makes a wake pipe and
 * only then launches the thread. That thread, in run(), sleeps in waitReadable(), reads a chunk,
 * passes it through a LinePacer and pushes what comes out with pushSerial(). stop() writes a byte
 * to the pipe, joins the thread and then closes the device, so no descriptor is closed under a
 * running reader.
 */
#include "serial/SerialDevice.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

#include "HostBoard.h"
#include "Messages.h"
#include "serial/LinePacer.h"

namespace host {

namespace {

// The pty's slave end is held raw, so that no line discipline touches the bytes.
bool makeRaw(int fd, std::string& error) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Saves errno and puts it back, because freeing the message may change it and start() passes errno
// to whatToDo() right after this returns. The text from sp_last_error_message() is the caller's to
// free, which happens here.
std::string portError(const std::string& what) {
    int code = errno;
    char* message = sp_last_error_message();
    std::string text = what + ": " + (message ? message : "unknown error");
    if (message) sp_free_error_message(message);
    errno = code;
    return text;
}

// What to do about a device that would not open, by why: the ports there are, or the group that may open it.
std::string whatToDo(int code, const std::string& path) {
    if (code == ENOENT || code == ENODEV || code == ENXIO) {
        std::string found;
        glob_t g{};
        int flags = 0;
        for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/cu.usb*"}) {
            ::glob(pattern, flags, nullptr, &g);
            // The first call fills g from nothing; later ones must append, or each pattern would
            // overwrite the matches before it.
            flags = GLOB_APPEND;
        }
        for (size_t i = 0; i < g.gl_pathc; ++i) found += std::string(found.empty() ? "" : ", ") + g.gl_pathv[i];
        ::globfree(&g);
        return found.empty() ? "; no USB serial port is plugged in now (ls /dev/ttyUSB* /dev/ttyACM*), and --serial pty "
                               "makes a pseudo-terminal to write lines to"
                             : "; the USB serial ports here: " + found + " (or --serial pty, a pseudo-terminal)";
    }
    if (code == EACCES || code == EPERM) {
        struct stat st{};
        std::string group = "dialout";
        if (::stat(path.c_str(), &st) == 0)
            if (const struct group* g = ::getgrgid(st.st_gid)) group = g->gr_name;
        return "; the device is open to its group " + group + ": sudo usermod -aG " + group +
               " $USER, then log in again";
    }
    return {};
}

}  // namespace

struct SerialInput::Impl {
    enum Kind { Stream, Terminal, Fifo, Port, Pty };
    Kind kind = Stream;
    std::string path, name, program;
    int fd = -1;
    bool ownFd = false;
    sp_port* port = nullptr;
    // A pipe that interrupts poll(): the reader watches wake[0], stop() writes to wake[1], and -1
    // marks an end that is not open.
    int wake[2] = {-1, -1};
    std::thread reader;

    void say(const std::string& text) const {
        tell(stderr, program, "serial " + name + ": " + text);
    }
    // Waits for input or stop(); false when stopping.
    bool waitReadable() const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            // The wake pipe wins even when input is waiting too. A hang-up or error on fd alone
            // also returns true, so that the read() in run() finds out what happened.
            return n > 0 && !(fds[1].revents & POLLIN);
        }
    }
    void run();
    // Must not run while the reader does. A port's descriptor belongs to libserialport, so
    // sp_close() closes it and ::close() is skipped. Resetting port and fd makes a second call do
    // nothing.
    void closeDevice() {
        if (port) {
            sp_close(port);
            sp_free_port(port);
            port = nullptr;
        } else if (ownFd && fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

void SerialInput::Impl::run() {
    uint8_t chunk[4096];
    // Room for the worst case: 4096 newlines each gain a '\r' and become 8192 bytes.
    uint8_t expanded[2 * sizeof chunk];
    std::string paced;
    LinePacer pacer;
    while (fd >= 0 && waitReadable()) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            const uint8_t* bytes = chunk;
            size_t m = static_cast<size_t>(n);
            if (kind == Terminal) {
                // A terminal's Enter gives "\n" (the line discipline maps CR to it); a board ends with "\r\n".
                m = 0;
                for (ssize_t i = 0; i < n; ++i) {
                    // The bytes "ab\n" arrive with n = 3 and leave as "ab\r\n" with m = 4.
                    if (chunk[i] == '\n') expanded[m++] = '\r';
                    expanded[m++] = chunk[i];
                }
                bytes = expanded;
            }
            // The pacer's count is a running total, so only the difference is reported: 3 before
            // and 5 after counts 2 lines.
            uint64_t before = pacer.droppedLines();
            auto now = std::chrono::steady_clock::now().time_since_epoch();
            pacer.admit(bytes, m, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                        paced);
            if (!paced.empty()) pushSerial(reinterpret_cast<const uint8_t*>(paced.data()), paced.size());
            paced.clear();
            if (pacer.droppedLines() != before) countDroppedLines(pacer.droppedLines() - before);
            continue;
        }
        // The FIFO is open non-blocking, so a read may find nothing after all; going back to
        // poll() waits again instead of ending the reader.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 0) say("input ended; keeping the last readings");
        else say(std::string(std::strerror(errno)) + "; keeping the last readings");
        return;
    }
}

SerialInput::SerialInput() : impl_(std::make_unique<Impl>()) {}
SerialInput::~SerialInput() { stop(); }

void SerialInput::stop() {
    Impl& s = *impl_;
    if (s.reader.joinable()) {
        char b = 1;
        while (::write(s.wake[1], &b, 1) < 0 && errno == EINTR) {
        }
        s.reader.join();
    }
    // Comes after the join, since a descriptor closed earlier could be reused by another open
    // while the reader still polled its number.
    s.closeDevice();
    for (int& w : s.wake) {
        if (w >= 0) ::close(w);
        w = -1;
    }
}

bool SerialInput::start(const std::string& path, const std::string& program, std::string& error,
                        std::string* ptyPath) {
    // A second start() replaces the first source; assigning over a joinable thread below would
    // terminate the program.
    stop();
    Impl& s = *impl_;
    s.path = path;
    s.program = program;
    s.name = path == "-" ? "stdin" : path;
    const std::string cannot = "--serial: cannot open " + s.name;
    if (path == "pty") {
        int master = -1, slave = -1;
        if (const char* handed = std::getenv("POKITTO_PTY_FDS")) {
            // The text must hold two numbers, such as "7,8", that are both open descriptors in
            // this process; otherwise both become -1 and a new pair is made.
            if (std::sscanf(handed, "%d,%d", &master, &slave) != 2 || fcntl(master, F_GETFD) < 0 ||
                fcntl(slave, F_GETFD) < 0)
                master = slave = -1;
        }
        if (master < 0) {
            // Opened without O_CLOEXEC, unlike the paths below, so the pair stays open across an
            // exec and the numbers put in POKITTO_PTY_FDS still hold.
            master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
                error = std::string("--serial pty: cannot create a pseudo-terminal: ") + std::strerror(errno);
                if (master >= 0) ::close(master);
                return false;
            }
            // Holding the other end open ourselves keeps reads from failing while no writer has it open.
            const char* other = ptsname(master);
            slave = other ? ::open(other, O_RDWR | O_NOCTTY) : -1;
            if (slave < 0) {
                error = std::string("--serial pty: cannot open the pseudo-terminal's other end: ") + std::strerror(errno);
                ::close(master);
                return false;
            }
        }
        const char* other = ptsname(master);
        std::string why;
        if (!other || !makeRaw(slave, why)) {
            error = "--serial pty: cannot set up the pseudo-terminal: " + (other ? why : std::string(std::strerror(errno)));
            return false;
        }
        s.kind = Impl::Pty;
        s.name = other;
        if (ptyPath) *ptyPath = other;
        std::string fds = std::to_string(master) + "," + std::to_string(slave);
        ::setenv("POKITTO_PTY_FDS", fds.c_str(), 1);
        s.fd = master;  // kept open across a reset, so not ours to close
    } else if (path == "-") {
        s.fd = 0;
        s.kind = ::isatty(0) ? Impl::Terminal : Impl::Stream;
    } else {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) {
            int code = errno;
            error = cannot + ": " + std::strerror(code) + whatToDo(code, path);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = cannot + ": a folder, not a serial device or FIFO";
            return false;
        }
        if (S_ISFIFO(st.st_mode)) {
            // Held open for writing too: the FIFO then always has a writer, so reads never meet its end
            // and a writer that comes and goes never meets a closed reader (EPIPE, or lines lost while
            // it was reopened). Non-blocking, so that the open waits for no one.
            s.kind = Impl::Fifo;
            s.fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        } else if (S_ISCHR(st.st_mode) && sp_get_port_by_name(path.c_str(), &s.port) == SP_OK) {
            s.kind = Impl::Port;
            // The chain stops at the first call that fails. The handle comes last and gives poll()
            // and read() a descriptor for the port.
            if (sp_open(s.port, SP_MODE_READ) != SP_OK || sp_set_baudrate(s.port, 115200) != SP_OK ||
                sp_set_bits(s.port, 8) != SP_OK || sp_set_parity(s.port, SP_PARITY_NONE) != SP_OK ||
                sp_set_stopbits(s.port, 1) != SP_OK || sp_set_flowcontrol(s.port, SP_FLOWCONTROL_NONE) != SP_OK ||
                sp_get_port_handle(s.port, &s.fd) != SP_OK) {
                error = portError("--serial: cannot open " + path + " as 115200 8N1");
                error += whatToDo(errno, path);
                s.closeDevice();
                return false;
            }
        } else {
            // Regular files come here, and character devices that libserialport does not
            // recognise. A regular file is read to its end, which run() then reports. O_NOCTTY
            // keeps a tty from becoming the controlling terminal.
            s.kind = Impl::Stream;
            s.fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        }
        if (s.fd < 0) {
            int code = errno;
            error = cannot + ": " + std::strerror(code) + whatToDo(code, path);
            s.closeDevice();
            return false;
        }
        s.ownFd = true;
    }
    // Made before the thread, which polls wake[0] from its first round.
    if (::pipe2(s.wake, O_CLOEXEC) != 0) {
        error = cannot + ": " + std::strerror(errno);
        s.closeDevice();
        return false;
    }
    // The lambda holds a reference to Impl, which outlives the thread because the destructor joins
    // it. Every field that run() reads is set by now.
    s.reader = std::thread([&s] { s.run(); });
    return true;
}

}  // namespace host
