// The rules every line of a script passes, whether the script is held whole (parseScript) or read as a
// stream (ScriptFile): one parser, so both give the same events, notes and messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Script.h"

namespace replay {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct LineParser {
    LineParser(std::string_view name_, Script& out_, std::string& error_) : name(name_), out(out_), error(error_) {}
    std::string_view name;
    Script& out;
    std::string& error;
    std::size_t number = 0;
    bool any = false;
    uint64_t lastFrame = 0;
    std::string what;

    bool fail(const std::string& text);
    // The next line, its end left off; `ended` when a line end followed it. True with `got` set when it
    // is an event. The last line of a file without its line end (a session cut off inside it) that does
    // not read is dropped with a note rather than refused.
    bool line(std::string_view text, bool ended, ScriptEvent& ev, bool& got);
    // The message for an event past the header's length.
    bool beyondLast(const ScriptEvent& ev);
};

}  // namespace replay
