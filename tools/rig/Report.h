// What the rig writes and prints about a run: per-frame statistics (CSV), the flat profile (CSV),
// the summary of frame costs, and the image's section sizes.
#pragma once
#include <string>
#include <vector>

#include "Elf.h"
#include "Machine.h"

namespace rig {

bool writeStats(const std::string& path, const std::vector<Counts>& perFrame, std::string& error);
bool writeProfile(const std::string& path, const std::vector<Machine::ProfileEntry>& profile, std::string& error);
bool writeBlockProfile(const std::string& path, const std::vector<Profiler::BlockEntry>& blocks, std::string& error);
void printSummary(const std::string& elfPath, const Machine& machine, const std::vector<Counts>& perFrame);
// Flash and RAM use by section: what is stored in flash (code, constants, initialisers) and what
// occupies SRAM (initialised and zeroed data; the heap and stack take what is left).
void printSections(const Firmware& firmware);

}  // namespace rig
