// Live accelerometer bytes from a tty (115200 8N1 raw), a FIFO or standard input ("-"), read on a
// thread of their own into the board's receive queue.
#pragma once
#include <string>

namespace host {

// Opens `path` and starts the reader; false with a message when the device cannot be opened. When the
// device goes away later, that is reported once on stderr and the toy keeps its last readings.
bool startSerial(const std::string& path, std::string& error);

}  // namespace host
