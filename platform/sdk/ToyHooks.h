// What a toy may tell the players about itself beyond its frames. Every hook here is optional: a toy
// that defines none builds and runs on every board, and the players show nothing of it.
//
// A toy's words (its title, a line saying what it is, and what the tilt and each button do) are not
// hooks: they live in the toy's folder, in about.txt (docs/new-toy.md), and the build hands them to the
// desktop player's --help and F1, and to the web page.
#pragma once

// The toy's mode, for the desktop window's strip, asked whenever the strip is drawn (between frames, on
// the toy's own thread, so it may read the toy's globals without a lock):
//   -1  nothing to show;
//    0  the toy follows the accelerometer board: the strip shows "ACCEL" and, while no board line has
//       come, hints at one (or at C for the toy's test mode);
//    1  the toy's test mode, which needs no board: the strip shows "TEST".
// Define it at namespace scope in any of the toy's sources: `int pokittoToyMode() { return testMode; }`.
// It must not change anything the frames depend on: replays must not depend on whether a window asks.
int pokittoToyMode() __attribute__((weak));
