// The page's tick: the display's refresh paces the toy (every second one at 120 Hz, the nearest whole
// ratio to 60 Hz on any display, never fewer than one), and each toy frame begins with the tilt lines
// its 17 ms hold.
'use strict';
(window.pokittoPage ||= {}).pacing = page => {
  const { api, replay } = page;
  const FRAME_MS = 17;          // the toy's clock per frame
  const LINE_INTERVAL_MS = 10;  // the accelerometer board's 100 Hz, on the toy's clock
  const TOY_HZ = 60;
  const reading = pokittoMotion.reading;
  const encoder = new TextEncoder();

  const refreshGaps = [];
  let lastRefresh = null, gapsSinceLook = 0;
  let lineClock = 0;  // toy milliseconds since the last tilt line
  let lastLine = { text: '', bytes: null };

  function noteRefresh(t) {
    const gap = lastRefresh === null ? null : t - lastRefresh;
    lastRefresh = t;
    // Gaps from a hidden page or a slow start, and the odd doubled callback, say nothing of the display.
    if (gap === null || gap < 2 || gap > 100) return;
    refreshGaps.push(gap);
    if (refreshGaps.length > 31) refreshGaps.shift();
    // Settled once there are a few, then looked at again twice a second.
    if (refreshGaps.length < 5 || (api.pacing.refreshMs !== null && ++gapsSinceLook < 30)) return;
    gapsSinceLook = 0;
    // The median gap: robust to the odd late or early one.
    const sorted = [...refreshGaps].sort((a, b) => a - b);
    const period = sorted[sorted.length >> 1];
    api.pacing.refreshMs = period;
    api.pacing.perFrame = Math.max(1, Math.round(1000 / period / TOY_HZ));
  }

  // A toy frame begins: the tilt lines its 17 ms hold, sent as the board's 100 Hz would have.
  function frameBegins(t) {
    api.frameStamps.push(t);
    if (api.frameStamps.length > 1200) api.frameStamps.shift();
    page.tilt.demoMs += FRAME_MS;
    const [source, tiltNow] = page.currentTilt();
    api.tilt.source = source;
    api.tilt.reading = tiltNow && { x: reading(tiltNow.x), y: reading(tiltNow.y), z: reading(tiltNow.z) };
    const mod = page.mod;
    if (!mod || replay || !tiltNow) return;
    lineClock += FRAME_MS;
    const r = api.tilt.reading;
    const text = `x${r.x}y${r.y}z${r.z}#\r\n`;
    if (text !== lastLine.text) lastLine = { text, bytes: encoder.encode(text) };
    const bytes = lastLine.bytes;
    for (; lineClock >= LINE_INTERVAL_MS; lineClock -= LINE_INTERVAL_MS) {
      mod.HEAPU8.set(bytes, mod._web_serialBuffer());
      mod._web_pushSerial(bytes.length);
      ++api.tiltLines;
    }
  }

  let workStart = null;
  function tick(gen) {
    // The frame's own work: from the tick that started it to this one (the toy's step, the picture).
    if (workStart !== null) api.pacing.workMs = api.pacing.workMs * 0.95 + (performance.now() - workStart) * 0.05;
    workStart = null;
    return new Promise(resolve => {
      let refreshes = 0;
      const step = t => {
        noteRefresh(t);
        if (++refreshes < api.pacing.perFrame && gen === page.generation) {
          requestAnimationFrame(step);
          return;
        }
        if (gen === page.generation) frameBegins(t);
        if (api.frameCount % 30 === 0) page.updateStatus();
        workStart = performance.now();
        resolve();
      };
      requestAnimationFrame(step);
    });
  }

  return { tick, restartLines: () => { lineClock = 0; } };
};
