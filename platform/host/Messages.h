// The player's messages. Paths, script words and device names come from outside and may hold control
// bytes (an ESC sequence retitles or clears a terminal, a NUL cuts a C string short): every message is
// printed through here, with those bytes shown escaped.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// "program: text\n" on `stream`, outside bytes escaped. False when the stream could not take it.
bool tell(std::FILE* stream, std::string_view program, std::string_view text);

}  // namespace host
