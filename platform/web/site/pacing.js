// The page's tick: the toy keeps a clock of its own, 17 ms a step as on the console, against the
// display's refresh timestamps. Each refresh runs the steps that fell due since the last one (none, one,
// or a few on a slow display, never more than MAX_STEPS) and then shows the latest picture, so the toy
// runs at the console's 58.8 steps a second on a 30, 60, 90, 120 or 144 Hz display alike. A gap longer
// than a stall (a hidden tab, a busy page) resumes with one step and owes nothing: no burst to catch up.
// Each step begins with the tilt lines its 17 ms hold.
'use strict';
(window.pokittoPage ||= {}).pacing = page => {
  const { api } = page;
  const STEP_MS = page.SITE.frameMs;  // the toy's clock per step: the console's frame period
  const MAX_STEPS = 3;          // per refresh: enough for a 20 Hz display, too few to be seen as a burst
  const STALL_MS = 100;         // a refresh gap beyond this is a pause, not a slow display
  const LINE_INTERVAL_MS = 10;  // the accelerometer board's 100 Hz, on the toy's clock
  const reading = pokittoMotion.reading;

  const refreshGaps = [];
  let gapsSinceLook = 0;
  let lastRefresh = null;  // the display timestamp of the last refresh seen
  let owed = 0;            // display time not yet turned into steps, under STEP_MS between refreshes
  let dueNow = 0;          // steps of this refresh still to run
  let refreshTime = 0;     // this refresh's timestamp
  let lineClock = 0;       // toy milliseconds since the last tilt line
  const hold = { paused: false, steps: 0 };  // paused: runs only the steps asked for

  // The display's period, for the status and the tests: the median of the last gaps.
  function noteGap(gap) {
    if (gap < 2 || gap > STALL_MS) return;
    refreshGaps.push(gap);
    if (refreshGaps.length > 31) refreshGaps.shift();
    if (refreshGaps.length < 5 || (api.pacing.refreshMs !== null && ++gapsSinceLook < 60)) return;
    gapsSinceLook = 0;
    const sorted = [...refreshGaps].sort((a, b) => a - b);
    api.pacing.refreshMs = sorted[sorted.length >> 1];
  }

  // How many steps fall due at the refresh at `t`.
  function stepsAt(t) {
    const gap = lastRefresh === null ? null : t - lastRefresh;
    lastRefresh = t;
    if (gap !== null) noteGap(gap);
    if (hold.paused) {
      owed = 0;
      const n = Math.min(hold.steps, MAX_STEPS);
      hold.steps -= n;
      return n;
    }
    // The first refresh, a resume after a stall, or a clock that went back: one step at once.
    if (gap === null || gap > STALL_MS || gap < 0) {
      owed = 0;
      return 1;
    }
    owed += gap;
    let n = Math.floor(owed / STEP_MS);
    owed -= n * STEP_MS;
    if (n > MAX_STEPS) n = MAX_STEPS;
    return n;
  }

  // A line's ASCII bytes written straight into the module's serial buffer: no string or array made
  // per line (the demo's tilt changes at every step).
  function writeNumber(heap, at, n) {
    if (n < 0) heap[at++] = 45, n = -n;  // '-'
    let digits = 1;
    for (let m = n; m >= 10; m = (m / 10) | 0) ++digits;
    for (let i = at + digits - 1; i >= at; --i, n = (n / 10) | 0) heap[i] = 48 + n % 10;
    return at + digits;
  }
  function writeLine(heap, start, r) {
    let at = start;
    heap[at++] = 120;  // x
    at = writeNumber(heap, at, r.x);
    heap[at++] = 121;  // y
    at = writeNumber(heap, at, r.y);
    heap[at++] = 122;  // z
    at = writeNumber(heap, at, r.z);
    heap[at++] = 35;   // #
    heap[at++] = 13;
    heap[at++] = 10;
    return at;
  }

  // A toy step begins: the tilt lines its 17 ms hold, sent as the board's 100 Hz would have. The
  // reading is made again only when the tilt has changed.
  const stamps = api.frameStamps;
  let lastTilt = null;
  function stepBegins(t) {
    stamps.push(t);
    if (stamps.length > 2400) stamps.splice(0, 1200);
    page.tilt.demoMs += STEP_MS;
    const now = page.currentTilt();
    api.tilt.source = now.source;
    const tiltNow = now.tilt;
    if (tiltNow !== lastTilt) {
      lastTilt = tiltNow;
      api.tilt.reading = tiltNow && { x: reading(tiltNow.x), y: reading(tiltNow.y), z: reading(tiltNow.z) };
    }
    const mod = page.mod;
    if (!mod || page.replay) return;
    if (page.serial && page.serial.active()) return page.serial.step(STEP_MS);
    if (!tiltNow) return;
    lineClock += STEP_MS;
    if (lineClock < LINE_INTERVAL_MS) return;
    // The step's lines (one or two) go to the toy in one call; the buffer's place never moves.
    const heap = mod.HEAPU8, start = (mod.serialAt ??= mod._web_serialBuffer());
    let at = start;
    for (; lineClock >= LINE_INTERVAL_MS; lineClock -= LINE_INTERVAL_MS) {
      at = writeLine(heap, at, api.tilt.reading);
      ++api.tiltLines;
    }
    page.timeline.noteSerial(start, mod._web_pushSerial(at - start));
  }

  let workStart = null;
  let lastStatus = -Infinity;
  // wakeUp runs the toy's next step: at once when another is due in this refresh, else from the refresh
  // that makes one due. No promise, timer or closure is made per step.
  let waking = null, waitingGen = 0;
  function onRefresh(t) {
    const wakeUp = waking;
    if (!wakeUp) return;  // a refresh already asked for by a toy that has since been handed off
    if (waitingGen !== page.generation) {
      waking = null;
      return wakeUp();
    }
    if (page.timeline.atSessionEnd()) {
      hold.paused = true;  // a session at its end plays no further
      sleeping = true;
      return;
    }
    const n = stepsAt(t);
    if (n === 0) {
      // Paused with no step asked for: the page sleeps until one is (no refresh is asked for).
      if (hold.paused && hold.steps === 0) sleeping = true;
      else requestAnimationFrame(onRefresh);
      return;
    }
    waking = null;
    workStart = performance.now();
    refreshTime = t;
    dueNow = n - 1;
    stepBegins(t);
    wakeUp();
  }
  let sleeping = false;
  function tick(gen, wakeUp) {
    if (gen !== page.generation) {
      requestAnimationFrame(() => wakeUp());
      return;
    }
    const timeline = page.timeline;
    // Seeking a frame: the next one plays at once, without its picture, until the frame sought.
    if (timeline.seeking()) {
      if (timeline.seekStep()) return wakeUp();
      waking = wakeUp;
      waitingGen = gen;
      return;
    }
    // An opened session waits at its last frame instead of ending, so that it can be gone back in.
    if (timeline.atSessionEnd()) {
      page.present();
      waking = wakeUp;
      waitingGen = gen;
      sleeping = true;
      hold.paused = true;
      hold.steps = 0;
      timeline.sessionEnded();
      return;
    }
    // A checkpoint is taken once the stack has unwound, which it has when this task's script is done.
    if (timeline.checkpointDue()) {
      queueMicrotask(() => {
        if (gen !== page.generation) return requestAnimationFrame(() => wakeUp());
        timeline.checkpoint();
        proceed(gen, wakeUp);
      });
      return;
    }
    proceed(gen, wakeUp);
  }
  // The toy waits (its stack unwound) in `waking`: runs it now, from the page's own script. True if it ran.
  function wakeParked() {
    const wakeUp = waking;
    if (!wakeUp || waitingGen !== page.generation) return false;
    waking = null;
    wakeUp();
    return true;
  }
  function proceed(gen, wakeUp) {
    // The work of a refresh's steps: from the refresh that started them to here (the steps, the picture).
    if (dueNow > 0) {
      --dueNow;
      stepBegins(refreshTime);
      wakeUp();
      return;
    }
    page.present();
    if (workStart !== null) api.pacing.workMs = api.pacing.workMs * 0.95 + (performance.now() - workStart) * 0.05;
    workStart = null;
    if (refreshTime - lastStatus >= 1000 || hold.paused) {
      lastStatus = refreshTime;
      page.updateStatus();
      page.timeline.show();
    }
    if (waking) {
      // A toy stopped while it waited: it resumes at the next refresh, sees it is stopped, and ends.
      const older = waking;
      requestAnimationFrame(() => older());
    }
    waking = wakeUp;
    waitingGen = gen;
    if (hold.paused && hold.steps === 0) sleeping = true;
    else requestAnimationFrame(onRefresh);
  }
  function wake() {
    if (!sleeping) return;
    sleeping = false;
    requestAnimationFrame(onRefresh);
  }

  // A toy starts: its first step at once, and the demo's turn from the start, as in a replay.
  function restart() {
    lineClock = 0;
    page.tilt.demoMs = 0;
    lastRefresh = null;
    owed = 0;
    dueNow = 0;
    lastStatus = -Infinity;
    sleeping = false;
    page.timeline.reset();
  }

  // Pause and single steps, for a session being watched.
  function setPaused(paused) {
    hold.paused = paused;
    hold.steps = 0;
    if (!paused) lastRefresh = null, wake();  // resumes at once, owing nothing for the pause
  }
  function stepOnce() {
    if (hold.paused) ++hold.steps, wake();
  }

  addEventListener('visibilitychange', () => { if (document.hidden) lastRefresh = null; });

  return { tick, restartLines: restart, setPaused, stepOnce, hold, wakeParked };
};
