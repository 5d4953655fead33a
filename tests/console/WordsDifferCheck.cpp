// The refresh's palette check (consoleWordsDiffer in LcdBus.S) against a plain word loop: runs of 1 to 40
// groups of four words, equal, and with one bit changed in each word of the run in turn (each of its
// four bytes, low and high bits), and words just past the run that differ without counting. Frame 0
// shows the result: every pixel is the mask of failed checks.
#include <cstdint>
#include <initializer_list>

#include "LcdBus.h"
#include "CheckScreen.h"
#include "board.h"

namespace {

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
    check_screen::show(failed);
}
