// irqLock/irqUnlock against PRIMASK as MRS reads it: a nested unlock keeps interrupts masked, the
// outermost one unmasks them, and a lock taken while they are already masked (as in a handler that
// masked them) leaves them masked. Frame 0 shows the result: every pixel is the mask of failed checks.
#include <cstdint>

#include "CheckScreen.h"
#include "board.h"

namespace {

uint32_t primask() {
    uint32_t p;
    asm volatile("mrs %0, primask" : "=r"(p));
    return p & 1;
}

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

    check_screen::show(failed);
}
