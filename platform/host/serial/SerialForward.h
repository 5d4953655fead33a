// --forward-serial: the board lines the toy is given, whatever their source, written on to a serial
// port (115200 8N1, as the real board sends them), so a phone or the mouse can tilt a real console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace host {

class SerialForward {
public:
    SerialForward() = default;
    ~SerialForward();
    SerialForward(const SerialForward&) = delete;
    SerialForward& operator=(const SerialForward&) = delete;

    // Opens `path` for writing; a tty is set to 115200 8N1 raw. False with a message.
    bool open(const std::string& path, std::string& error);
    // Never blocks: what the port cannot take yet waits in a small buffer; when that is full the oldest
    // whole lines go, as a slow UART would lose them. After a write error forwarding stops (reported once).
    void write(const uint8_t* bytes, size_t n);
    uint64_t bytesDropped() const { return dropped_; }

private:
    void flush();
    ssize_t writeSome();
    int fd_ = -1;
    std::string path_;
    std::string pending_;
    uint64_t dropped_ = 0;
};

}  // namespace host
