// The page around the toys: loads one toy's module at a time, shows its frames on the canvas, turns keys
// and touch buttons into button pins and tilt into the accelerometer board's serial lines. Its parts come
// before it, one script each (buttons, tilt, pacing, toy, layout, and motion, which the desktop player's
// phone page shares); this script puts them together, the status line, the toy menu and the offline copy.
//
// Pacing: the toy waits for the page's tick after every step, and the ticks follow a clock of the
// toy's own, 17 ms a step, read against the display's refresh timestamps (pacing.js): the steps due at
// a refresh run in it, the latest picture is shown, and the page runs no timer of its own. The toy's
// virtual clock advances 17 ms per step, as in a headless replay, so a step's input and picture are
// the same whatever the display.
//
// URL parameters:
//   toy=NAME                 the toy to start with (the build's list, site.js)
//   seed=S                   seeds the generator with S (0..4294967295) instead of the time
//   tilt=auto|sensor|mouse|demo|none
//   buttons=1                shows the touch buttons on any screen
//   replay=SCRIPT            runs the desktop player's script format at the toy's pace, with live
//                            input off; frames=N ends it after N frames. The script's
//                            "# program=NAME seed=S frames=N" header applies where the URL gives no
//                            value. Every frame is kept for window.pokitto.
// Fragment:
//   #session=DATA            a shared session (session.js): replayed when the page opens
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
  const replay = replayText !== null;  // a replay from the URL, for the tests: every frame kept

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

  const asked = params.get('toy');
  let toy = TOYS.includes(asked) ? asked : null;
  if (!toy && replay) {
    // The header line by its form, as the C++ reader knows it: "#", then a first word that is key=value.
    const m = /^[ \t]*#[ \t]*[a-z]+=(?:[^\r\n]*[ \t])?program=([a-z0-9_]+)/m.exec(replayText)
      || /^[ \t]*#[ \t]*program=([a-z0-9_]+)/m.exec(replayText);
    if (m && TOYS.includes(m[1])) toy = m[1];
  }
  toy = toy || TOYS[0];
  const pageNote = document.getElementById('page-note');
  if (asked !== null && toy && !TOYS.includes(asked)) {
    pageNote.textContent = `This page has no toy “${asked}” (it has ${TOYS.join(', ')}): here is ${toy}.`;
    pageNote.hidden = false;
  }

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
    frameHashes: [],        // a session replayed or recorded: FNV-1a of every frame's 110x88 buffer
    lastFrame: null,        // the latest 110x88 buffer shown
    stats: { accepted: 0, rejected: 0, fps: 0 },
    tiltLines: 0,           // lines the page has sent to the toy
    pacing: { refreshMs: null, workMs: 0 },  // the display's period, the work of a refresh's steps
    frameStamps: [],        // the refresh times (rAF) at which the latest toy steps began, one per step
    session: null,          // the last session recorded: { text, name }
    setTilt: null,          // (x, y, z) in g: a drag tilt, for tests
  };
  window.pokitto = api;

  // What the parts share; each adds its own functions to it.
  const page = {
    W: SITE.lcd[0], H: SITE.lcd[1], BUFFER_BYTES: SITE.screen[0] * SITE.screen[1],
    SITE, params, replay, urlReplay: replay, replayText, seed, frameLimit, api, canvas, ctx,
    hint: document.getElementById('hint'),
    toy,
    mod: null,          // the running toy's emscripten module
    generation: 0,      // bumps at every switch; callbacks of an older module are ignored
    recording: false,   // the running toy records a session
    sessionName: null,  // the session being replayed, when one was opened
    notes,
    showError, updateStatus, announce,
  };

  // ---- status ----
  // The status line changes once a second and is not read out; the announcer speaks only when
  // the mode changes (the toy, the tilt, a session replayed or recorded, an error).
  const announcer = document.getElementById('announce');
  let shownStatus = '', announced = '';
  function announce(text) {
    if (text === announced) return;
    announced = text;
    announcer.textContent = text;
  }
  function showError(text) {
    api.error = text;
    statusLine.textContent = shownStatus = text;
    announce(text);
  }
  function updateStatus() {
    if (api.error) return;
    const mod = page.mod, stamps = api.frameStamps;
    // Steps in the last second of the display's time.
    let fps = 0;
    if (stamps.length) {
      const last = stamps[stamps.length - 1];
      for (let i = stamps.length - 1; i >= 0 && last - stamps[i] < 1000; --i) ++fps;
    }
    api.stats.fps = fps;
    if (mod) {
      api.stats.accepted = mod._web_linesAccepted();
      api.stats.rejected = mod._web_linesRejected();
    }
    const parts = [page.toy];
    let mode;
    if (page.replay) {
      const limit = mod ? mod._web_frameLimit() >>> 0 : 0;  // a count up to 4294967295
      const what = page.sessionName !== null ? 'session' : 'replay';
      const state = api.done ? ' done' : page.hold.paused ? ' paused' : '';
      parts.push(`${what} frame ${api.frameCount}${limit ? '/' + limit : ''}${state}`);
      mode = `${what}${state}`;
    } else {
      api.tilt.source = page.currentTilt().source;  // as the next step will see it
      const waiting = api.tilt.source.endsWith('sensor') && !page.tilt.sensor;
      const refused = { denied: ' (not allowed)', failed: ' (could not be asked for)' }[page.tilt.permission];
      const note = waiting ? refused || ' (waiting)' : '';
      parts.push('tilt ' + api.tilt.source + note);
      mode = 'tilt ' + api.tilt.source + note;
      if (page.recording) parts.push('recording'), mode += ', recording';
    }
    // What matters first (the toy, its mode, the pace); the counts after.
    parts.push(`${api.stats.fps} fps`);
    if (api.seed !== null) parts.push('seed ' + api.seed);
    parts.push(`lines ${api.stats.accepted} accepted, ${api.stats.rejected} rejected`);
    const text = parts.concat(notes).join(' \u00b7 ');
    if (text !== shownStatus) statusLine.textContent = shownStatus = text;
    announce(`${page.toy}: ${mode}`);
  }

  const parts = window.pokittoPage;
  for (const part of ['buttons', 'tilt', 'serial', 'pacing', 'toy', 'layout', 'session', 'timeline']) Object.assign(page, parts[part](page));

  // ---- the toy's own words (its about.txt, in site.js): the help's, and the pads' names ----
  function showWords(name) {
    const entry = SITE.toys.find(t => t.name === name);
    const words = (entry && entry.words) || { title: name };
    document.getElementById('help-title').textContent = words.title || name;
    for (const el of document.querySelectorAll('#help [data-word]')) {
      const text = words[el.dataset.word] || '';
      if (el.dataset.before !== undefined) el.textContent = text && el.dataset.before + text;
      else if (el.tagName === 'P') { el.textContent = text; el.hidden = !text; }
      else el.textContent = text || 'not used';
    }
    const pads = { 0: ['Left', words.arrows], 2: ['Right', words.arrows], 5: ['B', words.b], 6: ['C', words.c] };
    for (const [button, [key, text]] of Object.entries(pads)) {
      const pad = document.querySelector(`.key[data-button="${button}"]`);
      if (pad) pad.setAttribute('aria-label', text ? `${key}: ${text}` : key);
    }
  }
  const startOnly = page.startToy;
  page.startToy = (name, options) => {
    showWords(name);
    return startOnly(name, options);
  };

  // ---- the toy menu: the build's list, written into the page ----
  for (const b of document.querySelectorAll('#toys button')) {
    b.addEventListener('click', () => {
      b.blur();
      // The toy already playing goes on; any other case (another toy, a replay, none running) starts it.
      if (b.dataset.toy !== page.toy || !page.mod || api.done || page.sessionName !== null) page.startToy(b.dataset.toy);
    });
  }

  // ---- offline: the service worker keeps this build ----
  // It keeps the other toys once this one plays, so that a first visit fetches one toy before playing.
  // A worker that takes over later (the update this visit brought) is told too: the one told before it
  // keeps the toys in its own cache, which the new one deletes.
  let keptToys = false;
  const keepToys = () => {
    if (!keptToys) return;
    navigator.serviceWorker.ready.then(reg => reg.active && reg.active.postMessage('keep-toys'))
      .catch(() => { /* no worker: no offline copy */ });
  };
  page.firstFrame = () => {
    if (keptToys || !('serviceWorker' in navigator) || !window.isSecureContext) return;
    keptToys = true;
    keepToys();
  };
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.addEventListener('controllerchange', keepToys);
    navigator.serviceWorker.register('sw.js').catch(e => {
      console.warn('no offline copy: ' + e.message);
      offerAuthority();
    });
  }
  // Browsers refuse a worker on a certificate they do not trust, even one the user let through. The
  // server of ./run.sh web --https offers the authority that signed its certificate: trusted once,
  // the page installs and plays offline.
  async function offerAuthority() {
    if (location.protocol !== 'https:') return;
    try {
      const r = await fetch('ca.crt', { method: 'HEAD', cache: 'no-store' });
      if (!r.ok || !/x509/.test(r.headers.get('content-type') || '')) return;
    } catch { return; }
    pageNote.innerHTML = 'This device does not trust the page\'s certificate, so the page cannot be installed or ' +
      'kept for offline play; all the rest works. To trust it once, get <a href="ca.crt">' +
      'the certificate of the computer that serves it</a>, then: <b>Android</b>: Settings › Security › ' +
      'Encryption &amp; credentials › Install a certificate › CA certificate, and pick the file. <b>iPhone</b>: ' +
      'open the link in Safari and allow it, then Settings › General › VPN &amp; Device Management › install ' +
      'the profile, and Settings › General › About › Certificate Trust Settings › turn it on. Then reload.';
    pageNote.hidden = false;
  }

  if (!toy) showError('this build has no toys');
  else if (!replay && page.openSharedSession()) { /* the shared session starts the toy */ }
  else page.startToy(toy).catch(e => showError(String(e && e.message || e)));
})();
