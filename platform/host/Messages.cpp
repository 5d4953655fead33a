/*
 * Joins a message's escaped parts into one line and writes it in a single call.
 */
#include "Messages.h"

#include "Script.h"

namespace host {

bool tell(std::FILE* stream, std::string_view program, std::string_view text) {
    // The newline is added after escaping, so it still ends the line.
    std::string line = replay::shown(program) + ": " + replay::shown(text) + "\n";
    return std::fwrite(line.data(), 1, line.size(), stream) == line.size();
}

}  // namespace host
