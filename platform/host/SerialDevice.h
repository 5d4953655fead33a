// Live accelerometer bytes from a tty (115200 8N1 raw), a FIFO, standard input ("-") or a new
// pseudo-terminal ("pty") that other programs write into, read on a thread of their own into the
// board's receive queue.
#pragma once
#include <string>

namespace host {

// Opens `path` and starts the reader; false with a message when the device cannot be opened. When the
// device goes away later, that is reported once on stderr and the toy keeps its last readings.
// For "pty", `ptyPath` receives the terminal's path; the terminal stays open for writers that come and
// go, and survives a reset of the toy (it is handed on through POKITTO_PTY_FDS).
bool startSerial(const std::string& path, std::string& error, std::string* ptyPath = nullptr);

}  // namespace host
