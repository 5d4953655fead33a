#include "options/Options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>

#include "phone/PhoneServer.h"
#include "Messages.h"
#include "window/Window.h"

#ifndef POKITTO_VERSION
#define POKITTO_VERSION "unknown"
#endif

namespace host {

const TiltKind kTiltKinds[] = {
    {"mouse", nullptr, true, TiltFeed::Pointer, false},
    {"keys", nullptr, true, TiltFeed::Keys, false},
    {"demo", nullptr, false, TiltFeed::Demo, false},
    {"trace", "FILE", false, TiltFeed::Trace, false},
    {"phone", nullptr, false, TiltFeed::External, true},
    {nullptr, nullptr, false, TiltFeed::Demo, false},
};

const TiltKind* findTiltKind(std::string_view name) {
    for (const TiltKind* k = kTiltKinds; k->name; ++k)
        if (name == k->name) return k;
    return nullptr;
}

bool parseNumber(std::string_view text, uint64_t lo, uint64_t hi, uint64_t& out, std::string& why) {
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    if (!text.empty() && text.front() == '-') {
        why = "'" + std::string(text) + "' is negative; give " + range;
        return false;
    }
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
        why = "'" + std::string(text) + "' is not a number; give " + range;
        return false;
    }
    if (ec == std::errc::result_out_of_range || v < lo || v > hi) {
        why = "'" + std::string(text) + "' is out of range; give " + range;
        return false;
    }
    out = v;
    return true;
}

