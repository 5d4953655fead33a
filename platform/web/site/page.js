// The page around the toys: loads one toy's module at a time, shows its frames on the canvas, turns keys
// and touch buttons into button pins and tilt into the accelerometer board's serial lines. Its parts come
// before it, one script each (buttons, tilt, pacing, toy, layout, and motion, which the desktop player's
// phone page shares); this script puts them together, the status line, the toy menu and the offline copy.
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
  const SITE = window.POKITTO_SITE || { version: 'dev', toys: [], lcd: [0, 0], screen: [0, 0] };
  const TOYS = SITE.toys.map(t => t.name);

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

  function parseUint32(text) {
    if (text === null || !/^\d{1,10}$/.test(text)) return null;
    const n = Number(text);
    return n <= 0xffffffff ? n : null;
  }

  const notes = [];
  const seedParam = params.get('seed');
  const seed = parseUint32(seedParam);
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

  // What the parts share; each adds its own functions to it.
  const page = {
    W: SITE.lcd[0], H: SITE.lcd[1], BUFFER_BYTES: SITE.screen[0] * SITE.screen[1],
    SITE, params, replay, replayText, seed, frameLimit, api, canvas, ctx,
    hint: document.getElementById('hint'),
    toy,
    mod: null,          // the running toy's emscripten module
    generation: 0,      // bumps at every switch; callbacks of an older module are ignored
    frameTimes: [],
    showError, updateStatus,
  };

  function showError(text) {
    api.error = text;
    statusLine.textContent = text;
  }

  // ---- status ----
  function updateStatus() {
    if (api.error) return;
    const frameTimes = page.frameTimes, mod = page.mod;
    const now = performance.now();
    while (frameTimes.length && now - frameTimes[0] > 1000) frameTimes.shift();
    api.stats.fps = frameTimes.length;
    if (mod) {
      api.stats.accepted = mod._web_linesAccepted();
      api.stats.rejected = mod._web_linesRejected();
    }
    const parts = [page.toy];
    if (replay) {
      const limit = mod ? mod._web_frameLimit() : 0;
      parts.push(`replay frame ${api.frameCount}${limit ? '/' + limit : ''}${api.done ? ' done' : ''}`);
    } else {
      parts.push('tilt ' + api.tilt.source + (api.tilt.source.endsWith('sensor') && !page.tilt.sensor ? ' (waiting)' : ''));
    }
    parts.push(`lines ${api.stats.accepted} accepted, ${api.stats.rejected} rejected`);
    parts.push(`${api.stats.fps} fps`);
    if (api.seed !== null) parts.push('seed ' + api.seed);
    statusLine.textContent = parts.concat(notes).join(' \u00b7 ');
  }

  const parts = window.pokittoPage;
  for (const part of ['buttons', 'tilt', 'pacing', 'toy', 'layout']) Object.assign(page, parts[part](page));

  // ---- the toy menu, from the build's list ----
  const menu = document.getElementById('toys');
  for (const name of TOYS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.toy = name;
    b.textContent = name;
    b.addEventListener('click', () => {
      b.blur();
      if (b.dataset.toy !== page.toy || api.done) page.startToy(b.dataset.toy);
    });
    menu.append(b);
  }

  // ---- offline: the service worker keeps this build ----
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(e => console.warn('no offline copy: ' + e.message));
  }

  if (!toy) showError('this build has no toys');
  else page.startToy(toy).catch(e => showError(String(e && e.message || e)));
})();
