// A firmware .elf as the rig needs it: the loadable segments at their load addresses and the symbols.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rig {

struct Segment {
    uint32_t address = 0;  // physical (load) address, so .data initialisers land in flash
    std::vector<uint8_t> bytes;
};

struct Symbol {
    std::string name;  // demangled
    uint32_t address = 0;
    uint32_t size = 0;
    bool function = false;
};

// An allocated section: where it runs and where its bytes are stored (its load address).
struct Section {
    std::string name;
    uint32_t address = 0, loadAddress = 0, size = 0;
    bool stored = false;  // has bytes in the image (not .bss-like)
};

struct Firmware {
    std::vector<Segment> segments;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;

    // The first symbol whose demangled name equals `name` or starts with `name` followed by '('.
    const Symbol* find(const std::string& name) const;
    // The toy the image holds, from its version text ("tiltsand 1.4.0"); empty when it has none.
    std::string imageName() const;
    // The function containing `address`, or null.
    const Symbol* functionAt(uint32_t address) const;
};

bool loadElf(const std::string& path, Firmware& out, std::string& error);

}  // namespace rig
