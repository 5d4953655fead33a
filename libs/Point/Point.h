// A force, position or velocity in fixed point: two SQ15x16 (FixedPoints.h), x then y, in whatever unit the
// toy gives them (tiltsand's force: the grain bed's input / 10000); both 0 when default-constructed.
#pragma once
#include "FixedPoints.h"

class Point {
public:
    SQ15x16 x;
    SQ15x16 y;
};
