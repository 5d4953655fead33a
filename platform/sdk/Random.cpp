#include "PokittoRandom.h"
#include "board.h"

int random(int a) { return board::rngNext() % a; }

int random(int a, int b) { return a + board::rngNext() % (b - a); }
