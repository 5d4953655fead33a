/*
 * Turns the command line into Options, or into a message and an exit code. parseOptions registers
 * the options with CLI11, which writes plain texts and flags straight into Options and leaves
 * numbers and the --tilt words in Given. After parsing, three checks run in order, convert what
 * Given holds and return the first complaint as text. Options may be partly filled when a check
 * fails, so it is of use only when parseOptions returns -1.
 */
#include "options/Options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "phone/PhoneServer.h"
#include "Messages.h"
#include "Numbers.h"
#include "window/Window.h"

#ifndef POKITTO_VERSION
// Has to be a string literal, since it is joined to the literals beside it at compile time.
#define POKITTO_VERSION "unknown"
#endif

namespace host {

// The one list of tilt kinds: the search, the --tilt help and its error text all read it. The row
// with the null name ends each loop over the table, so new kinds go above it.
const TiltKind kTiltKinds[] = {
    {"mouse", nullptr, true, TiltFeed::Pointer, false},
    {"keys", nullptr, true, TiltFeed::Keys, false},
    {"demo", nullptr, false, TiltFeed::Demo, false},
    {"trace", "FILE", false, TiltFeed::Trace, false},
    {"phone", nullptr, false, TiltFeed::External, true},
    {nullptr, nullptr, false, TiltFeed::Demo, false},
};

// Matches the whole name, capitals included, and returns null for an unknown one. The result
// points into the static table, so Options can keep it.
const TiltKind* findTiltKind(std::string_view name) {
    for (const TiltKind* k = kTiltKinds; k->name; ++k)
        if (name == k->name) return k;
    return nullptr;
}

// Uses the replay code's parser, so numbers given here and there follow the same rules. On false,
// `why` holds the reason that the checks put after the option's name.
bool parseNumber(std::string_view text, uint64_t lo, uint64_t hi, uint64_t& out, std::string& why) {
    return replay::parseNumber(text, lo, hi, out, why);
}

namespace {

// The options' words as given, before they are checked into Options.
struct Given {
    // Numbers stay text here so that checkNumbers can apply the ranges and word the errors itself.
    std::string frames, seed, from, scale, rng, phonePort, heapRoom;
    std::vector<std::string> tilt;
    std::string tiltKinds;  // "mouse, keys, ...": the --tilt help's list, and its error's
    // Handles owned by the CLI::App and set while the options are added. Their count() tells an
    // option that was given from one left out, which the text alone cannot.
    CLI::Option *framesOpt, *seedOpt, *fromOpt, *scaleOpt, *rngOpt, *tiltOpt, *phonePortOpt, *heapRoomOpt;
};

// The first line of --help: the toy's own title and line, then what the player is.
std::string aboutLine(const std::string& program, const ToyWords& words) {
    std::string s = program + " " POKITTO_VERSION ": ";
    // The title is left out when it equals the program's name, so that the line does not say it
    // twice. The null test has to come before the comparison.
    if (words.title && *words.title && program != words.title) s += std::string(words.title) + ", ";
    if (words.description && *words.description) s += std::string(words.description) + "\n";
    return s + "The toy on the desktop, in a window (the default) or headless.";
}

// The toy's controls as its about.txt says them, for the foot of --help; empty when it says nothing.
std::string controlsText(const ToyWords& words) {
    // Pads each name to 8 columns: "tilt" gets 4 spaces, "arrows" 2, "A" 7. A name longer than 8
    // would wrap the unsigned count, so new ones must stay within it.
    std::string s;
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"tilt", words.tilt}, {"arrows", words.arrows},
                                     {"A", words.a}, {"B", words.b}, {"C", words.c}})
        if (text && *text) s += std::string("\n  ") + name + std::string(8 - std::strlen(name), ' ') + text;
    return s.empty() ? s : "\nThe toy's controls:" + s + "\n";
}

void describeRun(CLI::App& app, const std::string& program) {
    app.get_formatter()->column_width(30);
    app.set_version_flag("--version", program + " " POKITTO_VERSION, "Print the version and exit");
}

// CLI11 keeps references to the fields of `o` and `g` and fills them during parse, so both have to
// stay in place until then.
void addRunOptions(CLI::App& app, Options& o, Given& g) {
    app.add_flag("--headless", o.headless,
                 "No window: a virtual clock, frames as fast as the CPU allows; needs --frames or a script "
                 "header's length");
    g.framesOpt = app.add_option("--frames", g.frames, "Stop after N frames and exit 0; 1..2^32-1")->type_name("N");
    g.seedOpt =
        app.add_option("--seed", g.seed, "Seed the generator with S instead of the time; 0..4294967295")->type_name("S");
    app.add_option("--script", o.scriptPath, "Button and serial events by frame, one per line")->type_name("FILE");
    g.fromOpt = app.add_option("--from", g.from,
                               "With --script: play its frames before N at full speed, then go on live from "
                               "frame N (the window, --tilt or --serial) or with --script-after; 1..2^32-1")
                    ->type_name("N");
    app.add_option("--script-after", o.scriptAfterPath,
                   "With --from N: FILE's events of frame N and later take the place of the script's")
        ->type_name("FILE");
    app.add_option("--dump", o.dumpPath,
                   "Write every frame's " + std::to_string(POK_SCREEN_W * POK_SCREEN_H) + "-byte mode-13 buffer to FILE")
        ->type_name("FILE");
    app.add_option("--png", o.pngPath,
                   "Write the last frame as the " + std::to_string(POK_LCD_W) + "x" + std::to_string(POK_LCD_H) +
                       " LCD shows it")
        ->type_name("FILE");
    app.add_option("--gif", o.gifPath,
                   "Write a GIF of the run (" + std::to_string(POK_LCD_W) + "x" + std::to_string(POK_LCD_H) +
                       ", every other frame)")
        ->type_name("FILE");
}

