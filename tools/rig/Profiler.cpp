/*
 * Keeps the two accounts of the firmware's cost. PhaseTracker marks the entry addresses of known
 * functions once in setUp, then follows calls and exceptions with a stack of the phases they
 * interrupted. Profiler adds each block run to the function containing the block and, if asked, to
 * the block itself; entries() and blocks() copy the sums out with names. Both index code through
 * codeHalfword, so flash and the SRAMs share one table.
 */
#include "Profiler.h"

#include <algorithm>

namespace rig {

// Indexed by Phase, so the order must follow the enum. The statistics file builds its column names
// from these.
const char* const kPhaseNames[kPhases] = {"simulation", "drawing", "refresh", "clear", "interrupt", "waiting"};

uint64_t Counts::totalInstr() const {
    uint64_t n = 0;
    for (uint64_t v : instr) n += v;
    return n;
}
uint64_t Counts::totalCycles(FlashModel m) const {
    uint64_t n = 0;
    for (uint64_t v : cycles[m]) n += v;
    return n;
}
// The counts are running totals, so the later snapshot goes on the left; the other way round the
// unsigned differences would wrap.
Counts Counts::operator-(const Counts& o) const {
    Counts d;
    for (int i = 0; i < kPhases; ++i) {
        d.instr[i] = instr[i] - o.instr[i];
        for (int m = 0; m < kModels; ++m) d.cycles[m][i] = cycles[m][i] - o.cycles[m][i];
    }
    d.exceptions = exceptions - o.exceptions;
    d.flashReads = flashReads - o.flashReads;
    return d;
}

bool PhaseTracker::setUp(const Firmware& fw, std::string& error) {
    entry_.assign(kCodeHalfwords, -1);
    // Matches the bare name or the name followed by its parameter list, so overloads are all
    // marked but longer names are not: "calloc" is taken, "calloc_r" has '_' at index 6 and is
    // passed over.
    auto track = [&](const std::string& prefix, int8_t phase) {
        int found = 0;
        for (const Symbol& s : fw.symbols)
            if (s.function && codeHalfword(s.address) < kCodeHalfwords &&
                s.name.compare(0, prefix.size(), prefix) == 0 &&
                (s.name.size() == prefix.size() || s.name[prefix.size()] == '('))
                entry_[codeHalfword(s.address)] = phase, ++found;
        return found;
    };
    // Each return from the refresh ends a frame.
    if (track("board::lcdRefresh", kRefresh) == 0) {
        error = "the image has no board::lcdRefresh function symbol: no frame boundary";
        return false;
    }
    // The image may lack these, unlike the refresh: their cost then stays in the phase of whoever
    // calls them.
    track("Pokitto::Display::clear", kClear);
    track("Pokitto::Display::drawLine", kDraw);
    track("Pokitto::Display::fillRect", kDraw);
    track("Pokitto::Display::drawPixel", kDraw);
    track("board::idle", kWait);
    track("calloc", kCallocEntry);
    return true;
}

// Also drops phases the handler entered and did not leave, down to the exception's own mark.
// Interrupted in a refresh, the mark's frame holds kRefresh and restores it, while the refresh's
// own frame stays below to end the frame later.
void PhaseTracker::returnFromException() {
    while (!stack_.empty()) {
        Frame f = stack_.back();
        stack_.pop_back();
        phase_ = f.phase;
        if (f.ret == kExceptionMark) break;
    }
}

// Finds the counter index for a code address. The tables are allocated at the first call, so a run
// without profiling does not pay for them, and each symbol lookup is done once per halfword. The
// extra last element collects code without a function.
int32_t Profiler::slot(uint32_t address) {
    const int32_t other = static_cast<int32_t>(fw_.symbols.size());  // unnamed code, or none of the memories
    if (cycles_.empty()) {
        functionOf_.assign(kCodeHalfwords, -2);
        instr_.assign(fw_.symbols.size() + 1, 0);
        cycles_.assign(fw_.symbols.size() + 1, 0);
        pessimistic_.assign(fw_.symbols.size() + 1, 0);
        calls_.assign(fw_.symbols.size() + 1, 0);
    }
    uint32_t at = codeHalfword(address);
    if (at >= kCodeHalfwords) return other;
    int32_t& s = functionOf_[at];
    if (s == -2) {
        const Symbol* f = fw_.functionAt(address);
        s = f ? static_cast<int32_t>(f - fw_.symbols.data()) : -1;
    }
    return s < 0 ? other : s;
}

void Profiler::add(uint32_t blockAddress, uint64_t instr, uint64_t cycles, uint64_t pessimistic) {
    size_t i = static_cast<size_t>(slot(blockAddress));
    instr_[i] += instr;
    cycles_[i] += cycles;
    pessimistic_[i] += pessimistic;
    // An entry is a block that starts at the symbol's own address; blocks further into the
    // function add cost but no call.
    if (i < fw_.symbols.size() && fw_.symbols[i].address == blockAddress) ++calls_[i];
    if (byBlock) {
        BlockEntry& b = blocks_[blockAddress];
        b.address = blockAddress;
        ++b.runs;
        b.instr += instr;
        b.cycles += cycles;
        b.pessimistic += pessimistic;
    }
}

void Profiler::addWaits(uint32_t blockAddress, uint64_t pessimistic) {
    pessimistic_[static_cast<size_t>(slot(blockAddress))] += pessimistic;
    if (byBlock) blocks_[blockAddress].pessimistic += pessimistic;
}

std::vector<Profiler::BlockEntry> Profiler::blocks() const {
    std::vector<BlockEntry> out;
    for (const auto& [address, b] : blocks_) {
        BlockEntry e = b;
        // The key is the reliable address: addWaits can create an element without filling in its
        // address field.
        e.address = address;
        const Symbol* f = fw_.functionAt(address);
        e.function = f ? f->name : "(other)";
        out.push_back(e);
    }
    return out;
}

std::vector<Profiler::Entry> Profiler::entries() const {
    std::vector<Entry> out;
    for (size_t i = 0; i < cycles_.size(); ++i) {
        // Functions that never ran have no cycles and would only lengthen the list.
        if (cycles_[i] == 0) continue;
        Entry e;
        e.function = i < fw_.symbols.size() ? fw_.symbols[i].name : "(other)";
        e.instr = instr_[i];
        e.cycles = cycles_[i];
        e.pessimistic = pessimistic_[i];
        e.calls = calls_[i];
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.cycles > b.cycles; });
    return out;
}

}  // namespace rig
