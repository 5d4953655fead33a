// The C allocation calls of an executable linked with --wrap=calloc,malloc,realloc,free (the player's
// toys): blocks that the toy's own code takes are registered, so that a checkpoint copies them; in
// console mode they are held to the console image's heap room (ToyMemory.h), a refusal named.
#include <cstddef>
#include <cstdio>

#include "timeline/ToyMemory.h"

namespace {

// Whether the console's heap would take a block of `bytes` (n * size, unless that overflows).
bool consoleTakes(const char* call, size_t n, size_t size) {
    size_t bytes = 0;
    if (!__builtin_mul_overflow(n, size, &bytes) && host::toyHeapFits(bytes)) return true;
    std::fprintf(stderr, "warning: %s of %zu B failed: the console image's heap room of %zu B has %zu B taken\n", call,
                 __builtin_mul_overflow(n, size, &bytes) ? SIZE_MAX : bytes, host::toyHeapRoom(),
                 host::toyHeapConsoleUse());
    return false;
}

}  // namespace

extern "C" {
void* __real_calloc(size_t n, size_t size);
void* __real_malloc(size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);

void* __wrap_calloc(size_t n, size_t size) {
    const bool toy = host::inToyCode(__builtin_return_address(0));
    if (toy && host::toyHeapRoom() && !consoleTakes("calloc", n, size)) return nullptr;
    void* p = __real_calloc(n, size);
    if (p && toy) host::toyBlockAllocated(p, n * size);
    return p;
}

void* __wrap_malloc(size_t size) {
    const bool toy = host::inToyCode(__builtin_return_address(0));
    if (toy && host::toyHeapRoom() && !consoleTakes("malloc", 1, size)) return nullptr;
    void* p = __real_malloc(size);
    if (p && toy) host::toyBlockAllocated(p, size);
    return p;
}

void* __wrap_realloc(void* old, size_t size) {
    // Counted as a new block beside the old (the console's allocator may grow it in place: a little
    // stricter here).
    if (host::inToyCode(__builtin_return_address(0)) && host::toyHeapRoom() && size && !consoleTakes("realloc", 1, size))
        return nullptr;
    void* p = __real_realloc(old, size);
    if (p || size == 0) host::toyBlockFreed(old);
    if (p && host::inToyCode(__builtin_return_address(0))) host::toyBlockAllocated(p, size);
    return p;
}

void __wrap_free(void* p) {
    host::toyBlockFreed(p);
    __real_free(p);
}
}

namespace {
struct Wrapped {
    Wrapped() { host::toyHeapWrapped(); }
} wrapped;
}  // namespace
