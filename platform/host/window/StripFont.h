// The status strip's 3x5 font.
#pragma once

namespace host {

// Five rows of three columns, '#' lit, for a digit, a capital or one of ". % / - :"; null for others.
const char* glyphRows(char c);

}  // namespace host
