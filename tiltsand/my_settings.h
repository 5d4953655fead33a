// Build-time project settings of tiltsand; there is no configuration at run time.
#pragma once

#define PROJ_DEVELOPER_MODE 1
#define FIXED_POINTS_NO_RANDOM
#define PROJ_SCREENMODE 13  // 110x88 palette indices, each shown as 2x2 LCD pixels
#define PROJ_FPS 60         // a 16 ms frame time
