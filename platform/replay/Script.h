// The headless script: one event per line, "<frame> press|release <button>" or "<frame> serial <bytes>".
#pragma once
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace replay {

struct ScriptEvent {
    enum Kind { Press, Release, Serial };
    uint64_t frame = 0;
    Kind kind = Press;
    uint8_t button = 0;  // BTN_ index
    std::string bytes;   // serial bytes, escapes resolved
};

struct Script {
    std::vector<ScriptEvent> events;  // file order
    // From a "# program=NAME seed=S frames=N [rng=console]" header comment, when present.
    std::string program;
    std::string rng;
    std::optional<uint32_t> seed;
    std::optional<uint64_t> frames;
};

// Parses `in`; on a malformed line returns false with "name:line: what is wrong" in `error`.
bool parseScript(std::istream& in, const std::string& name, Script& out, std::string& error);

// Button name of the script ("left" .. "c") for a BTN_ index, and back (-1 when unknown).
const char* buttonName(uint8_t button);
int buttonIndex(const std::string& name);

// Escapes bytes for a script line: \r \n \t \\ and \xHH for the rest outside printable ASCII.
std::string escapeBytes(const std::string& bytes);
// The reverse; false with what is wrong in `what`.
bool unescapeBytes(const std::string& text, std::string& out, std::string& what);

}  // namespace replay
