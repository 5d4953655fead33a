// Critical sections around the receive interrupt.
#include "ConsoleBoard.h"

namespace console {

namespace {
int lockDepth = 0;
uint32_t outerPrimask = 0;  // PRIMASK as the outermost irqLock() found it
}  // namespace

// The outermost lock saves PRIMASK (MRS) and the matching unlock restores it, so a lock taken where
// interrupts were already masked (in a handler that masked them, or around code that did) never
// unmasks them. The restore is CPSIE only when they were on, which is what MSR PRIMASK would do here
// (inside the lock PRIMASK is 1): emulators of the console that fault on MSR run it too. One of them
// reads MRS as SP, whose bit 0 is always clear; there the lock behaves like a plain nesting counter.
void irqLock() {
    uint32_t primask;
    asm volatile("mrs %0, primask" : "=r"(primask));
    asm volatile("cpsid i" ::: "memory");
    if (lockDepth++ == 0) outerPrimask = primask;
}

void irqUnlock() {
    if (lockDepth == 0) return;
    if (--lockDepth == 0 && (outerPrimask & 1) == 0) asm volatile("cpsie i" ::: "memory");
}

}  // namespace console
