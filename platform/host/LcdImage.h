// The desktop player's names for the LCD picture and its PNG files, which the replay library defines.
#pragma once
#include "LcdPicture.h"
#include "Png.h"

namespace host {

using replay::kLcdHeight;
using replay::kLcdWidth;
using replay::lcdRgb;
using replay::writePng;

}  // namespace host
