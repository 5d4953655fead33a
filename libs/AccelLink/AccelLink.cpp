#include "AccelLink.h"

#include <climits>
#include <cstdio>

namespace accel {

namespace {

bool isScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads one number the way %d does (white space, optional sign, digits) and tells whether it fits an int.
// Returns false when no number stands there.
bool scanNumber(const char*& p, bool& fits) {
    while (isScanSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    long long magnitude = 0;
    fits = true;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (fits) magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) fits = false;
    }
    if (!negative && magnitude > INT_MAX) fits = false;
    return true;
}

// sscanf's %d leaves a value outside the int range undefined, so such a line is turned away before it
// reaches sscanf.
bool holdsOutOfRangeNumber(const char* text) {
    const char* p = text;
    static const char letters[] = "xyz";
    for (const char* letter = letters; *letter; ++letter) {
        if (*p != *letter) return false;
        ++p;
        bool fits = true;
        if (!scanNumber(p, fits)) return false;
        if (!fits) return true;
    }
    return false;
}

}  // namespace

bool parseLine(const char* bytes, int count, AccelReading& out) {
    // Only this line's bytes take part: what a longer earlier line left beyond them does not.
    char text[kLineBufferSize + 1];
    int n = count < kLineBufferSize ? count : kLineBufferSize;
    for (int i = 0; i < n; ++i) text[i] = bytes[i];
    text[n] = 0;
    if (holdsOutOfRangeNumber(text)) return false;
    int x, y, z;
    if (std::sscanf(text, "x%dy%dz%d#\r\n", &x, &y, &z) != 3) return false;
    out = AccelReading{x, y, z};
    return true;
}

bool gatherByte(char* buffer, int& count, char byteIn, AccelReading& out) {
    if (count < kLineBufferSize) buffer[count++] = byteIn;
    // The byte read ends the line, not the buffer: a line feed past the 20th byte still ends it.
    if (byteIn != '\n') return false;
    bool accepted = parseLine(buffer, count, out);
    count = 0;
    return accepted;
}

void LineMonitor::feed(char byteIn) {
    AccelReading reading;
    if (gatherByte(buffer, count, byteIn, reading)) {
        ++accepted;
        haveReading = true;
        last = reading;
    } else if (byteIn == '\n') {
        ++rejected;
    }
}

}  // namespace accel
