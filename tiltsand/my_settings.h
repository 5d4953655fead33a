// Build-time project settings of tiltsand; there is no configuration at run time.
#pragma once

// The project's four settings, all kept as the toy states them. These two are read by nothing here:
// this SDK layer has no developer mode, and our FixedPoints has no random functions to leave out.
#define PROJ_DEVELOPER_MODE 1
#define FIXED_POINTS_NO_RANDOM
// These two tiltsand checks against the SDK layer (main.cpp).
#define PROJ_SCREENMODE 13  // 110x88 palette indices, each shown as 2x2 LCD pixels
#define PROJ_FPS 60         // a 16 ms frame time
