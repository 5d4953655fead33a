// irqLock/irqUnlock against PRIMASK as MRS reads it: a nested unlock keeps interrupts masked, the
// outermost one unmasks them, and a lock taken while they are already masked (as in a handler that
// masked them) leaves them masked. Frame 0 shows the result: every pixel is the mask of failed checks.
#include <cstdint>

#include "Palette.h"
#include "board.h"

namespace {

uint32_t primask() {
    uint32_t p;
    asm volatile("mrs %0, primask" : "=r"(p));
    return p & 1;
}

alignas(4) uint8_t buffer[110 * 88];
uint16_t palette[256];

}  // namespace

int main() {
    board::init();
    uint8_t failed = 0;
    if (primask() != 0) failed |= 1;  // the checks below need interrupts on to begin with
    board::irqLock();
    board::irqLock();
    board::irqUnlock();
    if (primask() != 1) failed |= 2;  // a nested unlock unmasked
    board::irqUnlock();
    if (primask() != 0) failed |= 4;  // the outermost unlock did not unmask
    asm volatile("cpsid i" ::: "memory");
    board::irqLock();
    board::irqUnlock();
    if (primask() != 1) failed |= 8;  // a lock inside masked code unmasked at its unlock
    asm volatile("cpsie i" ::: "memory");
    board::irqUnlock();  // one unlock too many changes nothing
    if (primask() != 0) failed |= 1;

    // The palette the rig recovers frames with.
    for (int i = 0; i < 16; ++i)
        palette[i] = Pokitto::rgb565(paletteCGA[3 * i], paletteCGA[3 * i + 1], paletteCGA[3 * i + 2]);
    for (uint8_t& p : buffer) p = failed;
    for (;;) board::lcdRefresh(buffer, palette);
}
