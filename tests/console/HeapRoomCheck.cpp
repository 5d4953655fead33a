// The console's heap against the desktop's model of it (host/timeline/ToyMemory.h: a block of n bytes
// takes n rounded up to 4, plus 8): with the whole heap room free, a block one byte over what the model
// says fits is refused, and the largest one it says fits is given, zeroed. The rig names the refusal.
// Frame 0 shows the result: every pixel is the mask of failed checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CheckScreen.h"
#include "board.h"

extern "C" char __heap_end[];
namespace console {
extern char* heapBreak;
}

int main() {
    board::init();
    const size_t room = static_cast<size_t>(__heap_end - console::heapBreak);
    const size_t fits = (room & ~size_t{3}) - 8;
    uint8_t failed = 0;
    // Through a volatile pointer: the compiler may not drop or merge the calls.
    void* (*volatile allocate)(size_t, size_t) = calloc;
    if (allocate(fits + 1, 1)) failed |= 1;
    auto* at = static_cast<volatile uint8_t*>(allocate(fits, 1));
    if (!at) failed |= 2;
    else
        for (size_t i = 0; i < fits; i += 97)
            if (at[i]) failed |= 4;
    check_screen::show(failed);
}
