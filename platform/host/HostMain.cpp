// The desktop runtime's process entry: options, then the application.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "HostBoard.h"
#include "LcdImage.h"
#include "Pokitto.h"
#include "SerialDevice.h"

#ifndef POKITTO_PROGRAM_NAME
#define POKITTO_PROGRAM_NAME "toy"
#endif

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", POKITTO_PROGRAM_NAME, message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = POKITTO_PROGRAM_NAME;
    CLI::App app{program + ": the " + program + " sand toy on the desktop."};
    app.get_formatter()->column_width(30);

    bool headless = false;
    uint64_t frames = 0;
    uint64_t seed = 0;
    std::string scriptPath, dumpPath, pngPath, serialPath, rngName = "host";
    app.add_flag("--headless", headless, "Run without a window on a virtual clock, as fast as the CPU allows");
    auto* framesOpt = app.add_option("--frames", frames, "Stop after N frames (frame 0 is the first) and exit 0")
                          ->type_name("N")
                          ->check(CLI::NonNegativeNumber);
    auto* seedOpt = app.add_option("--seed", seed, "Seed the generator with S instead of the time (0..4294967295)")
                        ->type_name("S")
                        ->check(CLI::NonNegativeNumber & CLI::Range(0ull, 4294967295ull));
    app.add_option("--script", scriptPath, "Button and serial events by frame, one per line")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_option("--dump", dumpPath, "Write every frame's 9680-byte mode-13 buffer to FILE")->type_name("FILE");
    app.add_option("--png", pngPath, "Write the last frame as the 220x176 LCD shows it")->type_name("FILE");
    app.add_option("--serial", serialPath, "Accelerometer lines from a tty (115200 8N1), a FIFO, or - for stdin")
        ->type_name("PATH");
    app.add_option("--rng", rngName, "Generator behind random(): host (this C library) or console (newlib's)")
        ->check(CLI::IsMember({"host", "console"}));
    CLI11_PARSE(app, argc, argv);

    host::Config config;
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath, std::ios::binary);
        if (!in) return fail("cannot read script " + scriptPath);
        std::string error;
        if (!host::parseScript(in, scriptPath, config.script, error)) return fail(error);
        // A recorded session names its seed and length; options given on the command line win.
        if (!seedOpt->count() && config.script.seed) seed = *config.script.seed, config.seedGiven = true;
        if (!framesOpt->count() && config.script.frames) frames = *config.script.frames;
    }
    if (!headless) {
        std::fprintf(stderr,
                     "%s: the desktop window is not available yet; run headless, e.g. "
                     "./run.sh %s --headless --frames 300 --seed 1 --png out.png\n",
                     program.c_str(), program.c_str());
        return 2;
    }
    config.virtualClock = serialPath.empty();  // live input needs the real clock
    config.seedGiven = config.seedGiven || seedOpt->count() > 0;
    config.seed = static_cast<uint32_t>(seed);
    config.frames = frames;
    config.rng = rngName == "console" ? host::Rng::Console : host::Rng::Host;
    host::configure(config);

    std::unique_ptr<std::ofstream> dump;
    if (!dumpPath.empty()) {
        dump = std::make_unique<std::ofstream>(dumpPath, std::ios::binary | std::ios::trunc);
        if (!*dump) return fail("cannot write dump " + dumpPath);
        host::addFrameSink([&dump](const uint8_t* buffer, const uint16_t*, uint64_t) {
            dump->write(reinterpret_cast<const char*>(buffer), POK_SCREEN_W * POK_SCREEN_H);
        });
    }
    std::vector<uint8_t> lastFrame;
    std::vector<uint16_t> lastPalette;
    if (!pngPath.empty()) {
        host::addFrameSink([&](const uint8_t* buffer, const uint16_t* palette, uint64_t) {
            lastFrame.assign(buffer, buffer + POK_SCREEN_W * POK_SCREEN_H);
            lastPalette.assign(palette, palette + 256);
        });
    }
    if (!serialPath.empty()) {
        std::string error;
        if (!host::startSerial(serialPath, error)) return fail(error);
    }

    int rc = pokittoAppMain();

    if (dump) {
        dump->flush();
        if (!*dump) return fail("writing dump " + dumpPath + " failed");
    }
    if (!pngPath.empty()) {
        if (lastFrame.empty()) return fail("no frame ran, so there is no picture for " + pngPath);
        std::string error;
        if (!host::writePng(pngPath, host::lcdRgb(lastFrame.data(), lastPalette.data()), host::kLcdWidth,
                            host::kLcdHeight, error))
            return fail(error);
    }
    return rc;
}
