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

// Console mode's heap: the room the toy's console image leaves between .bss and the top of SRAM0 (the
// size report's "heap room"; 0: no limit). The toy's blocks are counted as the console C library's
// allocator lays them out (each its size rounded up to 4, plus 8), so an allocation that fails on the
// console fails here too. Exact for a toy that takes its memory once and never frees it, as the toys
// do; blocks freed and taken again may fit here where fragments on the console would not.
void setToyHeapRoom(size_t room);
size_t toyHeapRoom();
// Whether a further block of `n` bytes fits the room; what the toy's blocks take of it.
bool toyHeapFits(size_t n);
size_t toyHeapConsoleUse();
// The console allocator's cost of an n-byte block.
constexpr size_t consoleBlockCost(size_t n) { return n < 8 ? 16 : ((n + 3) & ~size_t{3}) + 8; }

}  // namespace host