int parseOptions(const std::string& program, int argc, char** argv, Options& o) {
    o.program = program;
    CLI::App app{program + " " POKITTO_VERSION ": the " + program +
                 " sand toy on the desktop, in a window (the default) or headless."};
    app.get_formatter()->column_width(30);
    app.set_version_flag("--version", program + " " POKITTO_VERSION, "Print the version and exit");
    app.footer(std::string("\n") + kWindowKeys +
               "\n\nWithout a display (or with one that cannot be reached) the toy runs headless instead, with the\n"
               "options given: --tilt demo unless another accelerometer is named, " + std::to_string(kDemoFrames) +
               " frames (10 s) unless --frames\n"
               "says otherwise, and a GIF in the current folder unless --gif names one.");

    std::string frames, seed, scale, rng, tilt;
    std::vector<std::string> tiltWords;
    app.add_flag("--headless", o.headless,
                 "No window: a virtual clock, frames as fast as the CPU allows; needs --frames or a script "
                 "header's length");
    auto* framesOpt = app.add_option("--frames", frames, "Stop after N frames and exit 0; 1..2^32-1")->type_name("N");
    auto* seedOpt =
        app.add_option("--seed", seed, "Seed the generator with S instead of the time; 0..4294967295")->type_name("S");
    app.add_option("--script", o.scriptPath, "Button and serial events by frame, one per line")->type_name("FILE");
    std::string from;
    auto* fromOpt = app.add_option("--from", from,
                                   "With --script: play its frames before N at full speed, then go on live from "
                                   "frame N (the window, --tilt or --serial) or with --script-after; 1..2^32-1")
                        ->type_name("N");
    app.add_option("--script-after", o.scriptAfterPath,
                   "With --from N: FILE's events of frame N and later take the place of the script's")
        ->type_name("FILE");
    app.add_option("--dump", o.dumpPath, "Write every frame's 9680-byte mode-13 buffer to FILE")->type_name("FILE");
    app.add_option("--png", o.pngPath, "Write the last frame as the 220x176 LCD shows it")->type_name("FILE");
    app.add_option("--gif", o.gifPath, "Write a GIF of the run (220x176, every other frame)")->type_name("FILE");
    app.add_option("--serial", o.serialPath,
                   "Accelerometer lines from a tty (115200 8N1), a FIFO, - for stdin, or pty: a new "
                   "pseudo-terminal whose path is printed")
        ->type_name("PATH");
    std::string kinds;
    for (const TiltKind* k = kTiltKinds; k->name; ++k)
        kinds += std::string(kinds.empty() ? "" : ", ") + k->name + (k->argument ? std::string(" ") + k->argument : "");
    auto* tiltOpt = app.add_option("--tilt", tiltWords, "A virtual accelerometer instead of --serial: " + kinds +
                                                            " (demo: gravity turning round; trace: lines \"MS TEXT\"; phone: a phone's motion sensor over the network)")
                        ->type_name("KIND [FILE]")
                        ->expected(1, 2);
    auto* scaleOpt =
        app.add_option("--scale", scale, "Window scale: N screen pixels per LCD pixel; 1..16, default 3")->type_name("N");
    app.add_option("--shots", o.shotsDir, "Folder for the F2 and F3 files (default: the current one)")
        ->type_name("DIR");
    app.add_option("--record-session", o.recordPath,
                   "Write the seed and every input against its frame as a script; --headless --script FILE "
                   "replays the session frame for frame")
        ->type_name("FILE");
    std::string phonePort;
    auto* phonePortOpt = app.add_option("--phone-port", phonePort,
                                        "--tilt phone: the server's port; 0..65535, default " +
                                            std::to_string(kDefaultPhonePort) + ", 0 any free one")
                             ->type_name("N");
    app.add_option("--phone-address", o.phoneAddresses,
                   "--tilt phone: listen on these IPv4 addresses only (default: every network address but loopback)")
        ->type_name("ADDR");
    app.add_option("--forward-serial", o.forwardPath,
                   "Write the board lines the toy is given, whatever the board, to a serial port (115200 8N1)")
        ->type_name("PATH");
    auto* rngOpt = app.add_option("--rng", rng, "C library behind random() and the toys' sinf/cosf: host (this one) or console (newlib's)")
                       ->type_name("host|console");

    auto fail = [&](const std::string& message) {
        tell(stderr, program, message);
        return 2;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(std::string(e.what()) + " (" + program + " --help lists the options)");
    }

    std::string why;
    uint64_t n = 0;
    if (framesOpt->count()) {
        // The same bound as a script header's frames=, so every run can be written down and replayed.
        if (!parseNumber(frames, 1, replay::kMaxFrames, n, why)) return fail("--frames: " + why);
        o.frames = n;
    }
    if (fromOpt->count()) {
        if (!parseNumber(from, 1, replay::kMaxFrames, n, why)) return fail("--from: " + why);
        if (o.scriptPath.empty()) return fail("--from N plays a --script to frame N; give --script FILE");
        o.from = n;
    }
    if (!o.scriptAfterPath.empty() && !o.from)
        return fail("--script-after FILE takes over from the frame --from N names; give --from N");
    if (seedOpt->count()) {
        if (!parseNumber(seed, 0, UINT32_MAX, n, why)) return fail("--seed: " + why);
        o.seed = static_cast<uint32_t>(n);
    }
    if (scaleOpt->count()) {
        if (!parseNumber(scale, 1, kMaxScale, n, why)) return fail("--scale: " + why);
        o.scale = static_cast<int>(n);
        o.scaleGiven = true;
    }
    if (phonePortOpt->count()) {
        if (!parseNumber(phonePort, 0, 65535, n, why)) return fail("--phone-port: " + why);
        o.phonePort = static_cast<uint16_t>(n);
    }
    if (rngOpt->count()) {
        if (rng != "host" && rng != "console") return fail("--rng: '" + rng + "' is neither host nor console");
        o.rng = rng == "console" ? Rng::Console : Rng::Host;
    }
    if (tiltOpt->count()) {
        const TiltKind* kind = findTiltKind(tiltWords[0]);
        if (!kind) return fail("--tilt: unknown kind '" + tiltWords[0] + "'; give " + kinds);
        if (kind->argument && tiltWords.size() != 2)
            return fail(std::string("--tilt ") + kind->name + " needs its " + kind->argument + ": --tilt " +
                        kind->name + " " + kind->argument);
        if (!kind->argument && tiltWords.size() != 1) return fail(std::string("--tilt ") + kind->name + " takes nothing after it");
        if (kind->needsWindow && o.headless)
            return fail(std::string("--tilt ") + kind->name + " needs the window; leave out --headless");
        o.tilt = kind;
        o.tiltArgument = tiltWords.size() == 2 ? tiltWords[1] : "";
        if (!o.serialPath.empty()) return fail("--serial and --tilt exclude each other: one accelerometer at a time");
    }
    if (!(o.tilt && o.tilt->phone) && (o.phonePort || !o.phoneAddresses.empty()))
        return fail("--phone-address and --phone-port are for --tilt phone");
    for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"--script", &o.scriptPath},
                                      {"--dump", &o.dumpPath}, {"--png", &o.pngPath}, {"--gif", &o.gifPath},
                                      {"--serial", &o.serialPath}, {"--shots", &o.shotsDir},
                                      {"--record-session", &o.recordPath},
                                      {"--forward-serial", &o.forwardPath},
                                      {"--script-after", &o.scriptAfterPath}}) {
        if (app.count(name) && value->empty()) return fail(std::string(name) + ": an empty path");
    }
    return -1;
}

}  // namespace host
