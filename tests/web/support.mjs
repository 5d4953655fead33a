// What the web page's tests share: the page's own static server on build/web/site, a fresh Chromium
// (headless) for each test, and the picture read back as the LCD's palette indices.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const root = process.env.POKITTO_ROOT || path.resolve(here, '../..');
export const site = path.join(root, 'build/web/site');
export const hostBin = toy => path.join(root, 'build/host', toy, toy);
// The rule for a toy's name (tools/toys.sh has it), unanchored.
export const TOY_NAME = execFileSync(path.join(root, 'tools/toys.sh'), ['--pattern'], { encoding: 'utf8' }).trim();

// The build's tables (platform/replay/TablesMain.cpp): the screen's sizes, the buttons, the palette and
// what the LCD shows for it.
export const TABLES_PATH = path.join(root, 'build/host/tables.json');
export const TABLES = JSON.parse(fs.readFileSync(TABLES_PATH, 'utf8'));
export const [LCD_W, LCD_H] = TABLES.lcd_size;
export const [W, H] = TABLES.screen_size, FRAME = TABLES.frame_bytes, FRAME_MS = TABLES.frame_period_ms;
// The build's figures as the site assembler takes them (platform/web/CMakeLists.txt passes the same).
export const SCREEN_ARG = `POK_LCD_W=${LCD_W};POK_LCD_H=${LCD_H};POK_SCREEN_W=${W};POK_SCREEN_H=${H};POK_FRAME_PERIOD_MS=${FRAME_MS}`;
export const GRAINS = { tiltsand: 256, grainflow: 100 };

// ---- server and browser ----
// The page's own static server on the site in `dir`: the process, and its address once it listens.
export function startServer(dir) {
  const proc = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', dir, '--port', '0', '--quiet'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', d => {
      out += d;
      const m = /listening on [\d.]+:(\d+)/.exec(out);
      if (m) resolve(`http://127.0.0.1:${m[1]}/`);
    });
    proc.on('exit', code => reject(new Error('static server exited with ' + code)));
  });
  return { proc, address };
}

let server;
export let base;
// Each test file calls this once: one server on build/web/site for its tests.
export function serveSite() {
  before(async () => {
    assert.ok(fs.existsSync(path.join(site, 'index.html')), `no page in ${site}: build the web preset first`);
    const s = startServer(site);
    server = s.proc;
    base = await s.address;
  });
  after(() => server && server.kill());
}

export function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir, name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch { /* next */ }
  }
  throw new Error(`${name} is not on PATH (apt-get install ${name})`);
}

// A browser of its own for each test, on a fresh profile that is removed afterwards. The first-visit
// help is taken as seen unless `help` asks for a first visit.
// initScript: [function, argument] run in the page before its own scripts; url: instead of base + query.
export async function openPage(t, query, contextOptions = {}, { help = false, waitForFrames = true, initScript, url } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-web-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: onPath('chromium'), headless: true, args, ...contextOptions,
  });
  t.after(async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  });
  if (!help) await context.addInitScript(() => { try { localStorage.setItem('pokitto.helpSeen', '1'); } catch { /* file: */ } });
  if (initScript) await context.addInitScript(initScript[0], initScript[1]);
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on('console', m => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', e => problems.push(e.message));
  await page.goto(url || base + query);
  if (waitForFrames) await page.waitForFunction(() => window.pokitto && window.pokitto.frameCount > 0);
  return { page, context, problems };
}

// A display stood in for by a fake requestAnimationFrame: one refresh per 4 ms timer (faster than real
// time for most rates; only the timestamps matter to the page), its timestamps from `kind`:
//   { hz }                 exactly 1000/hz apart
//   { hz, jitter }         each off its place by up to ±jitter ms
//   { lo, hi }             gaps anywhere between 1000/hi and 1000/lo (an irregular display)
//   { hz, stallAt, stallMs } a refresh at stallAt ms comes stallMs late (a hidden tab, a busy page)
// Every refresh's timestamp is kept in window.fakeTimes.
export function fakeDisplay(kind) {
  let seed = 12345;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  let base = 1000, k = 0, stalled = false;
  window.fakeTimes = [];
  let queue = [];
  function next() {
    if (kind.lo) return (base += 1000 / kind.hi + random() * (1000 / kind.lo - 1000 / kind.hi));
    ++k;
    if (kind.stallAt && !stalled && k * 1000 / kind.hz >= kind.stallAt) stalled = true, base += kind.stallMs;
    return base + k * 1000 / kind.hz + (kind.jitter ? (random() * 2 - 1) * kind.jitter : 0);
  }
  setInterval(() => {
    const now = next();
    window.fakeTimes.push(now);
    const due = queue;
    queue = [];
    for (const f of due) f(now);
  }, 4);
  window.requestAnimationFrame = f => queue.push(f);
}

