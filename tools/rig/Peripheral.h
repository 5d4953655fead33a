// What the peripheral models share: the emulated clock and a place to report a firmware fault.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace rig {

// Emulated time runs in units of 1/144 us: a whole number of units per cycle at 12, 48 and 72 MHz,
// and exactly 12500 per byte at 115200 baud (10 bits).
struct Clock {
    static constexpr uint64_t kUnitsPerUs = 144;
    uint64_t now = 0;
    uint32_t mhz = 12;
    uint64_t unitsPerCycle = 12;
};

// A model that finds the firmware doing something the chip would not do (or the rig does not model)
// reports it here; the machine adds where it happened and stops.
class Faults {
public:
    virtual void fail(const std::string& what) = 0;

protected:
    ~Faults() = default;
};

inline std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace rig
