// The toy's whole memory as one copy: its static data (its own objects, the SDK layer and the libraries
// it links, gathered by toy-memory.ld between known symbols) and the blocks it took from the C heap
// (through the allocation calls the player's link wraps, ToyHeap.cpp). Together with the board's mark
// that is everything a frame depends on, so a copy put back replays exactly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ToyMemory {
    std::vector<uint8_t> bytes;
    std::vector<const void*> blocks;  // the heap blocks it holds, in order
};

// False with the reason when this executable cannot copy its toy (linked without toy-memory.ld, or
// without the wrapped allocation calls).
bool toyMemoryAvailable(std::string& why);
size_t toyMemorySize();
// Whether `p` lies in the toy's static data that a copy takes.
bool inToySections(const void* p);
void takeToyMemory(ToyMemory& out);
// False when the toy's heap blocks are not the ones of `saved` any more (it allocated or freed since):
// nothing is written then.
bool putToyMemory(const ToyMemory& saved);

// The registry that ToyHeap.cpp keeps: blocks the toy's own code allocated.
void toyBlockAllocated(void* p, size_t n);
void toyBlockFreed(void* p);
// Whether `caller` (a return address) lies in the toy's code.
bool inToyCode(const void* caller);
// Set once the allocation calls are wrapped (ToyHeap.cpp's constructor).
void toyHeapWrapped();

}  // namespace host