export async function waitFrames(page, n) {
  const target = await page.evaluate(() => pokitto.frameCount) + n;
  await page.waitForFunction(t => pokitto.frameCount >= t, target);
}

// ---- the picture ----
// What the LCD shows for each palette entry, from the desktop build's tables (the SDK's palette, widened
// from RGB565 as the boards widen it).
export const LCD = TABLES.lcd;
const indexOfRgb = new Map(LCD.map((c, i) => [c.join(), i]));

// The canvas as the 110x88 palette indices it shows; every index a uniform 2x2 block of a known colour.
export async function screenIndices(page) {
  const rgba = Buffer.from(await page.evaluate(() => {
    const c = document.getElementById('lcd');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return btoa(s);
  }), 'base64');
  assert.equal(rgba.length, LCD_W * LCD_H * 4);
  const idx = new Uint8Array(FRAME);
  for (let y = 0; y < H; ++y) {
    for (let x = 0; x < W; ++x) {
      const at = (dx, dy) => {
        const o = ((2 * y + dy) * LCD_W + 2 * x + dx) * 4;
        return [rgba[o], rgba[o + 1], rgba[o + 2]].join();
      };
      const c = at(0, 0);
      assert.ok(at(1, 0) === c && at(0, 1) === c && at(1, 1) === c, `pixel (${x}, ${y}) is not a 2x2 block`);
      assert.ok(indexOfRgb.has(c), `pixel (${x}, ${y}) has colour ${c}, not one of the palette`);
      idx[y * W + x] = indexOfRgb.get(c);
    }
  }
  return idx;
}

export function pixelsOf(idx, colour) {
  const out = [];
  for (let i = 0; i < FRAME; ++i) if (idx[i] === colour) out.push([i % W, Math.floor(i / W)]);
  return out;
}

// Grain cells: 2x2 blocks at even coordinates holding a grain colour (3 or 7) in any pixel. Row 0 of
// grainflow holds its serial markers, not grains.
export function grainCells(idx, toy = 'tiltsand') {
  const cells = [];
  for (let y = 0; y < H; y += 2) {
    for (let x = 0; x < W; x += 2) {
      const block = [idx[y * W + x], idx[y * W + x + 1], idx[(y + 1) * W + x], idx[(y + 1) * W + x + 1]];
      if ((toy === 'tiltsand' || y >= 2) && block.some(c => c === 3 || c === 7)) cells.push({ x: x / 2, y: y / 2, block });
    }
  }
  return cells;
}

export const mean = (cells, axis) => cells.reduce((s, c) => s + c[axis], 0) / cells.length;

// The force line: its white pixels, the one farthest from the centre, and its direction (0 down the
// screen, growing toward +x).
export function forceLine(idx) {
  const white = pixelsOf(idx, 1);
  let far = [55, 44];
  for (const p of white)
    if (Math.hypot(p[0] - 55, p[1] - 44) > Math.hypot(far[0] - 55, far[1] - 44)) far = p;
  return { white, far, length: Math.hypot(far[0] - 55, far[1] - 44), angle: Math.atan2(far[0] - 55, far[1] - 44) };
}

// Test-mode angle after k frames of right held from 0: each step in double, stored as float.
export function angleAfter(k) {
  let a = 0;
  for (let i = 0; i < k; ++i) a = Math.fround(a + 0.1);
  return a;
}
export const angleGap = (a, b) => Math.abs(Math.atan2(Math.sin(a - b), Math.cos(a - b)));

