// random() of the console SDK: draws from the C library generator that Core::begin() seeds.
#pragma once

// rand() % a: 0 .. a-1 for a > 0.
int random(int a);
// a + rand() % (b - a): a .. b-1 for b > a.
int random(int a, int b);
