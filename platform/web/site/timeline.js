// Going back in a session, as in the desktop window: every run is fixed by its seed and its inputs by
// frame, so the page keeps what each frame was given and can show any frame again. Every 256 frames,
// while the toy waits for its tick, a checkpoint copies the module's memory (the wasm memory is one
// buffer: the toy, the SDK layer, the board and Asyncify's record of the waiting stack), page by page,
// sharing the pages that have not changed since the checkpoint before. Showing a frame puts the nearest
// checkpoint at or before it back and plays the recorded inputs from there, without pictures but the
// last. Resuming behind the end is a branch: the inputs after the frame shown are dropped, and
// the board's recording of the session, which the checkpoint put back and the frames played again
// re-recorded, goes on from there, so Record and Share keep the session as finally played.
'use strict';
(window.pokittoPage ||= {}).timeline = page => {
  const { api } = page;
  const EVERY = 256;          // frames between checkpoints
  const PAGE = 1024;          // the unit a checkpoint shares with the one before
  const FULL_EVERY = 16;      // checkpoints between those that name every page
  const HOLD_MS = 250;        // a held step back rewinds after this
  const REWIND_SPEED = 4;     // times real speed
  const byId = id => document.getElementById(id);
  const strip = byId('timeline'), bar = byId('tt-bar'), label = byId('tt-frame');
  const pauseButton = byId('tt-pause');

  // { frame, data, delta: [[address, bytes]...], full: Map(address -> bytes) | null }, by frame. A
  // checkpoint keeps the pages changed since the one before; every FULL_EVERY-th also names every page,
  // so that putting one back writes that one's pages and at most FULL_EVERY - 1 deltas after it.
  let checkpoints = [];
  let latest = new Map();     // every page as the last checkpoint found it
  // The inputs each frame was given, live: the buttons it saw and the serial bytes pushed before it.
  let pins = new Uint8Array(4096);
  let pool = new Uint8Array(1 << 16), poolLength = 0;
  let serialStart = new Uint32Array(4097);  // frame k's bytes: pool[serialStart[k], serialStart[k + 1])
  let reached = 0;            // frames played: the end of the recorded history
  let seekTarget = null;
  let redrawing = false;
  let endedHere = false;      // an opened session waits at its last frame (its toy has not ended)

  const grow = (a, n) => {
    if (n <= a.length) return a;
    const b = new a.constructor(Math.max(n, a.length * 2));
    b.set(a);
    return b;
  };
  const mod = () => page.mod;
  const position = () => (mod() ? mod()._web_frameCount() : 0);

  function reset() {
    checkpoints = [];
    latest = new Map();
    poolLength = 0;
    serialStart[0] = 0;
    reached = 0;
    seekTarget = null;
    endedHere = false;
    show();
  }

  // ---- the log of live inputs ----
  // Bytes the toy took before frame `position()`, as the board's queue took them.
  // (The memory is read again here: taking the bytes may have grown it, which replaces its buffer.)
  function noteSerial(start, taken) {
    if (seekTarget !== null || page.replay || !taken) return;
    const heap = mod().HEAPU8;
    pool = grow(pool, poolLength + taken);
    pool.set(heap.subarray(start, start + taken), poolLength);
    poolLength += taken;
  }
  // Frame `frame` has run and been shown.
  function frameShown(frame) {
    if (redrawing || frame < reached) return;  // a frame of the history, played again
    reached = frame + 1;
    if (page.replay) return;
    pins = grow(pins, frame + 1);
    serialStart = grow(serialStart, frame + 2);
    pins[frame] = mod()._web_lastPins();
    serialStart[frame + 1] = poolLength;
  }
  // Frame k's inputs, given again while the toy waits before it. A replayed session's come from its
  // script, which the checkpoint put back with the rest.
  function feed(k) {
    const m = mod();
    if (page.replay) return;
    m._web_replayPins(pins[k]);
    const at = (m.serialAt ??= m._web_serialBuffer());
    for (let i = serialStart[k], end = serialStart[k + 1]; i < end;) {
      const n = Math.min(256, end - i);
      m.HEAPU8.set(pool.subarray(i, i + n), at);
      m._web_pushSerial(n);
      i += n;
    }
  }

  // ---- checkpoints ----
  function regions(m) {
    const map = Array.from(new Uint32Array(m.HEAPU8.buffer, m._web_memoryMap(), 8));
    const down = a => a & ~15, up = a => (a + 15) & ~15;
    return {
      keep: [[map[0], up(map[1])], [down(map[2]) - 256, map[3]], [map[4], up(map[5])]],
      skip: [[map[6], map[7]]],
    };
  }
  function checkpointDue() {
    const k = position();
    if (seekTarget !== null || (k !== 1 && k % EVERY !== 0)) return false;
    return !checkpoints.length || checkpoints[checkpoints.length - 1].frame < k;
  }
  // Called while the toy waits (its stack unwound), before frame position() runs.
  function checkpoint() {
    const m = mod(), heap = m.HEAPU8, frame = position();
    const delta = [];
    const { keep, skip } = regions(m);
    for (const [lo, hi] of keep) {
      for (let p = Math.floor(lo / PAGE) * PAGE; p < hi; p += PAGE) {
        const a = Math.max(lo, p), b = Math.min(hi, p + PAGE);
        if (skip.some(([s, e]) => a >= s && b <= e)) continue;
        const old = latest.get(a);
        if (old && old.length === b - a && same(old, heap, a)) continue;
        const bytes = heap.slice(a, b);
        delta.push([a, bytes]);
        latest.set(a, bytes);
      }
    }
    const full = checkpoints.length % FULL_EVERY === 0 ? new Map(latest) : null;
    checkpoints.push({ frame, data: m.pokittoAsyncData(), delta, full });
  }
  function same(old, heap, at) {
    if ((at & 3) === 0 && (old.length & 3) === 0) {
      const x = new Int32Array(old.buffer, old.byteOffset, old.length >> 2);
      const y = new Int32Array(heap.buffer, at, old.length >> 2);
      for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
      return true;
    }
    for (let i = 0; i < old.length; ++i) if (old[i] !== heap[at + i]) return false;
    return true;
  }
  // Checkpoint i's pages: the full one at or before it, then the deltas after that, in order.
  function pagesOf(i, use) {
    let k = i;
    while (!checkpoints[k].full) --k;
    for (const [at, bytes] of checkpoints[k].full) use(at, bytes);
    for (let j = k + 1; j <= i; ++j) for (const [at, bytes] of checkpoints[j].delta) use(at, bytes);
  }
  function restore(i) {
    const m = mod(), heap = m.HEAPU8, cp = checkpoints[i];
    pagesOf(i, (at, bytes) => heap.set(bytes, at));
    m.pokittoAsyncData(cp.data);
    m._web_restored(page.recording ? 1 : 0);
  }

  // ---- seeking ----
  // While seeking, the toy's tick plays the next frame at once: true while there is one to play.
  function seekStep() {
    if (seekTarget === null) return false;
    const k = position();
    if (k < seekTarget) {
      if (k + 1 === seekTarget) mod()._web_setSeeking(0);  // the frame sought is drawn as it runs
      feed(k);
      return true;
    }
    seekTarget = null;
    return false;
  }

  // Shows frame `target` (1 = the first frame; reached = the last one played), paused.
  function seek(target) {
    const m = mod();
    if (!m || (api.done && !endedHere) || reached < 1) return;
    if (!page.hold.paused) page.setPaused(true);
    target = Math.max(1, Math.min(reached, Math.round(target)));
    const t0 = performance.now();
    let from = position();
    if (target !== from) {
      let i = checkpoints.length - 1;
      while (i >= 0 && checkpoints[i].frame > target) --i;
      if (i >= 0 && (target < from || checkpoints[i].frame > from)) {
        restore(i);
        from = checkpoints[i].frame;
      }
      if (target > from) {
        m._web_setSeeking(target - from > 1 ? 1 : 0);
        seekTarget = target;
        feed(from);
        page.wakeParked();
        m._web_setSeeking(0);
        seekTarget = null;
      } else {
        redrawing = true;
        m._web_redraw();
        redrawing = false;
      }
      page.present();
    }
    if (endedHere) api.done = position() >= sessionLimit();
    api.timeline.lastSeekMs = performance.now() - t0;
    show();
    page.updateStatus();
  }

  // An opened session (not a replay from the URL, which the tests read to its end) at its last frame.
  const sessionLimit = () => (mod() ? mod()._web_frameLimit() : 0);
  function atSessionEnd() {
    if (page.sessionName === null || page.urlReplay || seekTarget !== null) return false;
    const limit = sessionLimit();
    return limit > 0 && position() >= limit;
  }
  function sessionEnded() {
    endedHere = true;
    api.done = true;
    show();
    page.updateStatus();
    if (page.onToyDone) page.onToyDone();
  }

  // Resuming behind the end: the frames after the one shown go, and the live inputs are recorded from it.
  function branch() {
    const k = position();
    if (k >= reached) return;
    reached = k;
    poolLength = serialStart[k];
    while (checkpoints.length && checkpoints[checkpoints.length - 1].frame > k) checkpoints.pop();
    latest = new Map();
    if (checkpoints.length) pagesOf(checkpoints.length - 1, (at, bytes) => latest.set(at, bytes));
    if (api.frameHashes.length > k) api.frameHashes.length = k;
  }
  function resume() {
    if (api.done) return;
    if (!page.replay) branch();
    page.setPaused(false);
    page.pushButtons();
    show();
  }

  // ---- the strip and the keys ----
  function show() {
    const k = position(), end = Math.max(k, reached);
    bar.max = String(Math.max(1, end));
    bar.value = String(k);
    label.textContent = `F${k}/${end}`;
    pauseButton.textContent = page.hold && page.hold.paused ? '\u25b6' : '\u23f8';
    pauseButton.setAttribute('aria-label', page.hold && page.hold.paused ? 'Play (p)' : 'Pause (p)');
    strip.classList.toggle('behind', k < reached);
  }
  function togglePause() {
    if (page.hold.paused) resume();
    else page.setPaused(true), show();
    page.updateStatus();
  }
  function stepForward() {
    if (api.done && position() >= reached) return;
    if (!page.hold.paused) page.setPaused(true);
    if (position() < reached) seek(position() + 1);
    else page.stepOnce();
    show();
  }

  // A step back, then after HOLD_MS a rewind at REWIND_SPEED times real speed for as long as it is held.
  let holding = null;
  function holdBack() {
    if (holding) return;
    seek(position() - 1);
    holding = { since: performance.now(), from: position() };
    const run = () => {
      if (!holding) return;
      const held = performance.now() - holding.since - HOLD_MS;
      if (held > 0) seek(holding.from - Math.floor(held * REWIND_SPEED / page.SITE.frameMs));
      if (position() > 1) requestAnimationFrame(run);
    };
    requestAnimationFrame(run);
  }
  function releaseBack() { holding = null; }

  const back = byId('tt-back');
  back.addEventListener('pointerdown', e => {
    e.preventDefault();
    try { back.setPointerCapture(e.pointerId); } catch { /* released at once */ }
    holdBack();
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) back.addEventListener(type, releaseBack);
  back.addEventListener('keydown', e => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    if (!e.repeat) holdBack();
  });
  back.addEventListener('keyup', releaseBack);
  back.addEventListener('contextmenu', e => e.preventDefault());
  byId('tt-first').addEventListener('click', () => seek(1));
  byId('tt-last').addEventListener('click', () => seek(reached));
  byId('tt-step').addEventListener('click', stepForward);
  pauseButton.addEventListener('click', togglePause);
  bar.addEventListener('input', () => seek(Number(bar.value)));

  addEventListener('keydown', e => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.target instanceof HTMLInputElement && e.target.type !== 'range' || e.target instanceof HTMLSelectElement) return;
    const act = {
      Backspace: () => { if (!e.repeat) holdBack(); },
      Home: () => seek(1),
      End: () => seek(reached),
      '.': stepForward,
      p: () => { if (!e.repeat) togglePause(); },
    }[e.key];
    if (!act) return;
    e.preventDefault();
    act();
  });
  addEventListener('keyup', e => { if (e.key === 'Backspace') releaseBack(); });
  addEventListener('blur', releaseBack);

  // What the benchmark and the tests read: the checkpoints' memory (each page counted once) and the log's.
  api.timeline = {
    lastSeekMs: 0,
    seek,
    reached: () => reached,
    position,
    memory() {
      let pageBytes = 0;
      for (const cp of checkpoints) for (const [, bytes] of cp.delta) pageBytes += bytes.length;
      return { checkpoints: checkpoints.length, pageBytes, logBytes: reached * 5 + poolLength };
    },
  };

  return {
    timeline: { reset, noteSerial, frameShown, checkpointDue, checkpoint, seekStep, show, branch, atSessionEnd, sessionEnded,
      seeking: () => seekTarget !== null, isRedrawing: () => redrawing },
  };
};
