// console-rig: runs a console firmware image on an emulated Cortex-M0+ with the same command line as
// the desktop build, recovers every refreshed mode-13 frame from the LCD bus, and counts instructions.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "Elf.h"
#include "Lcd.h"
#include "LcdImage.h"
#include "Machine.h"
#include "Options.h"
#include "Script.h"

namespace {

// The toys' 16-colour palette, as RGB565; the LCD must show only these.
constexpr unsigned char kCga[16][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 255}, {0, 255, 255},
                                       {255, 255, 0}, {0, 255, 0},     {0, 0, 255},   {255, 0, 0},
                                       {63, 63, 63},  {127, 127, 127}, {127, 0, 127}, {0, 127, 127},
                                       {127, 63, 0},  {0, 127, 0},     {0, 0, 127},   {127, 0, 0}};

int fail(const std::string& message) {
    std::fprintf(stderr, "console-rig: %s\n", message.c_str());
    return 1;
}

uint8_t buttonsAt(const host::Script& script, uint64_t frame) {
    uint8_t mask = 0;
    for (const host::ScriptEvent& ev : script.events) {
        if (ev.frame > frame || ev.kind == host::ScriptEvent::Serial) continue;
        if (ev.kind == host::ScriptEvent::Press) mask |= static_cast<uint8_t>(1u << ev.button);
        else mask &= static_cast<uint8_t>(~(1u << ev.button));
    }
    return mask;
}

bool writePicture(const std::string& path, const rig::Machine& machine, std::string& error) {
    std::vector<uint8_t> rgb;
    for (uint16_t c : machine.picture()) {
        unsigned r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
        rgb.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
        rgb.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
        rgb.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
    }
    return host::writePng(path, rgb, rig::kLcdW, rig::kLcdH, error);
}

