// A force, position or velocity: two SQ15x16, x then y; both 0 when default-constructed.
#pragma once
#include "FixedPoints.h"

class Point {
public:
    SQ15x16 x;
    SQ15x16 y;
};
