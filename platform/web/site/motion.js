// The motion sensor in the console's axes, for the web page and for the desktop player's phone page
// (which has this file built into it): gravity in the axes of the screen as it is shown now (x right,
// y down, z into the screen) and the accelerometer board's reading of it. Defines window.pokittoMotion.
'use strict';
window.pokittoMotion = (() => {
  const PER_G = 1000;           // the board's reading for 1 g on an axis
  const MAX_READING = 3000;     // beyond any real tilt; keeps shakes from flooding the toys' ranges
  const G = 9.80665;

  function screenAngle() {
    const o = screen.orientation;
    if (o && typeof o.angle === 'number') return o.angle;
    return typeof window.orientation === 'number' ? window.orientation : 0;
  }

  // Gravity in the device's axes (x right, y up the natural screen, z out of it), in g, turned into
  // the console's axes on the screen as it is now shown: x right, y down, z into the screen. The
  // screen's angle is how far its picture is turned against the device, counter-clockwise.
  function toScreen(gx, gy, gz) {
    const a = screenAngle() * Math.PI / 180;
    const c = Math.round(Math.cos(a) * 1e6) / 1e6, s = Math.round(Math.sin(a) * 1e6) / 1e6;
    return { x: gx * c - gy * s, y: -gx * s - gy * c, z: -gz };
  }

  function reading(v) {
    const n = Math.round(v * PER_G);
    return Math.max(-MAX_READING, Math.min(MAX_READING, n));
  }

  // Calls onGravity(gravity in the console's axes, kind) for every reading the device gives.
  function listen(onGravity) {
    let last = null;
    const report = (gx, gy, gz, kind) => {
      last = { kind, time: performance.now() };
      onGravity(toScreen(gx, gy, gz), kind);
    };
    addEventListener('deviceorientation', e => {
      if (e.beta === null || e.gamma === null || e.beta === undefined || e.gamma === undefined) return;
      const b = e.beta * Math.PI / 180, g = e.gamma * Math.PI / 180;
      // Gravity through the rotation beta about x, then gamma about y.
      report(Math.cos(b) * Math.sin(g), -Math.sin(b), -Math.cos(b) * Math.cos(g), 'orientation');
    });
    addEventListener('devicemotion', e => {
      const a = e.accelerationIncludingGravity;
      if (!a || a.x === null || a.y === null || a.z === null) return;
      // Orientation, when the device reports it, is steadier than raw acceleration.
      if (last && last.kind === 'orientation' && performance.now() - last.time < 500) return;
      // The reading is the reaction to gravity: gravity is its opposite.
      report(-a.x / G, -a.y / G, -a.z / G, 'motion');
    });
  }

  // Browsers that ask before they report motion (iOS) want the question asked inside a tap.
  const askers = [window.DeviceOrientationEvent, window.DeviceMotionEvent]
    .filter(k => k && typeof k.requestPermission === 'function');

  return { reading, listen, askers };
})();
