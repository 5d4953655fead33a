/*
 * Turns the command line into the settings the rig runs with. CLI11 does the first pass: it writes
 * paths, flags and the slice length straight into the caller's struct, while the frame count, the
 * seed, the list of frames to profile and the flash model land in local strings. A second pass,
 * run only once the first has succeeded, converts those strings with replay::parseNumber or by
 * name and stores the results. The return value is -1 when the run can go ahead and otherwise an
 * exit code, by which time the struct may be partly filled.
 */
#include "Options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "Numbers.h"
#include "Script.h"

namespace rig {

int parseOptions(int argc, char** argv, Options& o) {
    CLI::App app{"console-rig: runs a console firmware image (.elf) on an emulated LPC11U68."};
    app.get_formatter()->column_width(30);
    // Bound as text, not as integers, so that parseNumber applies the bounds and supplies the
    // reason printed for a bad value.
    std::string frames, seed;
    std::vector<std::string> profileFrames;
    app.add_option("firmware", o.elfPath, "Firmware image")->required()->check(CLI::ExistingFile);
    // The option's handle is kept because its count() after the parse tells a value the user gave
    // from none at all.
    auto* framesOpt =
        app.add_option("--frames", frames, "Stop after N frames (frame 0 is the first) and exit 0; 1..2^32-1")
            ->type_name("N");
    auto* seedOpt =
        app.add_option("--seed", seed, "What the firmware's time() reads (default: the host's time); 0..4294967295")
            ->type_name("S");
    app.add_option("--script", o.scriptPath, "Button and serial events by frame, one per line")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_option("--dump", o.dumpPath, "Write every frame's 9680-byte mode-13 buffer to FILE")->type_name("FILE");
    app.add_option("--png", o.pngPath,
                   "Write the last frame as the 220x176 LCD shows it (on a failure: the LCD as it was left)")
        ->type_name("FILE");
    app.add_option("--stats", o.statsPath, "Write instructions and estimated cycles per frame and phase (CSV)")
        ->type_name("FILE");
    app.add_option("--profile", o.profilePath,
                   "Write estimated cycles by function (CSV, most first), summed over the frames profiled")
        ->type_name("FILE");
    app.add_option("--profile-blocks", o.blockProfilePath,
                   "With --profile: also write the cycles of each block (CSV, by address), to find the hot loops")
        ->type_name("FILE");
    app.add_option("--profile-frames", profileFrames, "The frames to profile (default: all but frame 0)")
        ->type_name("N...");
    app.add_flag("--memory", o.memory, "Print the heap in use and the deepest stack after the run");
    app.add_flag("--strict", o.strict,
                 "Stop at the first access to a register that common emulators of the console do not implement "
                 "(flash controller reads, CT16B0, CT32B1 beyond TCR/TC/PR, NVIC ICER/IPR, ICSR)");
    // Holds a valid name before the parse, so without the option the lookup below still finds zero
    // wait.
    std::string model = kModelNames[kZeroWait];
    app.add_option("--flash-model", model,
                   "The flash wait-state model whose cycles drive emulated time (all three are reported)")
        ->check(CLI::IsMember({kModelNames[kZeroWait], kModelNames[kBuffered], kModelNames[kPessimistic]}))
        ->type_name("MODEL")
        ->default_str(model);
    app.add_option("--slice-ms", o.sliceMs,
                   "Run the CPU in slices of MS ms of emulated time, updating SysTick only at each slice's end "
                   "(CVR -= the slice's cycles, one reload if that leaves it negative) and not sleeping in WFI, "
                   "as an emulator that runs the CPU in long slices does (default: every event at its cycle)")
        ->type_name("MS")
        ->check(CLI::Range(1u, 10000u));
    auto* anyOpt = app.add_flag("--any-picture", o.anyPicture,
                                "Accept LCD pictures that are not mode-13 frames (a probe firmware's, a fault screen)");
    app.add_flag("--sections", o.sections, "Print the image's flash and RAM use by section");
    app.add_flag("--quiet", o.quiet, "Do not print the per-frame instruction summary");
    // get_option throws for a name not yet registered, and this call stands outside the try, so it
    // has to follow the line that adds --dump.
    anyOpt->excludes(app.get_option("--dump"));
    try {
        // A request for help also leaves by this exception; exit() prints the help or the error
        // and gives the matching code, 0 for help.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    // IsMember has already refused unknown names, so one of the models matches.
    for (int m = 0; m < kModels; ++m)
        if (model == kModelNames[m]) o.flashModel = static_cast<FlashModel>(m);
    // The player's bounds: a script header's frames=, a seed the toys take.
    auto bad = [](const std::string& message) {
        std::fprintf(stderr, "console-rig: %s\n", replay::shown(message).c_str());
        return 2;
    };
    std::string why;
    uint64_t n = 0;
    o.framesGiven = framesOpt->count() > 0;
    if (o.framesGiven) {
        // Zero is refused: the value is a count, so 1 runs frame 0 alone.
        if (!replay::parseNumber(frames, 1, replay::kMaxFrames, n, why)) return bad("--frames: " + why);
        o.frames = n;
    }
    o.seedGiven = seedOpt->count() > 0;
    if (o.seedGiven) {
        if (!replay::parseNumber(seed, 0, UINT32_MAX, n, why)) return bad("--seed: " + why);
        o.seed = static_cast<uint32_t>(n);
    }
    // These are frame indexes, not counts, so 0 is allowed and the top is one less than for
    // --frames: a run of 3 frames has 0, 1 and 2. Without the option the loop adds nothing.
    for (const std::string& f : profileFrames) {
        if (!replay::parseNumber(f, 0, replay::kMaxFrames - 1, n, why)) return bad("--profile-frames: " + why);
        o.profileFrames.push_back(n);
    }
    return -1;
}

}  // namespace rig
