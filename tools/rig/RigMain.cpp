// console-rig: runs a console firmware image on an emulated Cortex-M0+ with the same command line as
// the desktop build, recovers every refreshed mode-13 frame from the LCD bus, and counts instructions.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "Elf.h"
#include "FileSet.h"
#include "FrameDump.h"
#include "Lcd.h"
#include "LcdPicture.h"
#include "Machine.h"
#include "Options.h"
#include "Outputs.h"
#include "Png.h"
#include "Report.h"
#include "Script.h"
#include "SerialLine.h"

namespace {

// Paths and script words come from outside: their control bytes are shown escaped, never obeyed.
int fail(const std::string& message) {
    std::fprintf(stderr, "console-rig: %s\n", replay::shown(message).c_str());
    return 1;
}

volatile std::sig_atomic_t stopSignal = 0;
void onStop(int sig) { stopSignal = sig; }

// A signal ends the run at the next frame, and what it made so far is put in place as at the end.
void catchStopSignals() {
    struct sigaction sa{};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN) {
            sa.sa_handler = onStop;
            sigaction(sig, &sa, nullptr);
        }
}

bool writePicture(replay::OutputFile& out, const rig::Machine& machine, std::string& error) {
    std::vector<uint8_t> rgb = replay::rgbOf565(machine.picture().data(), machine.picture().size());
    if (!replay::writePng(out.tempPath(), rgb, rig::kLcdW, rig::kLcdH, error)) {
        error = "writing PNG " + out.path() + " failed: " + error;
        out.discard();
        return false;
    }
    return out.commit(error);
}

bool writeText(replay::OutputFile& out, const std::ostringstream& text, std::string& error) {
    const std::string bytes = text.str();
    return out.write(bytes.data(), bytes.size(), error) && out.commit(error);
}

}  // namespace

