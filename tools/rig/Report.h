// What the rig writes and prints about a run: per-frame statistics (CSV), the flat profile (CSV),
// the summary of frame costs, and the image's section sizes.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "Elf.h"
#include "Machine.h"

namespace rig {

// frameEnds: emulated time (clock units) at the end of each frame's refresh.
void writeStats(std::ostream& out, const std::vector<Counts>& perFrame, const std::vector<uint64_t>& frameEnds);
void writeProfile(std::ostream& out, const std::vector<Machine::ProfileEntry>& profile);
void writeBlockProfile(std::ostream& out, const std::vector<Profiler::BlockEntry>& blocks);
void printSummary(const std::string& elfPath, const Machine& machine, const std::vector<Counts>& perFrame,
                  const std::vector<uint64_t>& frameEnds);
// Flash and RAM use by section: what is stored in flash (code, constants, initialisers) and what
// occupies SRAM (initialised and zeroed data; the heap and stack take what is left).
void printSections(const Firmware& firmware);
// What each RAM has left after this run: SRAM0's stack reserve never reached and the room above the heap,
// and what the code copied into SRAM1 and USB SRAM leaves free.
void printHeadroom(const Firmware& firmware, const Machine::MemoryUse& use);

}  // namespace rig
