// Critical sections around the receive interrupt.
#include "ConsoleBoard.h"

namespace console {

namespace {
int lockDepth = 0;
}

// PRIMASK cannot be read back (no mrs), so thread code counts the nesting itself.
void irqLock() {
    asm volatile("cpsid i" ::: "memory");
    ++lockDepth;
}

void irqUnlock() {
    if (lockDepth > 0 && --lockDepth == 0) asm volatile("cpsie i" ::: "memory");
}

}  // namespace console
