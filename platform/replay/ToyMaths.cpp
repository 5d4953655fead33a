// The toys' sinf, cosf and sincosf (a compiler may join a sine and a cosine of one angle into the
// latter): the boards link the toys with -Wl,--wrap for each, so the toys' sources call them unchanged
// and the choice costs one test of a flag. Console mode gives the console library's bits
// (NewlibMaths.h); otherwise the board's own C library answers, as it always did.
#include "NewlibMaths.h"

extern "C" {

float __real_sinf(float x);
float __real_cosf(float x);
void __real_sincosf(float x, float* s, float* c);

float __wrap_sinf(float x) { return replay::consoleMaths() ? replay::newlibSinf(x) : __real_sinf(x); }

float __wrap_cosf(float x) { return replay::consoleMaths() ? replay::newlibCosf(x) : __real_cosf(x); }

// The console's firmware calls sinf and cosf one after the other: the same bits as these two.
void __wrap_sincosf(float x, float* s, float* c) {
    if (!replay::consoleMaths()) return __real_sincosf(x, s, c);
    *s = replay::newlibSinf(x);
    *c = replay::newlibCosf(x);
}

}  // extern "C"
