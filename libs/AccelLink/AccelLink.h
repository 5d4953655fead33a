// The accelerometer board's line protocol: one reading per line, "x%dy%dz%d#\r\n", each axis in
// thousandths of a g (a board lying flat reads about x0y0z1000). A toy keeps a buffer of kLineBufferSize
// bytes and a count of its own, hands every received byte to gatherByte() (from its serial receive
// handler, say) and takes the reading when a line is accepted:
//     static char line[accel::kLineBufferSize]; static int count;  AccelReading r;
//     if (accel::gatherByte(line, count, static_cast<char>(ser.getc()), r)) latest = r;
#pragma once
#include <cstdint>

// One accepted line: the board's three axes, thousandths of a g.
struct AccelReading {
    int x;
    int y;
    int z;
};

namespace accel {

// The bytes of a line kept for parsing: a longer line's further bytes are dropped, and it is parsed from
// its first 20.
constexpr int kLineBufferSize = 20;

// Handles one received byte: stores it while fewer than 20 bytes of the line are stored, and at a line
// feed (stored or not) parses the stored bytes and starts a new line. True when that line was accepted;
// `out` then holds its reading.
bool gatherByte(char* buffer, int& count, char byteIn, AccelReading& out);

// Parses the first `count` stored bytes of a line as sscanf("x%dy%dz%d#\r\n") reads them (a zero byte
// ends the text). Accepted when all three numbers convert; a number outside the int range rejects the line.
bool parseLine(const char* bytes, int count, AccelReading& out);

// Follows a byte stream as a toy's receiver reads it (gatherByte() on a buffer of its own), counting the
// lines accepted and rejected; for status displays of a board (the desktop window's strip), beside the
// toy's own buffer. feed() each byte; the counts and the last reading are read directly.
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
