/*
 * Turns a run's counts into CSV text and a summary on standard output. The write functions fill a
 * stream the caller supplies; the print functions use printf. Per-frame costs and refresh end
 * times arrive as two lists indexed by the same frame number, so they must be built together.
 * Section and headroom figures are summed from the firmware image's section list instead.
 */
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "Hardware.h"
#include "MemoryMap.h"

namespace rig {

namespace {

using ull = unsigned long long;

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty. An even
// count gives the upper middle value, not a mean: 10, 20, 30, 40 yields index 4 / 2 = 2, so 30.
uint64_t median(std::vector<uint64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


}  // namespace

// Header and rows come from separate loops, so a column added to one needs the same place in the
// other. frameEnds needs an entry for every frame in perFrame.
void writeStats(std::ostream& out, const std::vector<Counts>& perFrame, const std::vector<uint64_t>& frameEnds) {
    // The zero-wait columns come first, as they always did; the flash models and counts follow.
    out << "frame,instructions,cycles";
    for (const char* p : kPhaseNames) out << ',' << p << "_instructions," << p << "_cycles";
    out << ",buffered_cycles,pessimistic_cycles,exceptions,flash_reads";
    for (const char* p : kPhaseNames) out << ',' << p << "_buffered_cycles," << p << "_pessimistic_cycles";
    out << ",end_us\n";
    for (size_t f = 0; f < perFrame.size(); ++f) {
        const Counts& c = perFrame[f];
        // These totals leave out the wait phase, but the phase columns include it: a frame of 1000
        // instructions, 100 of them waiting, shows 900 here.
        out << f << ',' << c.workInstr() << ',' << c.workCycles();
        for (int p = 0; p < kPhases; ++p) out << ',' << c.instr[p] << ',' << c.cycles[kZeroWait][p];
        out << ',' << c.workCycles(kBuffered) << ',' << c.workCycles(kPessimistic) << ',' << c.exceptions << ','
            << c.flashReads;
        for (int p = 0; p < kPhases; ++p) out << ',' << c.cycles[kBuffered][p] << ',' << c.cycles[kPessimistic][p];
        // Whole microseconds, rounded down: at 144 units each, 14399 units print as 99.
        out << ',' << frameEnds[f] / Machine::kUnitsPerUs << '\n';
    }
}

void writeProfile(std::ostream& out, const std::vector<Machine::ProfileEntry>& profile) {
    out << "function,entries,instructions,cycles,pessimistic_cycles\n";
    // The quotes keep a name with a comma in it, such as f(int, int), in one column.
    for (const Machine::ProfileEntry& e : profile)
        out << '"' << e.function << "\"," << e.calls << ',' << e.instr << ',' << e.cycles << ',' << e.pessimistic
            << '\n';
}

void writeBlockProfile(std::ostream& out, const std::vector<Profiler::BlockEntry>& blocks) {
    out << "address,function,runs,instructions,cycles,pessimistic_cycles\n";
    char address[16];
    for (const Profiler::BlockEntry& b : blocks) {
        std::snprintf(address, sizeof address, "0x%08X", b.address);
        out << address << ",\"" << b.function << "\"," << b.runs << ',' << b.instr << ',' << b.cycles << ','
            << b.pessimistic << '\n';
    }
}

// Needs at least one frame: the minimum and maximum are dereferenced without a check. A run of one
// frame reports on frame 0 itself.
void printSummary(const std::string& elfPath, const Machine& machine, const std::vector<Counts>& perFrame,
                  const std::vector<uint64_t>& frameEnds) {
    // Frame 0 also carries the start-up and the LCD's power-on; the figures describe the rest.
    size_t from = perFrame.size() > 1 ? 1 : 0;
    std::vector<uint64_t> instr;
    for (size_t f = from; f < perFrame.size(); ++f) instr.push_back(perFrame[f].workInstr());
    // MHz times 1000 is cycles per millisecond, so 48 MHz allows 48000 for each ms of the frame.
    // Widening first keeps the product in 64 bits.
    uint64_t budget = uint64_t{machine.mhz()} * 1000 * POK_FRAME_MS;
    std::printf("%s: %zu frames at %u MHz (frame 0, the start-up, left out below)\n", elfPath.c_str(),
                perFrame.size(), machine.mhz());
    std::printf("instructions per frame: min %llu  median %llu  max %llu\n",
                static_cast<ull>(*std::min_element(instr.begin(), instr.end())), static_cast<ull>(median(instr)),
                static_cast<ull>(*std::max_element(instr.begin(), instr.end())));
    // Indexed by FlashModel, so the order must follow that enum's.
    const char* labels[kModels] = {"est. cycles per frame: ", "  flash, buffered:     ", "  flash, pessimistic:  "};
    for (int m = 0; m < kModels; ++m) {
        std::vector<uint64_t> cycles;
        for (size_t f = from; f < perFrame.size(); ++f) cycles.push_back(perFrame[f].workCycles(FlashModel(m)));
        uint64_t maxCycles = *std::max_element(cycles.begin(), cycles.end());
        std::printf("%s min %llu  median %llu  max %llu  (max %.1f %% of the %llu-cycle %d ms budget)\n", labels[m],
                    static_cast<ull>(*std::min_element(cycles.begin(), cycles.end())), static_cast<ull>(median(cycles)),
                    static_cast<ull>(maxCycles), 100.0 * static_cast<double>(maxCycles) / static_cast<double>(budget),
                    static_cast<ull>(budget), POK_FRAME_MS);
    }
    uint64_t exceptions = 0;
    for (size_t f = from; f < perFrame.size(); ++f) exceptions = std::max(exceptions, perFrame[f].exceptions);
    std::printf("exceptions: at most %llu per frame, each %u cycles of entry and %u of return (zero-wait)\n",
                static_cast<ull>(exceptions), CostModel::kEntryCycles, CostModel::kReturnCycles);
    // The LCD's reset and power-on waits included; cycles as a 48 MHz core would count them.
    uint64_t first = machine.firstFrameUnits();
    // At 144 units per microsecond, 144000 units print as 1.00 ms and 48000 cycles. Multiplying by
    // 48 before dividing keeps the fraction of a microsecond that dividing first would drop.
    std::printf("first frame on the LCD %.2f ms after reset (%llu cycles at 48 MHz; LCD reset and power-on waits "
                "included)\n",
                static_cast<double>(first) / (1000.0 * Machine::kUnitsPerUs),
                static_cast<ull>(first * 48 / Machine::kUnitsPerUs));
    // From the end of one refresh to the end of the next: the pace the firmware keeps in emulated time.
    if (frameEnds.size() > 2) {
        // The test above leaves at least one period. Ends at 0, 100, 205 and 305 units give 105
        // and 100.
        std::vector<uint64_t> periods;
        for (size_t f = 2; f < frameEnds.size(); ++f) periods.push_back(frameEnds[f] - frameEnds[f - 1]);
        auto ms = [](uint64_t units) { return static_cast<double>(units) / (1000.0 * Machine::kUnitsPerUs); };
        std::printf("frame period (emulated time, frames 2 on): min %.3f ms  median %.3f ms  max %.3f ms\n",
                    ms(*std::min_element(periods.begin(), periods.end())), ms(median(periods)),
                    ms(*std::max_element(periods.begin(), periods.end())));
    }
    const SerialStats& s = machine.serial();
    std::printf("serial: %llu bytes received, %llu lost to FIFO overrun, %llu before the port was ready\n",
                static_cast<ull>(s.delivered), static_cast<ull>(s.overruns), static_cast<ull>(s.unready));
}

// A section counts both where it is stored and where it runs: 256 B of initialised data adds 256
// to flash and 256 to RAM, while zeroed data, not stored, adds to RAM only.
void printSections(const Firmware& firmware) {
    uint64_t flash = 0, ram = 0, sram1 = 0, usbRam = 0;
    std::printf("%-20s %10s %10s %8s  %s\n", "section", "address", "load at", "bytes", "uses");
    for (const Section& s : firmware.sections) {
        // Flash starts at address 0, so an upper bound is enough.
        bool inFlash = s.stored && s.loadAddress < kFlashSize;
        bool inRam = s.address >= kRamBase && s.address < kRamBase + kRamSize;
        bool inSram1 = s.address >= kSram1Base && s.address < kSram1Base + kSmallRamSize;
        bool inUsbRam = s.address >= kUsbRamBase && s.address < kUsbRamBase + kSmallRamSize;
        if (inFlash) flash += s.size;
        if (inRam) ram += s.size;
        if (inSram1) sram1 += s.size;
        if (inUsbRam) usbRam += s.size;
        const char* uses = inRam      ? (inFlash ? "flash + RAM" : "RAM")
                           : inSram1  ? (inFlash ? "flash + SRAM1" : "SRAM1")
                           : inUsbRam ? (inFlash ? "flash + USB SRAM" : "USB SRAM")
                           : inFlash  ? "flash"
                                      : "other memory";
        std::printf("%-20s 0x%08X 0x%08X %8u  %s\n", s.name.c_str(), s.address, s.loadAddress, s.size, uses);
    }
    std::printf(
        "flash used %llu B of %u; SRAM0 used %llu B of %u with the stack reserve, before the heap; SRAM1 %llu B and "
        "USB "
        "SRAM %llu B of %u each\n",
        static_cast<ull>(flash), kFlashSize, static_cast<ull>(ram), kRamSize, static_cast<ull>(sram1),
        static_cast<ull>(usbRam), kSmallRamSize);
}

void printHeadroom(const Firmware& firmware, const Machine::MemoryUse& use) {
    uint32_t sram1 = 0, usbRam = 0;
    for (const Section& s : firmware.sections) {
        // One comparison checks both ends: an address below the base wraps round to a huge
        // unsigned value, such as 0xFFFFFFFC for base - 4, and fails the test.
        if (s.address - kSram1Base < kSmallRamSize) sram1 += s.size;
        if (s.address - kUsbRamBase < kSmallRamSize) usbRam += s.size;
    }
    std::printf("headroom   SRAM0 %u B of the stack reserve never reached and %u B above the heap; SRAM1 %u B; "
                "USB SRAM %u B\n",
                use.stackRoom, use.heapRoom, kSmallRamSize - sram1, kSmallRamSize - usbRam);
}

}  // namespace rig
