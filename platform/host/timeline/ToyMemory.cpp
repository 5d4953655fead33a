#include "timeline/ToyMemory.h"

#include <atomic>
#include <cstring>
#include <mutex>

// Placed by toy-memory.ld; absent (null) from an executable linked without it.
extern "C" {
extern char __toy_text_start[] __attribute__((weak));
extern char __toy_text_end[] __attribute__((weak));
extern char __toy_data_start[] __attribute__((weak));
extern char __toy_data_end[] __attribute__((weak));
extern char __toy_bss_start[] __attribute__((weak));
extern char __toy_bss_end[] __attribute__((weak));
}

namespace host {
namespace {

// Plain data only: allocations start before any constructor has run.
constexpr int kMaxBlocks = 32;
struct Block {
    void* p;
    size_t n;
};
Block blocks[kMaxBlocks];
int blockCount = 0;
bool tooManyBlocks = false;
bool wrapped = false;
std::atomic_flag busy = ATOMIC_FLAG_INIT;

struct Guard {
    Guard() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Guard() { busy.clear(std::memory_order_release); }
};

// Copies that a sanitizer does not check: the toy's sections hold the padding between its globals too.
#if defined(__SANITIZE_ADDRESS__)
#define POKITTO_UNCHECKED __attribute__((no_sanitize_address))
#else
#define POKITTO_UNCHECKED
#endif

POKITTO_UNCHECKED void copyBytes(uint8_t* to, const uint8_t* from, size_t n) {
    volatile uint8_t* t = to;
    const volatile uint8_t* f = from;
    for (size_t i = 0; i < n; ++i) t[i] = f[i];
}

size_t sectionBytes() {
    return static_cast<size_t>(__toy_data_end - __toy_data_start) + static_cast<size_t>(__toy_bss_end - __toy_bss_start);
}

}  // namespace

namespace {
size_t heapRoom = 0;
}  // namespace

void setToyHeapRoom(size_t room) { heapRoom = room; }
size_t toyHeapRoom() { return heapRoom; }

size_t toyHeapConsoleUse() {
    Guard g;
    size_t used = 0;
    for (int i = 0; i < blockCount; ++i) used += consoleBlockCost(blocks[i].n);
    return used;
}

bool toyHeapFits(size_t n) {
    if (!heapRoom) return true;
    if (n > heapRoom) return false;
    return toyHeapConsoleUse() + consoleBlockCost(n) <= heapRoom;
}

void toyBlockAllocated(void* p, size_t n) {
    Guard g;
    if (blockCount == kMaxBlocks) {
        tooManyBlocks = true;
        return;
    }
    blocks[blockCount++] = {p, n};
}

void toyBlockFreed(void* p) {
    if (!p) return;
    Guard g;
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[i].p != p) continue;
        for (int j = i + 1; j < blockCount; ++j) blocks[j - 1] = blocks[j];
        --blockCount;
        return;
    }
}

bool inToyCode(const void* caller) {
    const char* c = static_cast<const char*>(caller);
    return __toy_text_start && c >= __toy_text_start && c < __toy_text_end;
}

void toyHeapWrapped() { wrapped = true; }

bool inToySections(const void* p) {
    const char* c = static_cast<const char*>(p);
    return (__toy_data_start && c >= __toy_data_start && c < __toy_data_end) ||
           (__toy_bss_start && c >= __toy_bss_start && c < __toy_bss_end);
}

bool toyMemoryAvailable(std::string& why) {
    if (!__toy_data_start || !__toy_bss_start || !__toy_text_start) {
        why = "this executable was linked without the toy's memory map";
        return false;
    }
    if (!wrapped) {
        why = "this executable was linked without the toy's heap calls";
        return false;
    }
    if (tooManyBlocks) {
        why = "the toy took more heap blocks than a checkpoint keeps";
        return false;
    }
    return true;
}

size_t toyMemorySize() {
    Guard g;
    size_t n = sectionBytes();
    for (int i = 0; i < blockCount; ++i) n += blocks[i].n;
    return n;
}

void takeToyMemory(ToyMemory& out) {
    Guard g;
    size_t n = sectionBytes();
    for (int i = 0; i < blockCount; ++i) n += blocks[i].n;
    out.bytes.resize(n);
    out.blocks.clear();
    uint8_t* at = out.bytes.data();
    auto take = [&](const void* from, size_t size) {
        copyBytes(at, static_cast<const uint8_t*>(from), size);
        at += size;
    };
    take(__toy_data_start, static_cast<size_t>(__toy_data_end - __toy_data_start));
    take(__toy_bss_start, static_cast<size_t>(__toy_bss_end - __toy_bss_start));
    for (int i = 0; i < blockCount; ++i) {
        take(blocks[i].p, blocks[i].n);
        out.blocks.push_back(blocks[i].p);
    }
}

bool putToyMemory(const ToyMemory& saved) {
    Guard g;
    if (saved.blocks.size() != static_cast<size_t>(blockCount)) return false;
    size_t n = sectionBytes();
    for (int i = 0; i < blockCount; ++i) {
        if (saved.blocks[static_cast<size_t>(i)] != blocks[i].p) return false;
        n += blocks[i].n;
    }
    if (n != saved.bytes.size()) return false;
    const uint8_t* at = saved.bytes.data();
    auto put = [&](void* to, size_t size) {
        copyBytes(static_cast<uint8_t*>(to), at, size);
        at += size;
    };
    put(__toy_data_start, static_cast<size_t>(__toy_data_end - __toy_data_start));
    put(__toy_bss_start, static_cast<size_t>(__toy_bss_end - __toy_bss_start));
    for (int i = 0; i < blockCount; ++i) put(blocks[i].p, blocks[i].n);
    return true;
}

}  // namespace host
