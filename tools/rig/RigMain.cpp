// console-rig: runs a console firmware image on an emulated Cortex-M0+ with the same command line as
// the desktop build, recovers every refreshed mode-13 frame from the LCD bus, and counts instructions.
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Elf.h"
#include "FrameDump.h"
#include "Lcd.h"
#include "LcdPicture.h"
#include "Machine.h"
#include "Options.h"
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

bool writePicture(const std::string& path, const rig::Machine& machine, std::string& error) {
    std::vector<uint8_t> rgb = replay::rgbOf565(machine.picture().data(), machine.picture().size());
    return replay::writePng(path, rgb, rig::kLcdW, rig::kLcdH, error);
}

}  // namespace

int main(int argc, char** argv) {
    rig::Options opt;
    if (int code = rig::parseOptions(argc, argv, opt); code >= 0) return code;
    std::string elfPath = opt.elfPath, scriptPath = opt.scriptPath, dumpPath = opt.dumpPath, pngPath = opt.pngPath,
                statsPath = opt.statsPath, profilePath = opt.profilePath;
    std::vector<uint64_t> profileFrames = opt.profileFrames;
    uint64_t frames = opt.frames;
    uint32_t seed = opt.seed;
    bool memory = opt.memory, quiet = opt.quiet;
    bool seedOpen = !opt.seedGiven;

    replay::Script script;
    if (!scriptPath.empty()) {
        std::string error;
        if (!replay::readScript(scriptPath, script, error)) return fail(error);
        std::optional<uint32_t> given = seedOpen ? std::nullopt : std::optional(seed);
        std::optional<uint64_t> length = opt.framesGiven ? std::optional(frames) : std::nullopt;
        replay::takeFromHeader(script, given, length);
        if (given) seed = *given, seedOpen = false;
        if (length) frames = *length;
    }
    if (seedOpen) seed = static_cast<uint32_t>(std::time(nullptr));
    if (frames == 0) return fail("--frames N is needed (or a script header naming frames=N)");

    rig::Firmware firmware;
    std::string error;
    if (!rig::loadElf(elfPath, firmware, error)) return fail(error);
    rig::Machine machine(firmware);
    machine.setStrict(opt.strict);
    machine.setFlashModel(opt.flashModel);
    machine.setSliceMs(opt.sliceMs);
    if (!machine.start(error)) return fail(error);
    machine.setSeed(seed);
    machine.setBlockProfile(!opt.blockProfilePath.empty());

    replay::FrameDump dump;
    if (!dumpPath.empty() && !dump.open(dumpPath, error)) return fail(error);
    // The toys' palette; the LCD must show only these.
    constexpr std::array<uint16_t, 16> palette = replay::cgaPalette565();

    replay::ScriptCursor events(&script);
    std::vector<rig::Counts> perFrame;
    std::vector<uint64_t> frameEnds;  // emulated time at the end of each frame's refresh
    std::vector<uint8_t> mode13;
    size_t failedShown = 0;
    for (uint64_t f = 0; f < frames; ++f) {
        // Frame f's inputs take effect right after the refresh that ends frame f-1.
        size_t frameBytes = 0;
        events.enter(f, [&](const std::string& bytes) {
            frameBytes += bytes.size();
            f == 0 ? machine.sendSerialAtOpen(bytes) : machine.sendSerial(bytes);
        });
        machine.setButtons(events.buttons());
        if (!profilePath.empty())
            machine.setProfiling(profileFrames.empty()
                                     ? f > 0
                                     : std::find(profileFrames.begin(), profileFrames.end(), f) != profileFrames.end());
        if (!machine.runFrame(error)) {
            // The LCD as the failure left it: a firmware's fault screen, say.
            std::string pngError;
            if (!pngPath.empty() && !writePicture(pngPath, machine, pngError)) fail(pngError);
            return fail("frame " + std::to_string(f) + ": " + error);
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
        if (!opt.anyPicture && !rig::recoverMode13(machine.picture(), palette.data(), static_cast<int>(palette.size()), mode13, error))
            return fail("frame " + std::to_string(f) + ": " + error);
        if (!opt.anyPicture) dump.write(mode13.data());  // any picture: no frame to dump
    }
    if (!dump.close(error)) return fail(error);
    if (!pngPath.empty() && !writePicture(pngPath, machine, error)) return fail(error);
    if (!statsPath.empty() && !rig::writeStats(statsPath, perFrame, frameEnds, error)) return fail(error);
    if (!profilePath.empty() && !rig::writeProfile(profilePath, machine.profile(), error)) return fail(error);
    if (!opt.blockProfilePath.empty() && !rig::writeBlockProfile(opt.blockProfilePath, machine.blockProfile(), error))
        return fail(error);
    if (!quiet) rig::printSummary(elfPath, machine, perFrame, frameEnds);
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
