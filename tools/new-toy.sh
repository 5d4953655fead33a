#!/usr/bin/env bash
# Makes a new toy from the template: a folder with its CMakeLists.txt and a main.cpp that builds and runs
# on every board (desktop, headless, console image, web page). docs/new-toy.md is the guide.
#   tools/new-toy.sh NAME            NAME/ in this tree, and NAME added to toys.txt
#   tools/new-toy.sh NAME --in DIR   DIR/NAME/, toys.txt untouched: build it with
#                                    -DPOKITTO_EXTRA_TOYS=DIR/NAME
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: tools/new-toy.sh NAME [--in DIR]   (NAME: $("$root/tools/toys.sh" --pattern))" >&2; exit 2; }
[[ ${1:-} == -h || ${1:-} == --help ]] && { sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0; }
(($# == 1 || $# == 3)) || usage
name=$1 where=
if (($# == 3)); then [[ $2 == --in ]] || usage; where=$3; fi
[[ $name =~ ^$("$root/tools/toys.sh" --pattern)$ ]] || { echo "'$name' is no toy name: a lower-case letter, then letters, digits or _" >&2; exit 2; }
if "$root/tools/toys.sh" | grep -qx -- "$name"; then echo "$name is already in toys.txt" >&2; exit 2; fi
dir=${where:-$root}/$name
[[ ! -e $dir ]] || { echo "$dir already exists" >&2; exit 2; }
mkdir -p "$dir"

cat >"$dir/CMakeLists.txt" <<EOT
pokitto_executable($name SOURCES main.cpp LIBS AccelLink FRAME_LOOP)
EOT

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
