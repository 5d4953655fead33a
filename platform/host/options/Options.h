// The desktop player's command line, parsed and checked into one struct before anything runs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hardware.h"
#include "HostBoard.h"
#include "TiltSource.h"
#include "ToyWords.h"

namespace host {

// A virtual accelerometer that --tilt can name; one more kind is one more row in kTiltKinds, and the
// player follows the row.
struct TiltKind {
    const char* name;
    const char* argument;  // the file or address it takes after its name, or null
    bool needsWindow;
    TiltFeed::Kind feed;
    // A phone over the network (--phone-port, --phone-address): live input, so a headless run without a
    // length goes on until it is stopped.
    bool phone;
};
extern const TiltKind kTiltKinds[];
const TiltKind* findTiltKind(std::string_view name);

struct Options {
    std::string program;
    ToyWords words{};  // the toy's own, for the window's F1
    bool headless = false;
    std::optional<uint64_t> frames;  // 1 or more
    std::optional<uint32_t> seed;
    std::optional<Rng> rng;
    uint32_t heapRoom = 0;  // --heap-room: console mode's heap, 0 unlimited
    int scale = 3;
    bool scaleGiven = false;
    std::string scriptPath, dumpPath, pngPath, gifPath, serialPath, recordPath, shotsDir;
    const TiltKind* tilt = nullptr;  // the --tilt kind, or null
    std::string tiltArgument;        // what it takes, or empty
    std::optional<uint16_t> phonePort;  // --tilt phone only
    std::vector<std::string> phoneAddresses;
    std::string forwardPath;
    std::optional<uint64_t> from;  // --script FILE --from N: FILE to frame N at full speed, then live
    std::string scriptAfterPath;   // --script-after FILE2: FILE2's events from frame N on instead
};

// The run without a display and without --frames: ten seconds of frames.
constexpr uint64_t kDemoFrames = 10000 / POK_FRAME_PERIOD_MS;
constexpr int kMaxScale = 16;

// Parses argv into `out`. Returns -1 to go on, or the exit code when the run ends here: 0 after --help
// or --version, 2 after an error (printed as "PROGRAM: --option: what is wrong").
// `words` are the toy's own (its about.txt), shown by --help.
int parseOptions(const std::string& program, const ToyWords& words, int argc, char** argv, Options& out);

// A decimal number in lo..hi, nothing else (no sign, no spaces); false with why not.
bool parseNumber(std::string_view text, uint64_t lo, uint64_t hi, uint64_t& out, std::string& why);

}  // namespace host