// Every white pixel lies on the segment from the centre to the far end, within a pixel.
export function assertStraight(line) {
  const [ex, ey] = [line.far[0] - 55, line.far[1] - 44];
  for (const [x, y] of line.white) {
    const [px, py] = [x - 55, y - 44];
    const cross = Math.abs(px * ey - py * ex) / Math.max(1, line.length);
    assert.ok(cross <= 1, `white pixel (${x}, ${y}) is off the line to (${line.far})`);
  }
}

// The force line of test mode at angle 0, straight down from the centre: 15 pixels long in tiltsand
// (g 0.15 x 100), clipped at the bottom row in grainflow (x 1200).
export const DOWN_END = { tiltsand: 58, grainflow: 87 };
export function assertStraightDown(toy, idx) {
  const want = [];
  for (let y = 44; y <= DOWN_END[toy]; ++y) want.push([55, y]);
  assert.deepEqual(pixelsOf(idx, 1), want, 'the force line runs straight down from the centre');
}

// Holds `press` for about `ms` and tells in how many frames the toy saw it held: the frames shown
// between the page's press and release events, counted in the page as the events arrive.
export async function holdFor(page, press, release, ms) {
  await page.evaluate(() => {
    window.holdMarks = [];
    if (window.holdMarking) return;
    window.holdMarking = true;
    for (const type of ['keydown', 'keyup', 'pointerdown', 'pointerup'])
      addEventListener(type, () => window.holdMarks.push(pokitto.frameCount), true);
  });
  await press();
  await page.waitForTimeout(ms);
  await release();
  const marks = await page.evaluate(() => window.holdMarks);
  assert.ok(marks.length >= 2, 'the page saw the press and the release');
  await waitFrames(page, 4);
  return marks.at(-1) - marks[0];
}

// After right was held for `frames` frames from angle 0, the line points at k x 0.1 radian for k within
// a frame of that, with the toy's length.
export function assertTurnedRight(toy, idx, frames) {
  const line = forceLine(idx);
  assertStraight(line);
  const ks = [];
  for (let k = Math.max(1, frames - 1); k <= frames + 1; ++k) ks.push(k);
  const tolerance = toy === 'tiltsand' ? 0.1 : 0.03;
  assert.ok(ks.some(k => angleGap(line.angle, angleAfter(k)) < tolerance),
    `line angle ${line.angle.toFixed(3)} is not 0.1 x k for k in ${ks[0]}..${ks.at(-1)}`);
  if (toy === 'tiltsand') {
    assert.ok(Math.abs(line.length - 15) <= 1.5, `line length ${line.length} is not about 15`);
  } else {
    const [x, y] = line.far;
    assert.ok(x === 0 || x === W - 1 || y === 0 || y === H - 1, `line end (${x}, ${y}) does not reach the edge`);
  }
}

// ---- the motion sensor ----
// Gravity in the device's axes (half a g to its right edge, 0.3 g to its top, 0.8124 g out of its back)
// as devicemotion gives it, the reaction to gravity: the opposite of it.
const G = 9.80665;
export const TILTED_MOTION = { x: -0.5 * G, y: -0.3 * G, z: 0.8124 * G };
// Through each angle the screen can be turned to: the reading it gives, in the console's axes (x right,
// y down the screen, z into it).
export const SCREEN_ANGLES = [
  { angle: 0, type: 'portraitPrimary', want: { x: 500, y: -300, z: 812 } },
  { angle: 90, type: 'landscapePrimary', want: { x: -300, y: -500, z: 812 } },
  { angle: 180, type: 'portraitSecondary', want: { x: -500, y: 300, z: 812 } },
  { angle: 270, type: 'landscapeSecondary', want: { x: 300, y: 500, z: 812 } },
];

// Shows the page as on a phone turned to `angle`.
export async function turnScreen(page, context, angle, type) {
  const cdp = await context.newCDPSession(page);
  const size = angle % 180 ? { width: 800, height: 400 } : { width: 400, height: 800 };
  await cdp.send('Emulation.setDeviceMetricsOverride', { ...size, deviceScaleFactor: 2, mobile: true,
    screenOrientation: { type, angle } });
  assert.equal(await page.evaluate(() => screen.orientation.angle), angle);
}
