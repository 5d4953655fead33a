// Feeds arbitrary bytes to the line gatherer and checks every outcome against an independent reading of
// the same stored bytes: its own 20-byte store and a strtol-based parse of the line rules.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AccelLink.h"

namespace {

bool readNumber(const char*& p, int& out) {
    // strtol takes the same white space, sign and digits as %d, but only digits make a number.
    const char* q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
    if (*q == '+' || *q == '-') ++q;
    if (*q < '0' || *q > '9') return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

bool reference(const char* text, AccelReading& r) {
    const char* p = text;
    if (*p++ != 'x' || !readNumber(p, r.x)) return false;
    if (*p++ != 'y' || !readNumber(p, r.y)) return false;
    if (*p++ != 'z' || !readNumber(p, r.z)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char buffer[accel::kLineBufferSize];
    std::memset(buffer, 0x55, sizeof buffer);
    int count = 0;
    char stored[accel::kLineBufferSize + 1];
    int storedCount = 0;
    for (size_t i = 0; i < size; ++i) {
        char b = static_cast<char>(data[i]);
        if (storedCount < accel::kLineBufferSize) stored[storedCount++] = b;
        AccelReading got{};
        bool accepted = accel::gatherByte(buffer, count, b, got);
        if (b != '\n') {
            if (accepted || count != storedCount) std::abort();
            continue;
        }
        stored[storedCount] = 0;
        AccelReading want{};
        bool expected = reference(stored, want);
        if (accepted != expected) std::abort();
        if (accepted && (got.x != want.x || got.y != want.y || got.z != want.z)) std::abort();
        if (count != 0) std::abort();
        storedCount = 0;
    }
    return 0;
}