void addBoardOptions(CLI::App& app, Options& o, Given& g) {
    app.add_option("--serial", o.serialPath,
                   "Accelerometer lines from a tty (115200 8N1), a FIFO, - for stdin, or pty: a new "
                   "pseudo-terminal whose path is printed")
        ->type_name("PATH");
    // Builds "mouse, keys, demo, trace FILE, phone". It has to run before the option below, whose
    // help text includes the list.
    for (const TiltKind* k = kTiltKinds; k->name; ++k)
        g.tiltKinds += std::string(g.tiltKinds.empty() ? "" : ", ") + k->name +
                       (k->argument ? std::string(" ") + k->argument : "");
    // Takes one or two words because only some kinds have a file; checkBoard decides which count
    // is right for the kind.
    g.tiltOpt = app.add_option("--tilt", g.tilt, "A virtual accelerometer instead of --serial: " + g.tiltKinds +
                                                     " (demo: gravity turning round; trace: lines \"MS TEXT\"; phone: a phone's motion sensor over the network)")
                    ->type_name("KIND [FILE]")
                    ->expected(1, 2);
    // The range in this text is fixed while checkNumbers tests against kMaxScale, so the two have
    // to change together.
    g.scaleOpt =
        app.add_option("--scale", g.scale, "Window scale: N screen pixels per LCD pixel; 1..16, default 3")->type_name("N");
    app.add_option("--shots", o.shotsDir, "Folder for the F2 and F3 files (default: the current one)")
        ->type_name("DIR");
    app.add_option("--record-session", o.recordPath,
                   "Write the seed and every input against its frame as a script; --headless --script FILE "
                   "replays the session frame for frame")
        ->type_name("FILE");
    g.phonePortOpt = app.add_option("--phone-port", g.phonePort,
                                    "--tilt phone: the server's port; 0..65535, default " +
                                        std::to_string(kDefaultPhonePort) + ", 0 any free one")
                         ->type_name("N");
    app.add_option("--phone-address", o.phoneAddresses,
                   "--tilt phone: listen on these IPv4 addresses only (default: every network address but loopback)")
        ->type_name("ADDR");
    app.add_option("--forward-serial", o.forwardPath,
                   "Write the board lines the toy is given, whatever the board, to a serial port (115200 8N1)")
        ->type_name("PATH");
    g.heapRoomOpt = app.add_option("--heap-room", g.heapRoom,
                                   "--rng console: the toy's heap is the console image's, this many bytes (the size "
                                   "report's heap room); an allocation beyond it fails as on the console")
                        ->type_name("BYTES");
    g.rngOpt = app.add_option("--rng", g.rng, "C library behind random() and the toys' sinf/cosf: host (this one) or console (newlib's)")
                   ->type_name("host|console");
}

// Each check below returns what is wrong (the message after "PROGRAM: "), or nothing.
std::string checkNumbers(const Given& g, Options& o) {
    // Only options that were given are converted; the others keep the defaults already in Options.
    // `n` and `why` serve each conversion in turn.
    std::string why;
    uint64_t n = 0;
    if (g.framesOpt->count()) {
        // The same bound as a script header's frames=, so every run can be written down and replayed.
        if (!parseNumber(g.frames, 1, replay::kMaxFrames, n, why)) return "--frames: " + why;
        o.frames = n;
    }
    // The frame to go on from makes sense only within a script, so --from without --script is
    // refused even when its number is good.
    if (g.fromOpt->count()) {
        if (!parseNumber(g.from, 1, replay::kMaxFrames, n, why)) return "--from: " + why;
        if (o.scriptPath.empty()) return "--from N plays a --script to frame N; give --script FILE";
        o.from = n;
    }
    // Comes after the --from block because it reads o.from, which is set there.
    if (!o.scriptAfterPath.empty() && !o.from)
        return "--script-after FILE takes over from the frame --from N names; give --from N";
    if (g.seedOpt->count()) {
        if (!parseNumber(g.seed, 0, UINT32_MAX, n, why)) return "--seed: " + why;
        o.seed = static_cast<uint32_t>(n);
    }
    if (g.scaleOpt->count()) {
        if (!parseNumber(g.scale, 1, kMaxScale, n, why)) return "--scale: " + why;
        o.scale = static_cast<int>(n);
        // Lets later code tell a scale that was asked for from the default, even when the numbers
        // are equal.
        o.scaleGiven = true;
    }
    if (g.phonePortOpt->count()) {
        // The upper limit is the largest 16-bit value, so the cast below loses nothing.
        if (!parseNumber(g.phonePort, 0, 65535, n, why)) return "--phone-port: " + why;
        o.phonePort = static_cast<uint16_t>(n);
    }
    if (g.heapRoomOpt->count()) {
        if (!parseNumber(g.heapRoom, 1, UINT32_MAX, n, why)) return "--heap-room: " + why;
        o.heapRoom = static_cast<uint32_t>(n);
    }
    if (g.rngOpt->count()) {
        if (g.rng != "host" && g.rng != "console") return "--rng: '" + g.rng + "' is neither host nor console";
        o.rng = g.rng == "console" ? Rng::Console : Rng::Host;
    }
    return {};
}

