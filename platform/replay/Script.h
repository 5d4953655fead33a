// The replay script: one event per line, "<frame> press|release <button>" or "<frame> serial <bytes>",
// in frame order, with an optional "# program=NAME seed=S frames=N [rng=console]" header line. A
// recorded session is a script of this form. A "#" line is the header when its first word is "key=value"
// with a lower-case key; then every word must be one of the four keys, each given once, and a script has
// one header. Any other "#" line is a comment. The last line without its line end (a session cut off
// inside it, by a power cut say) is dropped with a note when it does not read; the lines before it play.
// Reading: ScriptParse.cpp (the rules), ScriptFile.cpp (files), ScriptWrite.cpp (session lines).
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hardware.h"

namespace replay {

// The longest run a script may name: frames 0 .. kMaxFrames - 1.
constexpr uint64_t kMaxFrames = 0xFFFFFFFFull;

struct ScriptEvent {
    enum Kind { Press, Release, Serial };
    uint64_t frame = 0;
    Kind kind = Press;
    uint8_t button = 0;  // BTN_ index
    std::string bytes;   // serial bytes, escapes resolved
    std::size_t line = 0;  // in the file, from 1
};

struct Script {
    std::vector<ScriptEvent> events;  // by frame; file order within a frame
    // From the header comment, when present.
    std::string program;
    std::string rng;  // "host", "console" or empty
    std::optional<uint32_t> seed;
    std::optional<uint64_t> frames;  // 1 .. kMaxFrames
    std::size_t headerLine = 0;      // 0 without a header
    std::vector<std::string> notes;  // what a reader should be told: a torn last line left out
};

// Parses `text` (LF, CRLF or CR line ends; a UTF-8 byte order mark is skipped). On a fault returns
// false with "name:line: what is wrong" in `error`.
bool parseScript(std::string_view text, std::string_view name, Script& out, std::string& error);
// Reads and parses the file at `path` (through ScriptFile), named by its path in messages.
bool readScript(const std::string& path, Script& out, std::string& error);

// What every board takes from a header, by the same rules:
// - the toy: a header naming another program is refused (checkProgram);
// - the seed and the length, each where the run was not given one otherwise: what is given (on a
//   command line, in the page's address) wins over the header (takeFromHeader);
// - the generator: rng=console is the console's generator and maths, rng=host or no rng= the desktop's;
//   a board that plays it with the other one says so (checkGenerator);
// - a continuation (--script-after) must name the seed and generator of the run it continues (checkAfter).
void takeFromHeader(const Script& script, std::optional<uint32_t>& seed, std::optional<uint64_t>& frames);
// True when the header asks for the console's generator.
bool headerConsoleRng(const Script& script);
// False with a note in `note` when the header asks for the other generator than `consoleRng`.
bool checkGenerator(const Script& script, std::string_view name, bool consoleRng, std::string& note);
// False with "name:line: ..." when the continuation's header names another seed or generator.
bool checkAfter(const Script& after, std::string_view name, std::optional<uint32_t> seed, bool consoleRng,
                std::string& error);

// A script file read as a stream: its events one at a time, so memory stays flat however long the
// session. open() checks every line by parseScript's rules and messages before the first event is given;
// a pipe or device, which can be read only once, is held whole, up to 256 MB. A file that changes while
// it is read (rewritten in place) is refused: at open(), or by failure() once next() has found it.
class ScriptFile {
public:
    ScriptFile();
    ~ScriptFile();
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    // False with "cannot read PATH: why" or parseScript's "PATH:line: ..." in `error`.
    bool open(const std::string& path, std::string& error);
    // The header's fields (no events).
    const Script& header() const { return header_; }
    // The next event in file order; false at the end, or when reading failed (failure() says why).
    bool next(ScriptEvent& ev);
    const std::string& failure() const { return failure_; }
    bool rewind(std::string& error);
    void close();

private:
    struct Lines;
    struct LineParserState {
        std::string error;
        std::size_t number = 0;
        bool any = false;
        uint64_t lastFrame = 0;
    };
    std::string path_;
    Script header_, scan_;
    std::unique_ptr<Lines> lines_;
    std::unique_ptr<LineParserState> parser_;
    std::unique_ptr<Script> held_;
    std::size_t next_ = 0;
    std::string failure_;
};
// False with "name:line: ..." when the header names a program other than `program`.
bool checkProgram(const Script& script, std::string_view name, std::string_view program, std::string& error);

// The script's button names ("left" .. "c") by BTN_ index, and back (-1 when unknown).
constexpr std::string_view kButtonNames[] = {"left", "up", "right", "down", "a", "b", "c"};
constexpr int kButtons = NUM_BUTTONS;
static_assert(std::size(kButtonNames) == kButtons);
std::string_view buttonName(uint8_t button);
int buttonIndex(std::string_view name);

// Escapes bytes for a script line: \r \n \t \\ and \xHH for the rest outside printable ASCII.
std::string escapeBytes(std::string_view bytes);
// The reverse; false with what is wrong in `what`.
bool unescapeBytes(std::string_view text, std::string& out, std::string& what);
// Outside bytes as a message may show them: control bytes, NUL, DEL and bytes that are not UTF-8 as
// \xHH (\t, \r, \n by name); printable ASCII and well-formed UTF-8 text stand as they are.
std::string shown(std::string_view bytes);

// Lines of a session file, newline included.
std::string headerLine(std::string_view program, uint32_t seed, uint64_t frames, bool consoleRng);
std::string buttonLine(uint64_t frame, bool press, uint8_t button);
std::string serialLine(uint64_t frame, std::string_view bytes);

// Walks a script's events frame by frame, each event once: the cost of a replay is linear in its
// length. Frames are entered in increasing order, every one of them (0, 1, 2, ...).
class ScriptCursor {
public:
    // Events pulled one at a time (a ScriptFile's), in file order; false at the end.
    using Pull = std::function<bool(ScriptEvent&)>;
    ScriptCursor() = default;
    explicit ScriptCursor(const Script* script) : script_(script) {}
    explicit ScriptCursor(Pull pull) : pull_(std::move(pull)) { ahead_ = pull_ && pull_(next_event_); }

    // Applies the events of every frame up to `frame`: the buttons change in file order, and `serial`
    // is called with the bytes of each non-empty serial event of `frame` itself.
    template <typename SerialFn>
    void enter(uint64_t frame, SerialFn&& serial) {
        if (script_) {
            const std::vector<ScriptEvent>& events = script_->events;
            for (; next_ < events.size() && events[next_].frame <= frame; ++next_) apply(events[next_], frame, serial);
        } else if (pull_) {
            for (; ahead_ && next_event_.frame <= frame; ahead_ = pull_(next_event_)) apply(next_event_, frame, serial);
        }
    }
    // The buttons held after the events entered so far.
    uint8_t buttons() const { return buttons_; }

private:
    template <typename SerialFn>
    void apply(const ScriptEvent& ev, uint64_t frame, SerialFn& serial) {
        if (ev.kind == ScriptEvent::Press) buttons_ = static_cast<uint8_t>(buttons_ | 1u << ev.button);
        else if (ev.kind == ScriptEvent::Release) buttons_ = static_cast<uint8_t>(buttons_ & ~(1u << ev.button));
        else if (ev.frame == frame && !ev.bytes.empty()) serial(ev.bytes);
    }
    const Script* script_ = nullptr;
    std::size_t next_ = 0;
    Pull pull_;
    ScriptEvent next_event_;
    bool ahead_ = false;
    uint8_t buttons_ = 0;
};

}  // namespace replay
