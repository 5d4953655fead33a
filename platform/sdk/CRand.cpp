// rand() and srand() of the boards whose C library has a pair of its own (desktop, web page): here they
// are the board's generator, the one random() draws from, as on the console, where the firmware's
// rand() is that generator (platform/console/ConsoleRand.cpp). So a toy or a library that seeds with
// srand(), or mixes rand() with random(), draws one sequence on every board, in each mode, and a
// checkpoint that takes the board's generator takes it whole. Compiled into each application's objects,
// so its definitions come before the C library's.
#include <cstdlib>

#include "board.h"

extern "C" {
int rand() { return board::rngNext(); }
void srand(unsigned s) { board::rngSeed(s); }
}