int main(int argc, char** argv) {
    rig::Options opt;
    if (int code = rig::parseOptions(argc, argv, opt); code >= 0) return code;
    replay::holdStandardFds();
    std::string elfPath = opt.elfPath, scriptPath = opt.scriptPath;
    std::vector<uint64_t> profileFrames = opt.profileFrames;
    uint64_t frames = opt.frames;
    uint32_t seed = opt.seed;
    bool memory = opt.memory, quiet = opt.quiet;
    bool seedOpen = !opt.seedGiven;
    std::string error;

    // Every file of the run, as one set, before anything is written: no output may be an input or
    // another output, and one that another live run writes is refused.
    replay::RunFiles files;
    files.input("firmware", elfPath);
    files.input("--script", scriptPath);
    files.output("--dump", opt.dumpPath, "dump");
    files.output("--png", opt.pngPath, "PNG");
    files.output("--stats", opt.statsPath, "stats");
    files.output("--profile", opt.profilePath, "profile");
    files.output("--profile-blocks", opt.blockProfilePath, "block profile");
    if (!files.check(error)) return fail(error);

    rig::Firmware firmware;
    if (!rig::loadElf(elfPath, firmware, error)) return fail(error);

    // Read as it plays: memory stays flat however long the session.
    replay::ScriptFile script;
    if (!scriptPath.empty()) {
        if (!script.open(scriptPath, error)) return fail(error);
        const replay::Script& header = script.header();
        for (const std::string& n : header.notes) std::fprintf(stderr, "console-rig: note: %s\n", replay::shown(n).c_str());
        std::string toy = firmware.imageName();
        if (!toy.empty() && !replay::checkProgram(header, scriptPath, toy, error)) return fail(error);
        std::string note;
        if (!replay::checkGenerator(header, scriptPath, true, note))
            std::fprintf(stderr, "console-rig: note: %s\n", replay::shown(note).c_str());
        std::optional<uint32_t> given = seedOpen ? std::nullopt : std::optional(seed);
        std::optional<uint64_t> length = opt.framesGiven ? std::optional(frames) : std::nullopt;
        replay::takeFromHeader(header, given, length);
        if (given) seed = *given, seedOpen = false;
        if (length) frames = *length;
    }
    if (seedOpen) seed = static_cast<uint32_t>(std::time(nullptr));
    if (frames == 0) return fail("--frames N is needed (or a script header naming frames=N)");

    rig::Machine machine(firmware);
    machine.setStrict(opt.strict);
    machine.setFlashModel(opt.flashModel);
    machine.setSliceMs(opt.sliceMs);
    if (!machine.start(error)) return fail(error);
    machine.setSeed(seed);
    machine.setBlockProfile(!opt.blockProfilePath.empty());

    // Each output into its temporary, put in place when the run ends (at its end, a fault or a signal).
    replay::OutputFile dumpOut, pngOut, statsOut, profileOut, blocksOut;
    struct Wanted {
        replay::OutputFile& out;
        const std::string& path;
        const char* what;
    };
    for (Wanted w : {Wanted{dumpOut, opt.dumpPath, "dump"}, Wanted{pngOut, opt.pngPath, "PNG"},
                     Wanted{statsOut, opt.statsPath, "stats"}, Wanted{profileOut, opt.profilePath, "profile"},
                     Wanted{blocksOut, opt.blockProfilePath, "block profile"}})
        if (!w.path.empty() && !w.out.open(w.path, w.what, error)) return fail(error);
    replay::FrameDump dump;
    if (dumpOut.isOpen()) dump.attach(dumpOut.fd(), opt.dumpPath);
    catchStopSignals();
    // The toys' palette; the LCD must show only these.
    constexpr std::array<uint16_t, 16> palette = replay::cgaPalette565();

    replay::ScriptCursor events;
    if (!scriptPath.empty()) events = replay::ScriptCursor([&script](replay::ScriptEvent& ev) { return script.next(ev); });
    std::vector<rig::Counts> perFrame;
    std::vector<uint64_t> frameEnds;  // emulated time at the end of each frame's refresh
    std::vector<uint8_t> mode13;
    size_t failedShown = 0;
    std::string fault;
    for (uint64_t f = 0; f < frames && fault.empty(); ++f) {
        if (stopSignal) {
            std::fprintf(stderr, "console-rig: stopped by signal %d after %llu frames; the outputs hold them\n",
                         static_cast<int>(stopSignal), static_cast<unsigned long long>(f));
            break;
        }
        // Frame f's inputs take effect right after the refresh that ends frame f-1.
        size_t frameBytes = 0;
        events.enter(f, [&](const std::string& bytes) {
            frameBytes += bytes.size();
            f == 0 ? machine.sendSerialAtOpen(bytes) : machine.sendSerial(bytes);
        });
        machine.setButtons(events.buttons());
        if (!script.failure().empty()) {
            fault = "--script: " + script.failure();
            break;
        }
        if (!opt.profilePath.empty())
            machine.setProfiling(profileFrames.empty()
                                     ? f > 0
                                     : std::find(profileFrames.begin(), profileFrames.end(), f) != profileFrames.end());
        // On a fault the outputs keep the frames before it, and the PNG the LCD as the fault left it
        // (a firmware's fault screen, say).
        if (!machine.runFrame(error)) {
            fault = "frame " + std::to_string(f) + ": " + error;
            break;
        }
        // Where the console parts from a board that hands a frame its bytes at once: named, never hidden.
        const rig::Machine::LineAtStart& line = machine.lineAtStart();
        if (line.unreadBytes && frameBytes)
            std::fprintf(stderr, "warning: %s\n",
                         replay::lateMessage({f, frameBytes, line.unreadLines, line.unreadBytes}, true).c_str());
        else if (line.unreadBytes)
            std::fprintf(stderr, "warning: frame %llu: earlier frames' bytes are still on the line as it starts (%zu, %zu lines)\n",
                         static_cast<unsigned long long>(f), line.unreadBytes, line.unreadLines);
        if (line.overruns)
            std::fprintf(stderr, "warning: frame %llu: %llu %s lost to the receive FIFO's overrun\n",
                         static_cast<unsigned long long>(f), static_cast<unsigned long long>(line.overruns),
                         line.overruns == 1 ? "byte" : "bytes");
        // An allocation the console refuses is named: a toy that goes on without its memory draws otherwise.
        for (; failedShown < machine.failedAllocations().size(); ++failedShown) {
            const rig::Machine::FailedAllocation& a = machine.failedAllocations()[failedShown];
            std::fprintf(stderr, "warning: frame %llu: calloc of %llu B failed%s%s: the heap is too small\n",
                         static_cast<unsigned long long>(f), static_cast<unsigned long long>(a.bytes),
                         a.caller.empty() ? "" : ", called from ", a.caller.c_str());
        }
        perFrame.push_back(machine.lastFrame());
        frameEnds.push_back(machine.frameEndUnits());
        if (!opt.anyPicture && !rig::recoverMode13(machine.picture(), palette.data(), static_cast<int>(palette.size()), mode13, error)) {
            fault = "frame " + std::to_string(f) + ": " + error;
            break;
        }
        if (!opt.anyPicture) dump.write(mode13.data());  // any picture: no frame to dump
    }
    bool ok = true;
    auto failed = [&ok](const std::string& message) { fail(message), ok = false; };
    if (dumpOut.isOpen() && !(dump.close(error) && dumpOut.commit(error))) failed(error);
    if (pngOut.isOpen() && !writePicture(pngOut, machine, error)) failed(error);
    if (statsOut.isOpen()) {
        std::ostringstream text;
        rig::writeStats(text, perFrame, frameEnds);
        if (!writeText(statsOut, text, error)) failed(error);
    }
    if (profileOut.isOpen()) {
        std::ostringstream text;
        rig::writeProfile(text, machine.profile());
        if (!writeText(profileOut, text, error)) failed(error);
    }
    if (blocksOut.isOpen()) {
        std::ostringstream text;
        rig::writeBlockProfile(text, machine.blockProfile());
        if (!writeText(blocksOut, text, error)) failed(error);
    }
    if (!fault.empty()) return fail(fault);
    if (!ok) return 1;
    if (!quiet && !perFrame.empty()) rig::printSummary(elfPath, machine, perFrame, frameEnds);
    if (opt.sections) rig::printSections(firmware);
    if (memory) {
        rig::Machine::MemoryUse use;
        if (!machine.memoryUse(use, error)) return fail(error);
        std::printf("heap use   %7u B (%llu B of it asked for by calloc: the grain bed's buffers)\n", use.heap,
                    static_cast<unsigned long long>(machine.callocBytes()));
        for (const rig::Machine::FailedAllocation& a : machine.failedAllocations())
            std::printf("calloc FAILED: %llu B asked for%s%s, with %u B of heap room left\n",
                        static_cast<unsigned long long>(a.bytes), a.caller.empty() ? "" : " by ", a.caller.c_str(),
                        use.heapRoom);
        std::printf("stack use  %7u B at the deepest\n", use.stack);
        rig::printHeadroom(firmware, use);
    }
    return 0;
}
