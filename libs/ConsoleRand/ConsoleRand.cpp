// rand() and srand() of the firmware: newlib's generator on the state the board's seam draws from
// inline, so that every caller, also one that calls the C library directly, sees one sequence. Linked as
// an object, so the C library's own pair (and the state it allocates on first use) never comes in.
#include <cstdlib>

#include "ConsoleRand.h"

extern "C" {
int rand() { return console_rand::next(); }
void srand(unsigned s) { console_rand::seed(s); }
}
