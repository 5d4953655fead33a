// The accelerometer board's line protocol: one reading per line, "x%dy%dz%d#\r\n". Both toys gather the
// bytes of a line into a 20-byte buffer of their own and parse it at the line feed.
#pragma once
#include <cstdint>

struct AccelReading {
    int x;
    int y;
    int z;
};

namespace accel {

constexpr int kLineBufferSize = 20;

// Handles one received byte: stores it while fewer than 20 bytes of the line are stored, and at a line
// feed (stored or not) parses the stored bytes and starts a new line. True when that line was accepted;
// `out` then holds its reading.
bool gatherByte(char* buffer, int& count, char byteIn, AccelReading& out);

// Parses the first `count` stored bytes of a line as sscanf("x%dy%dz%d#\r\n") reads them (a zero byte
// ends the text). Accepted when all three numbers convert; a number outside the int range rejects the line.
bool parseLine(const char* bytes, int count, AccelReading& out);

// Follows a byte stream as the toys' receivers read it, counting the lines they accept and reject; for
// status displays of a board, beside the toy's own buffer.
struct LineMonitor {
    char buffer[kLineBufferSize] = {};
    int count = 0;
    uint64_t accepted = 0;
    uint64_t rejected = 0;
    bool haveReading = false;
    AccelReading last = {0, 0, 0};  // the last accepted reading

    void feed(char byteIn);
};

}  // namespace accel
