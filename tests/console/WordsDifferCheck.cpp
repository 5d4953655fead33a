// The refresh's palette check (consoleWordsDiffer in LcdBus.S) against a plain word loop: runs of 1 to 40
// groups of four words, equal, and with one bit changed in each word of the run in turn (each of its
// four bytes, low and high bits), and words just past the run that differ without counting. Frame 0
// shows the result: every pixel is the mask of failed checks.
#include <cstdint>
#include <initializer_list>

#include "LcdBus.h"
#include "board.h"

namespace {

constexpr uint16_t kCga[16] = {0x0000, 0xFFFF, 0xF81F, 0x07FF, 0xFFE0, 0x07E0, 0x001F, 0xF800,
                               0x39E7, 0x7BEF, 0x780F, 0x03EF, 0x79E0, 0x03E0, 0x000F, 0x7800};
alignas(4) uint8_t buffer[110 * 88];
uint16_t palette[256];

constexpr unsigned kMaxGroups = 40, kWords = 4 * kMaxGroups + 4;
uint32_t a[kWords], b[kWords];

// 1: a run that differs reported equal, 2: an equal run reported different.
uint8_t check(uint32_t groups) {
    uint8_t failed = 0;
    for (unsigned i = 0; i < kWords; ++i) a[i] = b[i] = 0x9E3779B9u * (i + 1);
    a[4 * groups] ^= 1;  // past the run: must not count
    if (consoleWordsDiffer(a, b, groups) != 0) failed |= 2;
    for (unsigned i = 0; i < 4 * groups; ++i)
        for (uint32_t bit : {0u, 7u, 8u, 15u, 16u, 23u, 24u, 31u}) {
            a[i] ^= 1u << bit;
            if (consoleWordsDiffer(a, b, groups) != 1) failed |= 1;
            a[i] ^= 1u << bit;
        }
    return failed;
}

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    for (uint32_t groups = 1; groups <= kMaxGroups; ++groups) failed |= check(groups);
    for (int i = 0; i < 16; ++i) palette[i] = kCga[i];
    for (uint8_t& p : buffer) p = failed;
    for (;;) board::lcdRefresh(buffer, palette);
}