uint64_t median(std::vector<uint64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    host::Script script;
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath, std::ios::binary);
        if (!in) return fail("cannot read script " + scriptPath);
        std::string error;
        if (!host::parseScript(in, scriptPath, script, error)) return fail(error);
        if (seedOpen && script.seed) seed = *script.seed, seedOpen = false;
        if (!opt.framesGiven && script.frames) frames = *script.frames;
    }
    if (seedOpen) seed = static_cast<uint32_t>(std::time(nullptr));
    if (frames == 0) return fail("--frames N is needed (or a script header naming frames=N)");

    rig::Firmware firmware;
    std::string error;
    if (!rig::loadElf(elfPath, firmware, error)) return fail(error);
    rig::Machine machine(firmware);
    machine.setStrict(opt.strict);
    if (!machine.start(error)) return fail(error);
    machine.setSeed(seed);

    std::ofstream dump;
    if (!dumpPath.empty()) {
        dump.open(dumpPath, std::ios::binary | std::ios::trunc);
        if (!dump) return fail("cannot write dump " + dumpPath);
    }
    uint16_t palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = static_cast<uint16_t>((kCga[i][0] >> 3) << 11 | (kCga[i][1] >> 2) << 5 | (kCga[i][2] >> 3));

    std::vector<rig::Counts> perFrame;
    std::vector<uint8_t> mode13;
    for (uint64_t f = 0; f < frames; ++f) {
        // Frame f's inputs take effect right after the refresh that ends frame f-1.
        machine.setButtons(buttonsAt(script, f));
        for (const host::ScriptEvent& ev : script.events)
            if (ev.kind == host::ScriptEvent::Serial && ev.frame == f) machine.sendSerial(ev.bytes);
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
        perFrame.push_back(machine.lastFrame());
        if (!rig::recoverMode13(machine.picture(), palette, 16, mode13, error))
            return fail("frame " + std::to_string(f) + ": " + error);
        if (dump) dump.write(reinterpret_cast<const char*>(mode13.data()), static_cast<std::streamsize>(mode13.size()));
    }
    if (dump) {
        dump.flush();
        if (!dump) return fail("writing dump " + dumpPath + " failed");
    }
    if (!pngPath.empty() && !writePicture(pngPath, machine, error)) return fail(error);
    if (!statsPath.empty()) {
        std::ofstream out(statsPath, std::ios::trunc);
        out << "frame,instructions,cycles";
        for (const char* p : rig::kPhaseNames) out << ',' << p << "_instructions," << p << "_cycles";
        out << '\n';
        for (size_t f = 0; f < perFrame.size(); ++f) {
            const rig::Counts& c = perFrame[f];
            out << f << ',' << c.workInstr() << ',' << c.workCycles();
            for (int p = 0; p < rig::kPhases; ++p) out << ',' << c.instr[p] << ',' << c.cycles[p];
            out << '\n';
        }
        if (!out) return fail("writing " + statsPath + " failed");
    }

    if (!profilePath.empty()) {
        std::ofstream out(profilePath, std::ios::trunc);
        out << "function,entries,instructions,cycles\n";
        for (const rig::Machine::ProfileEntry& e : machine.profile())
            out << '"' << e.function << "\"," << e.calls << ',' << e.instr << ',' << e.cycles << '\n';
        if (!out) return fail("writing " + profilePath + " failed");
    }

    if (!quiet) {
        // Frame 0 also carries the start-up and the LCD's power-on; the figures describe the rest.
        size_t from = perFrame.size() > 1 ? 1 : 0;
        std::vector<uint64_t> instr, cycles;
        for (size_t f = from; f < perFrame.size(); ++f) {
            instr.push_back(perFrame[f].workInstr());
            cycles.push_back(perFrame[f].workCycles());
        }
        uint64_t budget = uint64_t{machine.mhz()} * 16000;
        uint64_t maxCycles = *std::max_element(cycles.begin(), cycles.end());
        std::printf("%s: %zu frames at %u MHz (frame 0, the start-up, left out below)\n", elfPath.c_str(),
                    perFrame.size(), machine.mhz());
        std::printf("instructions per frame: min %llu  median %llu  max %llu\n",
                    static_cast<unsigned long long>(*std::min_element(instr.begin(), instr.end())),
                    static_cast<unsigned long long>(median(instr)),
                    static_cast<unsigned long long>(*std::max_element(instr.begin(), instr.end())));
        std::printf("est. cycles per frame:  min %llu  median %llu  max %llu  (max %.1f %% of the %llu-cycle 16 ms budget)\n",
                    static_cast<unsigned long long>(*std::min_element(cycles.begin(), cycles.end())),
                    static_cast<unsigned long long>(median(cycles)), static_cast<unsigned long long>(maxCycles),
                    100.0 * static_cast<double>(maxCycles) / static_cast<double>(budget),
                    static_cast<unsigned long long>(budget));
        // The LCD's reset and power-on waits included; cycles as a 48 MHz core would count them.
        uint64_t first = machine.firstFrameUnits();
        std::printf("first frame on the LCD %.2f ms after reset (%llu cycles at 48 MHz; LCD reset and power-on waits "
                    "included)\n",
                    static_cast<double>(first) / (1000.0 * rig::Machine::kUnitsPerUs),
                    static_cast<unsigned long long>(first * 48 / rig::Machine::kUnitsPerUs));
        const rig::SerialStats& s = machine.serial();
        std::printf("serial: %llu bytes received, %llu lost to FIFO overrun, %llu before the port was ready\n",
                    static_cast<unsigned long long>(s.delivered), static_cast<unsigned long long>(s.overruns),
                    static_cast<unsigned long long>(s.unready));
    }
    if (memory) {
        uint32_t heap = 0, stack = 0;
        if (!machine.memoryUse(heap, stack, error)) return fail(error);
        std::printf("heap use   %7u B (%llu B of it asked for by calloc: the grain bed's buffers)\n", heap,
                    static_cast<unsigned long long>(machine.callocBytes()));
        std::printf("stack use  %7u B at the deepest\n", stack);
    }
    return 0;
}
