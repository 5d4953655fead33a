#!/usr/bin/env bash
# Makes a new toy from the template: a folder with its CMakeLists.txt, a main.cpp that builds and runs on
# every board (desktop, headless, console image, web page), its words (about.txt) and its replay case
# (replay.txt). A name the tree already gives to something else is refused, with the reason.
# docs/new-toy.md is the guide.
#   tools/new-toy.sh NAME            NAME/ in this tree, and NAME added to toys.txt
#   tools/new-toy.sh NAME --in DIR   DIR/NAME/, toys.txt untouched: build it with
#                                    -DPOKITTO_EXTRA_TOYS=DIR/NAME
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: tools/new-toy.sh NAME [--in DIR]   (NAME: $("$root/tools/toys.sh" --pattern))" >&2; exit 2; }
[[ ${1:-} == -h || ${1:-} == --help ]] && { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0; }
(($# == 1 || $# == 3)) || usage
name=$1 where=
if (($# == 3)); then [[ $2 == --in ]] || usage; where=$3; fi
# A name from outside is shown with its control bytes escaped (printf %q), never raw to the terminal.
shown=$(printf '%q' "$name")
[[ $shown == \$\'* ]] || shown="'$name'"
refuse() { echo "$shown $1" >&2; exit 2; }
[[ $name =~ ^$("$root/tools/toys.sh" --pattern)$ ]] || refuse "is no toy name: a lower-case letter, then letters, digits or _"
# Names the tree already gives to something else: a command of ./run.sh or tools/build.sh, a folder at
# the top of the tree (build/ holds the build trees), a target of the build (the toy's name is one).
case $name in
  web) refuse "is a command: ./run.sh web serves the web page" ;;
  build|examples|node_modules) refuse "is a folder of the tree (build/ holds the builds; examples/ the example toys)" ;;
  all|clean|help|install|install_strip|install_local|list_install_components|package|package_source|test|edit_cache|rebuild_cache|depend)
    refuse "is a target that CMake makes in every build" ;;
  *_app|*_size|*_tests) refuse "ends like the targets the build makes of each toy (NAME_app, NAME_size, timeline_NAME_tests)" ;;
esac
if "$root/tools/toys.sh" | grep -qx -- "$name"; then echo "$name is already in toys.txt" >&2; exit 2; fi
[[ ! -e $root/examples/$name ]] || refuse "is an example toy's name (examples/$name), which every build makes"
# Even a toy kept elsewhere is built in build/PRESET/NAME, beside the tree's own folders' builds.
[[ ! -e $root/$name ]] || refuse "is a folder or file of the tree ($root/$name), whose build would share build/PRESET/$name"
targets=$(grep -rhoE --include=CMakeLists.txt --include='*.cmake' \
    '(add_library|add_executable|add_custom_target|pokitto_test|pokitto_executable)\([a-z][a-z0-9_]*[ )]' \
    "$root/CMakeLists.txt" "$root/libs" "$root/platform" "$root/tests" "$root/bench" "$root/tools" "$root/fuzz" \
    2>/dev/null | sed -E 's/.*\(([a-z0-9_]+).*/\1/' || true)
if grep -qx -- "$name" <<<"$targets"; then
  refuse "is the name of a target of the build (its CMakeLists.txt files define one)"
fi
dir=${where:-$root}/$name
[[ ! -e $dir ]] || { echo "$dir already exists" >&2; exit 2; }
mkdir -p "$dir"

cat >"$dir/CMakeLists.txt" <<EOT
pokitto_executable($name SOURCES main.cpp LIBS AccelLink FRAME_LOOP)
EOT

# The toy's own words, which the players show: its --help and F1, the web page's menu and help.
cat >"$dir/about.txt" <<EOT
# The words the players show for this toy: its --help and F1 on the desktop, the web page's menu and help.
title: $name
description: A ball that the tilt rolls, with a line along the bottom.
tilt: rolls the ball
arrows: push the ball
a: changes the ball's colour
b: throws the ball in again from a random place
EOT

# Its replay case: a script of tilt lines and buttons, which the headless player, the rig and the web
# page replay (docs/new-toy.md: its frame hashes, once the frames are what the toy should draw).
{
  echo "# program=$name seed=9 frames=60"
  for f in 2 3 4 5 6 7 8 9; do echo "$f serial x$((f * 100))y-$((f * 50))z900#\\r\\n"; done
  echo "20 press right"; echo "30 release right"; echo "35 press a"; echo "36 release a"
} >"$dir/replay.txt"

sed "s/@NAME@/$name/g" >"$dir/main.cpp" <<'EOT'
// @NAME@: a ball that the accelerometer board's tilt rolls; the arrows push it too, A changes its colour
// and B throws it in again from a random place.
#include <cstdint>

#include "AccelLink.h"
#include "Pokitto.h"
#include "mbed.h"

using Pokitto::Buttons;
using Pokitto::Display;

mbed::Serial ser(USBTX, USBRX);

// The latest accepted reading. The receive interrupt writes it; update() copies it under the lock.
static AccelReading tilt;
static char lineBuffer[accel::kLineBufferSize];
static int lineCount;

// Position and velocity in 1/256 of a pixel; the ball is a 2x2 block.
constexpr int32_t kOne = 256;
constexpr int32_t kMaxX = (Display::width - 2) * kOne, kMaxY = (Display::height - 2) * kOne;
constexpr int32_t kMaxSpeed = 3 * kOne;
static int32_t x, y, vx, vy;
static uint8_t colour = 7;

static void onReceive() {
    while (ser.readable()) {
        AccelReading reading;
        if (accel::gatherByte(lineBuffer, lineCount, static_cast<char>(ser.getc()), reading)) tilt = reading;
    }
}

static void throwIn() {
    x = random(0, Display::width - 2) * kOne;
    y = random(0, Display::height - 2) * kOne;
    vx = vy = 0;
}

// A reading of 1000 is one g: it adds a sixteenth of a pixel a frame to the speed.
static int32_t pushed(int32_t v, int reading, bool less, bool more) {
    v += reading / 64 + (more ? 8 : 0) - (less ? 8 : 0);
    return v > kMaxSpeed ? kMaxSpeed : v < -kMaxSpeed ? -kMaxSpeed : v;
}

// Moves one axis, bouncing off the edges at half the speed.
static void move(int32_t& p, int32_t& v, int32_t max) {
    p += v;
    if (p < 0 || p > max) {
        p = p < 0 ? 0 : max;
        v = -v / 2;
    }
}

void init() {
    ser.baud(115200);
    ser.attach(onReceive, mbed::Serial::RxIrq);
    throwIn();
}

// Called once a frame, after the buttons are read; the screen was cleared after the last frame.
void update() {
    AccelReading now;
    {
        mbed::CriticalSectionLock lock;
        now = tilt;
    }
    if (Buttons::pressed(BTN_A)) colour = static_cast<uint8_t>(colour == 7 ? 3 : 7);
    if (Buttons::pressed(BTN_B)) throwIn();
    vx = pushed(vx, now.x, Buttons::leftBtn(), Buttons::rightBtn());
    vy = pushed(vy, now.y, Buttons::upBtn(), Buttons::downBtn());
    move(x, vx, kMaxX);
    move(y, vy, kMaxY);

    Display::setColor(1);
    Display::drawLine(0, Display::height - 1, Display::width - 1, Display::height - 1);
    Display::setColor(colour);
    Display::fillRect(static_cast<int16_t>(x / kOne), static_cast<int16_t>(y / kOne), 2, 1);
}
EOT

if [[ -z $where ]]; then
  [[ -z $(tail -c 1 "$root/toys.txt") ]] || echo >>"$root/toys.txt"  # a last line without its line feed
  echo "$name" >>"$root/toys.txt"
  echo "made $dir and added $name to toys.txt: ./run.sh $name" >&2
else
  echo "made $dir: configure with -DPOKITTO_EXTRA_TOYS=$(cd "$dir" && pwd) to build it" >&2
fi
