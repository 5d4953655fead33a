// The page around the toys: loads one toy's module at a time, shows its frames on the canvas, turns keys
// and touch buttons into button pins and tilt into the accelerometer board's serial lines.
//
// Pacing: the toy waits for the page's tick after every frame, and the tick is the display's refresh
// (every second one at 120 Hz, the nearest whole ratio to 60 Hz on any display, never fewer than one),
// so the page runs no timer of its own and does nothing between frames. The toy's clock advances 17 ms
// per frame whatever the refresh takes, as in a headless replay, so the picture never judders.
//
// URL parameters:
//   toy=NAME                 the toy to start with (the build's list, site.js)
//   seed=S                   seeds the generator with S (0..4294967295) instead of the time
//   tilt=auto|sensor|mouse|demo|none
//   buttons=1                shows the touch buttons on any screen
//   replay=SCRIPT            runs the desktop player's script format, one frame per tick, with live
//                            input off; frames=N ends it after N frames. The script's
//                            "# program=NAME seed=S frames=N" header applies where the URL gives no
//                            value. Every frame is kept for window.pokitto.
'use strict';
(() => {
  const W = 220, H = 176, BUFFER_BYTES = 110 * 88;
  const SITE = window.POKITTO_SITE || { version: 'dev', toys: [] };
  const TOYS = SITE.toys.map(t => t.name);
  const FRAME_MS = 17;          // the toy's clock per frame
  const LINE_INTERVAL_MS = 10;  // the accelerometer board's 100 Hz, on the toy's clock
  const TOY_HZ = 60;
  const PER_G = 1000;           // the board's reading for 1 g on an axis
  const MAX_READING = 3000;     // beyond any real tilt; keeps shakes from flooding the toys' ranges
  const KEYS = {
    ArrowLeft: 0, ArrowUp: 1, ArrowRight: 2, ArrowDown: 3,
    a: 4, z: 4, s: 5, x: 5, b: 5, d: 6, c: 6,
  };
  const HELP_SEEN = 'pokitto.helpSeen';

  const statusLine = document.getElementById('status');
  if (location.protocol === 'file:') {
    // The toys' modules are fetched, and browsers fetch nothing from file:.
    document.body.classList.add('unserved');
    document.getElementById('unserved').hidden = false;
    statusLine.textContent = 'not served';
    return;
  }

  const params = new URLSearchParams(location.search);
  const replayText = params.get('replay');
  const replay = replayText !== null;

  const canvas = document.getElementById('lcd');
  // desynchronized: the canvas goes to the screen without waiting for the rest of the page, which costs the
  // browser less per frame; nothing else on the page moves.
  const ctx = canvas.getContext('2d', { alpha: false, desynchronized: true, willReadFrequently: replay });
  const hint = document.getElementById('hint');
  const tiltSelect = document.getElementById('tilt');

  function parseUint32(text) {
    if (text === null || !/^\d{1,10}$/.test(text)) return null;
    const n = Number(text);
    return n <= 0xffffffff ? n : null;
  }

  const notes = [];
  const seedParam = params.get('seed');
  let seed = parseUint32(seedParam);
  if (seedParam !== null && seed === null) notes.push('seed must be a whole number 0..4294967295; using the time');
  const framesParam = params.get('frames');
  const frameLimit = parseUint32(framesParam) ?? 0;

  let toy = TOYS.includes(params.get('toy')) ? params.get('toy') : null;
  if (!toy && replay) {
    const m = /^\s*#.*\bprogram=([a-z0-9_]+)/m.exec(replayText);
    if (m && TOYS.includes(m[1])) toy = m[1];
  }
  toy = toy || TOYS[0];

  // ---- what the tests and a curious user can read ----
  const api = {
    toy,
    toys: TOYS,
    version: SITE.version,
    replay,
    frameCount: 0,          // frames shown by the running toy
    done: false,            // the toy's main returned (end of a replay)
    exitCode: null,
    error: null,
    seed: null,
    tilt: { source: 'none', reading: null },
    recording: [],          // replay: every frame's 110x88 buffer
    canvasHashes: [],       // replay: FNV-1a of the canvas RGBA after every frame
    lastFrame: null,        // the latest 110x88 buffer
    stats: { accepted: 0, rejected: 0, fps: 0 },
    tiltLines: 0,           // lines the page has sent to the toy
    pacing: { refreshMs: null, perFrame: 1, workMs: 0 },  // the display's period, refreshes per toy frame, work per frame
    frameStamps: [],        // the refresh times (rAF) at which the latest toy frames began, last 1200
    setTilt: null,          // (x, y, z) in g: a drag tilt, for tests
  };
  window.pokitto = api;

  function base64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  api.lastFrameBase64 = () => (api.lastFrame ? base64(api.lastFrame) : null);
  api.recordingBase64 = () => {
    const all = new Uint8Array(api.recording.length * BUFFER_BYTES);
    api.recording.forEach((f, i) => all.set(f, i * BUFFER_BYTES));
    return base64(all);
  };

  function fnv1a(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  }

  // ---- the running toy ----
  let mod = null;        // its emscripten module
  let generation = 0;    // bumps at every switch; callbacks of an older module are ignored
  let exitWaiter = null;
  const frameTimes = [];

  function showError(text) {
    api.error = text;
    statusLine.textContent = text;
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const el = document.createElement('script');
      el.src = src;
      el.onload = resolve;
      el.onerror = () => reject(new Error('cannot load ' + src));
      document.head.append(el);
    });
  }

  async function stopToy() {
    if (!mod || api.done) return;
    const exited = new Promise(resolve => { exitWaiter = resolve; });
    mod._web_stop();
    // main returns at its next loop test, after the next tick; a hidden page has no ticks.
    await Promise.race([exited, new Promise(resolve => setTimeout(resolve, 500))]);
  }

  // ---- the tick: the display's refresh ----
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
    tilt.demoMs += FRAME_MS;
    const [source, tiltNow] = currentTilt();
    api.tilt.source = source;
    api.tilt.reading = tiltNow && { x: reading(tiltNow.x), y: reading(tiltNow.y), z: reading(tiltNow.z) };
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
        if (++refreshes < api.pacing.perFrame && gen === generation) {
          requestAnimationFrame(step);
          return;
        }
        if (gen === generation) frameBegins(t);
        if (api.frameCount % 30 === 0) updateStatus();
        workStart = performance.now();
        resolve();
      };
      requestAnimationFrame(step);
    });
  }

  async function startToy(name) {
    await stopToy();
    const gen = ++generation;
    mod = null;
    toy = api.toy = name;
    api.frameCount = 0;
    api.done = false;
    api.exitCode = null;
    api.recording = [];
    api.canvasHashes = [];
    api.lastFrame = null;
    frameTimes.length = 0;
    for (const b of document.querySelectorAll('#toys button'))
      b.setAttribute('aria-pressed', String(b.dataset.toy === name));
    const url = new URL(location.href);
    url.searchParams.set('toy', name);
    history.replaceState(null, '', url);

    const files = SITE.toys.find(t => t.name === name);
    const factoryName = 'pokitto_' + name;
    try {
      if (!window[factoryName]) await loadScript(files.js);
    } catch (e) {
      showError(e.message);
      return;
    }
    let picture = null;
    const m = await window[factoryName]({
      locateFile: path => (path.endsWith('.wasm') ? files.wasm : path),
      pokittoTick: () => tick(gen),
      pokittoFrame(rgbaPtr, bufferPtr) {
        if (gen !== generation) return;
        const heap = m.HEAPU8;
        // The picture stays where it is in the module's memory, which never grows: one view of it.
        if (!picture || picture.data.buffer !== heap.buffer || picture.data.byteOffset !== rgbaPtr)
          picture = new ImageData(new Uint8ClampedArray(heap.buffer, rgbaPtr, W * H * 4), W, H);
        ctx.putImageData(picture, 0, 0);
        if (replay) api.lastFrame = heap.slice(bufferPtr, bufferPtr + BUFFER_BYTES);
        else (api.lastFrame ||= new Uint8Array(BUFFER_BYTES)).set(heap.subarray(bufferPtr, bufferPtr + BUFFER_BYTES));
        if (replay) {
          api.recording.push(api.lastFrame);
          api.canvasHashes.push(fnv1a(ctx.getImageData(0, 0, W, H).data));
        }
        ++api.frameCount;
        frameTimes.push(performance.now());
      },
      pokittoExit(rc) {
        if (exitWaiter) exitWaiter(), exitWaiter = null;
        if (gen !== generation) return;
        api.done = true;
        api.exitCode = rc;
        updateStatus();
      },
      print: text => console.log(text),
      printErr: text => console.warn(text),
      onAbort: what => showError('the toy stopped: ' + what),
    });
    if (gen !== generation) return;
    m._web_configure(seed === null ? 0 : 1, seed ?? 0, frameLimit);
    if (replay) {
      const bytes = new TextEncoder().encode(replayText);
      const ptr = m._web_scriptBuffer(bytes.length);
      m.HEAPU8.set(bytes, ptr);
      if (!m._web_loadScript()) {
        showError('replay: ' + m.UTF8ToString(m._web_scriptError()));
        return;
      }
    }
    mod = m;
    lineClock = 0;
    pushButtons();
    m.callMain([]);
    api.seed = m._web_seed();
    updateStatus();
  }

  // ---- buttons: keys and touch ----
  let keyMask = 0;
  const touchHolds = new Map();  // button index -> set of pointer ids holding it

  function touchMask() {
    let mask = 0;
    for (const [button, ids] of touchHolds) if (ids.size) mask |= 1 << button;
    return mask;
  }

  // The board keeps a press until a frame has seen it, so a tap between two frames still counts.
  function pushButtons() {
    if (mod && !replay) mod._web_setButtons(keyMask | touchMask());
  }

  function editing(target) {
    return target instanceof HTMLSelectElement || target instanceof HTMLInputElement;
  }

  addEventListener('keydown', e => {
    if (e.ctrlKey || e.metaKey || e.altKey || editing(e.target)) return;
    const button = KEYS[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (button === undefined) return;
    e.preventDefault();
    keyMask |= 1 << button;
    pushButtons();
  });
  addEventListener('keyup', e => {
    const button = KEYS[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (button === undefined) return;
    keyMask &= ~(1 << button);
    pushButtons();
  });
  addEventListener('blur', () => {
    keyMask = 0;
    pushButtons();
  });

  for (const key of document.querySelectorAll('.key')) {
    const button = Number(key.dataset.button);
    touchHolds.set(button, new Set());
    const release = e => {
      touchHolds.get(button).delete(e.pointerId);
      key.classList.toggle('held', touchHolds.get(button).size > 0);
      pushButtons();
    };
    key.addEventListener('pointerdown', e => {
      e.preventDefault();
      // Capture keeps the hold when the finger slides off; a pointer that is already gone has none.
      try { key.setPointerCapture(e.pointerId); } catch { /* released at once */ }
      touchHolds.get(button).add(e.pointerId);
      key.classList.add('held');
      pushButtons();
    });
    key.addEventListener('pointerup', release);
    key.addEventListener('pointercancel', release);
    key.addEventListener('lostpointercapture', release);
    key.addEventListener('contextmenu', e => e.preventDefault());
  }

  const touchScreen = params.get('buttons') === '1' || navigator.maxTouchPoints > 0 ||
    matchMedia('(pointer: coarse)').matches;
  document.body.classList.toggle('touch', touchScreen);

  // ---- tilt ----
  const tilt = {
    choice: 'auto',
    sensor: null,    // latest gravity from the device, in screen axes
    drag: null,      // the tilt of the drag in progress
    dragged: false,  // the user has dragged: auto leaves the demo for good
    demoMs: 0,       // the demo's clock: the toys' 17 ms a frame, so it turns alike on every display
  };
  const tiltParam = params.get('tilt');
  if ([...tiltSelect.options].some(o => o.value === tiltParam)) tilt.choice = tiltParam;
  tiltSelect.value = tilt.choice;
  tiltSelect.addEventListener('change', () => {
    tilt.choice = tiltSelect.value;
    const url = new URL(location.href);
    url.searchParams.set('tilt', tilt.choice);
    history.replaceState(null, '', url);
    tiltSelect.blur();
  });

  function screenAngle() {
    const o = screen.orientation;
    if (o && typeof o.angle === 'number') return o.angle;
    return typeof window.orientation === 'number' ? window.orientation : 0;
  }

  // Gravity in the device's axes (x right, y up the natural screen, z out of it), in g, turned into
  // the console's axes on the screen as it is now shown: x right, y down, z into the screen. The
  // screen's angle is how far its picture is turned against the device, counter-clockwise.
  function setSensorGravity(gx, gy, gz, kind) {
    const a = screenAngle() * Math.PI / 180;
    const c = Math.round(Math.cos(a) * 1e6) / 1e6, s = Math.round(Math.sin(a) * 1e6) / 1e6;
    if (!tilt.sensor && hint.dataset.kind === 'sensor') hint.hidden = true;
    tilt.sensor = { x: gx * c - gy * s, y: -gx * s - gy * c, z: -gz, kind, time: performance.now() };
  }

  addEventListener('deviceorientation', e => {
    if (e.beta === null || e.gamma === null || e.beta === undefined || e.gamma === undefined) return;
    const b = e.beta * Math.PI / 180, g = e.gamma * Math.PI / 180;
    // Gravity through the rotation beta about x, then gamma about y.
    setSensorGravity(Math.cos(b) * Math.sin(g), -Math.sin(b), -Math.cos(b) * Math.cos(g), 'orientation');
  });
  addEventListener('devicemotion', e => {
    const a = e.accelerationIncludingGravity;
    if (!a || a.x === null || a.y === null || a.z === null) return;
    // Orientation, when the device reports it, is steadier than raw acceleration.
    if (tilt.sensor && tilt.sensor.kind === 'orientation' && performance.now() - tilt.sensor.time < 500) return;
    const G = 9.80665;
    // The reading is the reaction to gravity: gravity is its opposite.
    setSensorGravity(-a.x / G, -a.y / G, -a.z / G, 'motion');
  });

  // Browsers that ask before they report motion (iOS) want the question asked inside a tap.
  const askers = [window.DeviceOrientationEvent, window.DeviceMotionEvent]
    .filter(k => k && typeof k.requestPermission === 'function');
  let asked = false;
  function askForSensor() {
    if (asked || !askers.length || replay) return;
    asked = true;
    for (const k of askers) k.requestPermission().catch(() => {});
    if (window.isSecureContext && hint.dataset.kind === 'sensor') hint.hidden = true;
  }
  if (askers.length && !replay) {
    addEventListener('touchend', askForSensor);
    addEventListener('click', askForSensor);
  }
  if (touchScreen && !replay) {
    if (!window.isSecureContext) {
      showHint('sensor', 'The motion sensor needs https or localhost; drag on the screen to tilt meanwhile.');
    } else if (askers.length) {
      showHint('sensor', 'Tap anywhere to let the page use the motion sensor.');
    }
  }
  function showHint(kind, text) {
    hint.dataset.kind = kind;
    hint.textContent = text;
    hint.hidden = false;
  }

  let dragPointer = null;
  function dragTilt(e) {
    const r = canvas.getBoundingClientRect();
    const half = Math.min(r.width, r.height) / 2;
    let x = (e.clientX - (r.left + r.width / 2)) / half;
    let y = (e.clientY - (r.top + r.height / 2)) / half;
    const len = Math.hypot(x, y);
    if (len > 1.5) x *= 1.5 / len, y *= 1.5 / len;
    tilt.drag = { x, y, z: Math.sqrt(Math.max(0, 1 - x * x - y * y)) };
    tilt.dragged = true;
  }
  canvas.addEventListener('pointerdown', e => {
    dragPointer = e.pointerId;
    try { canvas.setPointerCapture(e.pointerId); } catch { /* released at once */ }
    dragTilt(e);
  });
  canvas.addEventListener('pointermove', e => {
    if (e.pointerId === dragPointer) dragTilt(e);
  });
  // Letting go levels the toy again, as putting a console down would.
  const endDrag = e => {
    if (e.pointerId !== dragPointer) return;
    dragPointer = null;
    tilt.drag = null;
  };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('lostpointercapture', endDrag);

  function demoTilt() {
    const a = tilt.demoMs / 1000 * 0.5;  // a turn in about 12.6 s
    return { x: Math.sin(a), y: Math.cos(a), z: 0 };
  }

  const LEVEL = { x: 0, y: 0, z: 1 };
  // auto: the device's sensor once it reports, else the drag (level between drags), else the demo.
  function currentTilt() {
    switch (tilt.choice) {
      case 'sensor': return ['sensor', tilt.sensor];
      case 'mouse': return ['drag', tilt.drag || LEVEL];
      case 'demo': return ['demo', demoTilt()];
      case 'none': return ['none', null];
    }
    if (tilt.sensor) return ['auto: sensor', tilt.sensor];
    if (tilt.dragged) return ['auto: drag', tilt.drag || LEVEL];
    return ['auto: demo', demoTilt()];
  }

  function reading(v) {
    const n = Math.round(v * PER_G);
    return Math.max(-MAX_READING, Math.min(MAX_READING, n));
  }

  const encoder = new TextEncoder();

  // ---- layout: square pixels, a whole number of device pixels each when the window has room ----
  const screenBox = document.getElementById('screen');
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const w = screenBox.clientWidth * dpr, h = screenBox.clientHeight * dpr;
    const room = Math.min(w / W, h / H);
    if (!(room > 0)) return;
    const scale = room >= 1 ? Math.floor(room) : room;
    canvas.style.width = W * scale / dpr + 'px';
    canvas.style.height = H * scale / dpr + 'px';
  }
  new ResizeObserver(fit).observe(screenBox);
  addEventListener('resize', fit);
  fit();

  // ---- help, fullscreen ----
  const help = document.getElementById('help');
  function showHelp(show) {
    help.hidden = !show;
    if (!show) {
      try { localStorage.setItem(HELP_SEEN, '1'); } catch { /* private mode: ask again next time */ }
    }
  }
  document.getElementById('help-button').addEventListener('click', e => {
    e.currentTarget.blur();
    showHelp(true);
  });
  document.getElementById('start').addEventListener('click', () => {
    askForSensor();
    showHelp(false);
  });
  let seen = false;
  try { seen = localStorage.getItem(HELP_SEEN) === '1'; } catch { /* as unseen */ }
  if (!seen && !replay) showHelp(true);

  const fullscreenButton = document.getElementById('fullscreen');
  if (document.fullscreenEnabled) {
    fullscreenButton.hidden = false;
    fullscreenButton.addEventListener('click', async () => {
      fullscreenButton.blur();
      askForSensor();
      if (document.fullscreenElement) {
        await document.exitFullscreen().catch(() => {});
        return;
      }
      try {
        await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
        // Phones let a fullscreen page keep landscape; elsewhere the lock is refused, and that is fine.
        if (screen.orientation && screen.orientation.lock) await screen.orientation.lock('landscape').catch(() => {});
      } catch { /* refused: the page stays as it is */ }
    });
  }

  // ---- status ----
  function updateStatus() {
    if (api.error) return;
    const now = performance.now();
    while (frameTimes.length && now - frameTimes[0] > 1000) frameTimes.shift();
    api.stats.fps = frameTimes.length;
    if (mod) {
      api.stats.accepted = mod._web_linesAccepted();
      api.stats.rejected = mod._web_linesRejected();
    }
    const parts = [toy];
    if (replay) {
      const limit = mod ? mod._web_frameLimit() : 0;
      parts.push(`replay frame ${api.frameCount}${limit ? '/' + limit : ''}${api.done ? ' done' : ''}`);
    } else {
      parts.push('tilt ' + api.tilt.source + (api.tilt.source.endsWith('sensor') && !tilt.sensor ? ' (waiting)' : ''));
    }
    parts.push(`lines ${api.stats.accepted} accepted, ${api.stats.rejected} rejected`);
    parts.push(`${api.stats.fps} fps`);
    if (api.seed !== null) parts.push('seed ' + api.seed);
    statusLine.textContent = parts.concat(notes).join(' \u00b7 ');
  }

  // ---- the toy menu, from the build's list ----
  const menu = document.getElementById('toys');
  for (const name of TOYS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.toy = name;
    b.textContent = name;
    b.addEventListener('click', () => {
      b.blur();
      if (b.dataset.toy !== toy || api.done) startToy(b.dataset.toy);
    });
    menu.append(b);
  }

  // ---- offline: the service worker keeps this build ----
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(e => console.warn('no offline copy: ' + e.message));
  }

  if (!toy) showError('this build has no toys');
  else startToy(toy).catch(e => showError(String(e && e.message || e)));
})();
