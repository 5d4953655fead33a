// The console's fixed figures, defined once for every board, the rig and the tools (tables.json carries
// them to the Python and JavaScript ones). Macros alone, so that assembly takes them too.
#pragma once

#define POK_LCD_W 220     // the LCD in pixels
#define POK_LCD_H 176
#define POK_SCREEN_W 110  // the mode-13 buffer: one palette index a pixel, each shown as 2x2 LCD pixels
#define POK_SCREEN_H 88
#define POK_LCD_SCALE (POK_LCD_W / POK_SCREEN_W)
#define NUM_BUTTONS 7     // BTN_LEFT 0 .. BTN_C 6, bit n of the board's button pins

// A frame starts once more than POK_FRAME_MS milliseconds have passed since the last one began, so on a
// clock of whole milliseconds frames are POK_FRAME_PERIOD_MS apart. (The period is the literal, so that
// the web build can read it out of this header as it does the sizes.)
#define POK_FRAME_PERIOD_MS 17
#define POK_FRAME_MS (POK_FRAME_PERIOD_MS - 1)
