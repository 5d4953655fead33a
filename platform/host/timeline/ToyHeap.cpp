// The C allocation calls of an executable linked with --wrap=calloc,malloc,realloc,free (the player's
// toys): blocks that the toy's own code takes are registered, so that a checkpoint copies them.
#include <cstddef>

#include "timeline/ToyMemory.h"

extern "C" {
void* __real_calloc(size_t n, size_t size);
void* __real_malloc(size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);

void* __wrap_calloc(size_t n, size_t size) {
    void* p = __real_calloc(n, size);
    if (p && host::inToyCode(__builtin_return_address(0))) host::toyBlockAllocated(p, n * size);
    return p;
}

void* __wrap_malloc(size_t size) {
    void* p = __real_malloc(size);
    if (p && host::inToyCode(__builtin_return_address(0))) host::toyBlockAllocated(p, size);
    return p;
}

void* __wrap_realloc(void* old, size_t size) {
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
