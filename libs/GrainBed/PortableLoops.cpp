// The loops over the grains for a board that has no faster ones of its own: the inline forms.
#include "GrainLoops.h"

extern "C" {

Grain* grainPlaceLoop(Grain* gp, const uint16_t* p, const uint16_t* end, uint8_t* bits, size_t rowBytes) {
    return placeGrains(gp, p, end, bits, rowBytes);
}

void grainSpeedLoop(Grain* g, Grain* end, const uint16_t* jitter, const GrainSpeedUp* s) {
    speedUp(g, end, jitter, static_cast<int16_t>(s->ax), static_cast<int16_t>(s->ay), limitGrainSpeed);
}

void grainMoveLoop(Grain* g, Grain* end, const GrainMoves* m) { moveGrains(g, end, *m); }

}
