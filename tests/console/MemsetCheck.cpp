// The board's memset (Memset.cpp) against a plain byte loop: every start offset within a word, lengths
// across each of its steps (bytes, words, 24- and 48-byte blocks), fill values with bits above the low
// byte, guard bytes on both sides, and the returned pointer. Frame 0 shows the result: every pixel is
// the mask of failed checks.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "CheckScreen.h"
#include "board.h"

namespace {

constexpr unsigned kRoom = 400;
alignas(4) uint8_t area[kRoom];

// Through a volatile pointer, so that each call reaches the board's memset, not the compiler's own stores.
void* (*volatile setter)(void*, int, size_t) = memset;

uint8_t check(unsigned offset, size_t n, int value) {
    uint8_t failed = 0;
    for (unsigned i = 0; i < kRoom; ++i) area[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t* const start = area + 8 + offset;
    if (setter(start, value, n) != start) failed |= 1;
    for (unsigned i = 0; i < kRoom; ++i) {
        const bool inside = &area[i] >= start && &area[i] < start + n;
        const uint8_t want = inside ? static_cast<uint8_t>(value) : static_cast<uint8_t>(i * 7 + 1);
        if (area[i] != want) failed |= inside ? 2 : 4;  // 2 a wrong fill, 4 a byte outside touched
    }
    return failed;
}

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    const int values[] = {0, 0xA5, 0x1FF, -1};
    for (unsigned offset = 0; offset < 4; ++offset)
        for (size_t n = 0; n <= 120; ++n)
            for (int v : values) failed |= check(offset, n, v);
    for (size_t n : {191u, 256u, 383u}) failed |= check(1, n, 0x5A);
    // The clear itself: the whole buffer, word-aligned.
    std::memset(check_screen::buffer, 0xFF, sizeof check_screen::buffer);
    if (setter(check_screen::buffer, 0, sizeof check_screen::buffer) != check_screen::buffer) failed |= 1;
    for (uint8_t p : check_screen::buffer)
        if (p != 0) failed |= 2;

    check_screen::show(failed);
}