// Checks the choice of accelerometer: the kind's name first, then its number of words, then
// whether it can work without a window, then the clash with --serial.
std::string checkBoard(const Given& g, Options& o) {
    if (g.tiltOpt->count()) {
        // The option takes at least one word, so tilt[0] exists whenever it was given.
        const TiltKind* kind = findTiltKind(g.tilt[0]);
        if (!kind) return "--tilt: unknown kind '" + g.tilt[0] + "'; give " + g.tiltKinds;
        // "--tilt trace" alone stops here for want of its file, while "--tilt demo x" is refused
        // by the opposite test below.
        if (kind->argument && g.tilt.size() != 2)
            return std::string("--tilt ") + kind->name + " needs its " + kind->argument + ": --tilt " + kind->name +
                   " " + kind->argument;
        if (!kind->argument && g.tilt.size() != 1) return std::string("--tilt ") + kind->name + " takes nothing after it";
        if (kind->needsWindow && o.headless)
            return std::string("--tilt ") + kind->name + " needs the window; leave out --headless";
        o.tilt = kind;
        o.tiltArgument = g.tilt.size() == 2 ? g.tilt[1] : "";
        if (!o.serialPath.empty()) return "--serial and --tilt exclude each other: one accelerometer at a time";
    }
    // Stands outside the block above so that it also catches phone options given with no --tilt at
    // all.
    if (!(o.tilt && o.tilt->phone) && (o.phonePort || !o.phoneAddresses.empty()))
        return "--phone-address and --phone-port are for --tilt phone";
    return {};
}

std::string checkPaths(const CLI::App& app, const Options& o) {
    for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"--script", &o.scriptPath},
                                      {"--dump", &o.dumpPath}, {"--png", &o.pngPath}, {"--gif", &o.gifPath},
                                      {"--serial", &o.serialPath}, {"--shots", &o.shotsDir},
                                      {"--record-session", &o.recordPath},
                                      {"--forward-serial", &o.forwardPath},
                                      {"--script-after", &o.scriptAfterPath}}) {
        // An empty text otherwise means that the option was not given, so `--png ""` would be
        // ignored without a word. The names in the list must match the registered ones, as CLI11
        // throws on an unknown name.
        if (app.count(name) && value->empty()) return std::string(name) + ": an empty path";
    }
    return {};
}

}  // namespace

// Returns -1 when the run should go on; any other value is the exit code: 0 after --help or
// --version, 2 for a mistake, which has then been reported on stderr.
int parseOptions(const std::string& program, const ToyWords& words, int argc, char** argv, Options& o) {
    o.program = program;
    o.words = words;
    CLI::App app{aboutLine(program, words)};
    describeRun(app, program);
    app.footer(controlsText(words) + "\n" + kWindowKeys +
               "\n\nWithout a display (or with one that cannot be reached) the toy runs headless instead, with the\n"
               "options given: --tilt demo unless another accelerometer is named, " + std::to_string(kDemoFrames) +
               " frames (10 s) unless --frames\n"
               "says otherwise, and a GIF in the current folder unless --gif names one.");
    Given given;
    addRunOptions(app, o, given);
    addBoardOptions(app, o, given);
    // Help and version requests are thrown too, as types derived from ParseError, so their
    // handlers must come before the general one or they would be reported as errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        tell(stderr, program, std::string(e.what()) + " (" + program + " --help lists the options)");
        return 2;
    }
    // checkNumbers goes first and each later check runs only if nothing was wrong before it, so
    // the user sees one message at a time.
    std::string wrong = checkNumbers(given, o);
    if (wrong.empty()) wrong = checkBoard(given, o);
    if (wrong.empty()) wrong = checkPaths(app, o);
    if (wrong.empty()) return -1;
    tell(stderr, program, wrong);
    return 2;
}

}  // namespace host
