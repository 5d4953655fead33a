// The system calls newlib-nano needs: heap growth, the time of day for the seed, and stubs for the
// rest (the firmware has no files and never exits).
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>

#include "Lpc11u68.h"

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
}

namespace console {
// The end of the heap; the console rig reads it for the size report.
char* heapBreak = __heap_start;
}  // namespace console

extern "C" {
// The heap ends at the top of SRAM0, so a large request fails instead of running past it.
void* _sbrk(ptrdiff_t increment) {
    char* old = console::heapBreak;
    if (increment < 0 || increment > __heap_end - old) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    console::heapBreak = old + increment;
    return old;
}

// The RTC's seconds counter; its 32 kHz oscillator is left as the boot found it.
int _gettimeofday(struct timeval* tv, void*) {
    if (tv) {
        tv->tv_sec = static_cast<time_t>(lpc::reg(lpc::RTC_COUNT));
        tv->tv_usec = 0;
    }
    return 0;
}

int _write(int, const char*, int) {
    errno = ENOSYS;
    return -1;
}
int _read(int, char*, int) {
    errno = ENOSYS;
    return -1;
}
int _close(int) { return -1; }
int _lseek(int, int, int) { return -1; }
int _fstat(int, struct stat* st) {
    st->st_mode = S_IFCHR;
    return 0;
}
int _isatty(int) { return 1; }
int _getpid() { return 1; }
int _kill(int, int) {
    errno = EINVAL;
    return -1;
}
void _exit(int) {
    for (;;) asm volatile("wfi");
}
}
