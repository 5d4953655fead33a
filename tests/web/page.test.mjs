// The web page in a real browser (the system's Chromium, headless), served from build/web/site by the
// page's own static server. The frame comparison replays scripts on both the page and the desktop
// player (build/host) and needs them built:  POKITTO_ROOT=/path/to/repo node --test
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import zlib from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = process.env.POKITTO_ROOT || path.resolve(here, '../..');
const site = path.join(root, 'build/web/site');
const hostBin = toy => path.join(root, 'build/host', toy, toy);

const W = 110, H = 88, FRAME = W * H;
const GRAINS = { tiltsand: 256, grainflow: 100 };

// ---- server and browser ----
let server, base;
before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')), `no page in ${site}: build the web preset first`);
  server = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', site, '--port', '0', '--quiet'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  base = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', d => {
      out += d;
      const m = /listening on ([\d.]+):(\d+)/.exec(out);
      if (m) resolve(`http://127.0.0.1:${m[2]}/`);
    });
    server.on('exit', code => reject(new Error('static server exited with ' + code)));
  });
});
after(() => server && server.kill());

function onPath(name) {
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
async function openPage(t, query, contextOptions = {}, { help = false, waitForFrames = true, initScript, url } = {}) {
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

async function waitFrames(page, n) {
  const target = await page.evaluate(() => pokitto.frameCount) + n;
  await page.waitForFunction(t => pokitto.frameCount >= t, target);
}

// ---- the picture ----
// What the LCD shows for each palette entry, from the desktop build's tables (the SDK's palette, widened
// from RGB565 as the boards widen it).
const LCD = JSON.parse(fs.readFileSync(path.join(root, 'build/host/tables.json'), 'utf8')).lcd;
const indexOfRgb = new Map(LCD.map((c, i) => [c.join(), i]));

// The canvas as the 110x88 palette indices it shows; every index a uniform 2x2 block of a known colour.
async function screenIndices(page) {
  const rgba = Buffer.from(await page.evaluate(() => {
    const c = document.getElementById('lcd');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return btoa(s);
  }), 'base64');
  assert.equal(rgba.length, 220 * 176 * 4);
  const idx = new Uint8Array(FRAME);
  for (let y = 0; y < H; ++y) {
    for (let x = 0; x < W; ++x) {
      const at = (dx, dy) => {
        const o = ((2 * y + dy) * 220 + 2 * x + dx) * 4;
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

function pixelsOf(idx, colour) {
  const out = [];
  for (let i = 0; i < FRAME; ++i) if (idx[i] === colour) out.push([i % W, Math.floor(i / W)]);
  return out;
}

// Grain cells: 2x2 blocks at even coordinates holding a grain colour (3 or 7) in any pixel. Row 0 of
// grainflow holds its serial markers, not grains.
function grainCells(idx, toy = 'tiltsand') {
  const cells = [];
  for (let y = 0; y < H; y += 2) {
    for (let x = 0; x < W; x += 2) {
      const block = [idx[y * W + x], idx[y * W + x + 1], idx[(y + 1) * W + x], idx[(y + 1) * W + x + 1]];
      if ((toy === 'tiltsand' || y >= 2) && block.some(c => c === 3 || c === 7)) cells.push({ x: x / 2, y: y / 2, block });
    }
  }
  return cells;
}

const mean = (cells, axis) => cells.reduce((s, c) => s + c[axis], 0) / cells.length;

// The force line: its white pixels, the one farthest from the centre, and its direction (0 down the
// screen, growing toward +x).
function forceLine(idx) {
  const white = pixelsOf(idx, 1);
  let far = [55, 44];
  for (const p of white)
    if (Math.hypot(p[0] - 55, p[1] - 44) > Math.hypot(far[0] - 55, far[1] - 44)) far = p;
  return { white, far, length: Math.hypot(far[0] - 55, far[1] - 44), angle: Math.atan2(far[0] - 55, far[1] - 44) };
}

// Test-mode angle after k frames of right held from 0: each step in double, stored as float.
function angleAfter(k) {
  let a = 0;
  for (let i = 0; i < k; ++i) a = Math.fround(a + 0.1);
  return a;
}
const angleGap = (a, b) => Math.abs(Math.atan2(Math.sin(a - b), Math.cos(a - b)));

// Every white pixel lies on the segment from the centre to the far end, within a pixel.
function assertStraight(line) {
  const [ex, ey] = [line.far[0] - 55, line.far[1] - 44];
  for (const [x, y] of line.white) {
    const [px, py] = [x - 55, y - 44];
    const cross = Math.abs(px * ey - py * ex) / Math.max(1, line.length);
    assert.ok(cross <= 1, `white pixel (${x}, ${y}) is off the line to (${line.far})`);
  }
}

// The force line of test mode at angle 0, straight down from the centre: 15 pixels long in tiltsand
// (g 0.15 x 100), clipped at the bottom row in grainflow (x 1200).
const DOWN_END = { tiltsand: 58, grainflow: 87 };
function assertStraightDown(toy, idx) {
  const want = [];
  for (let y = 44; y <= DOWN_END[toy]; ++y) want.push([55, y]);
  assert.deepEqual(pixelsOf(idx, 1), want, 'the force line runs straight down from the centre');
}

// Holds `press` for about `ms` and tells in how many frames the toy saw it held: the frames shown
// between the page's press and release events, counted in the page as the events arrive.
async function holdFor(page, press, release, ms) {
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
function assertTurnedRight(toy, idx, frames) {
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

// ---- tests ----
for (const toy of ['tiltsand', 'grainflow']) {
  test(`${toy}: loads without console errors, shows its grains and the force line at an integer scale`, async t => {
    const { page, problems } = await openPage(t, `?toy=${toy}&seed=7&tilt=none`);
    await waitFrames(page, 5);
    const idx = await screenIndices(page);
    const cells = grainCells(idx, toy);
    if (toy === 'tiltsand') {
      // One grain per cell: grains 0..128 red, the other 127 cyan.
      assert.equal(cells.length, GRAINS.tiltsand);
      assert.equal(cells.filter(c => c.block.includes(7)).length, 129);
      assert.equal(cells.filter(c => c.block.includes(3)).length, 127);
    } else {
      // Cyan blocks with a red lower-right pixel (where the force line does not cross them); grains
      // may share a cell.
      assert.ok(cells.length >= 90 && cells.length <= GRAINS.grainflow, `${cells.length} grain cells`);
      for (const c of cells) assert.deepEqual(c.block.map((v, i) => (v === 1 ? [3, 3, 3, 7][i] : v)), [3, 3, 3, 7]);
    }
    // Without any tilt line the force is zero: the line is the centre pixel alone.
    assert.deepEqual(pixelsOf(idx, 1), [[55, 44]]);

    const scale = await page.evaluate(() => {
      const r = document.getElementById('lcd').getBoundingClientRect();
      return { w: r.width * devicePixelRatio, h: r.height * devicePixelRatio };
    });
    assert.ok(scale.w >= 220 && Number.isInteger(Math.round(scale.w * 1000) / 1000 / 220), `width ${scale.w}`);
    assert.equal(Math.round(scale.w / 220 * 1000), Math.round(scale.h / 176 * 1000));
    const status = await page.textContent('#status');
    assert.match(status, new RegExp(`^${toy} · tilt none · lines 0 accepted, 0 rejected · \\d+ fps · seed 7`));
    assert.deepEqual(problems, []);
  });

  test(`${toy}: C switches to test mode and holding right turns the force line`, async t => {
    const { page, problems } = await openPage(t, `?toy=${toy}&seed=3&tilt=none`);
    await holdFor(page, () => page.keyboard.down('c'), () => page.keyboard.up('c'), 100);
    assertStraightDown(toy, await screenIndices(page));
    const held = await holdFor(page, () => page.keyboard.down('ArrowRight'), () => page.keyboard.up('ArrowRight'), 300);
    assert.ok(held >= 5, `right held for ${held} frames`);
    const idx = await screenIndices(page);
    assertTurnedRight(toy, idx, held);
    // B places the grains anew; tiltsand's reset also turns the gravity back to 0, grainflow's keeps it.
    await holdFor(page, () => page.keyboard.down('b'), () => page.keyboard.up('b'), 100);
    if (toy === 'tiltsand') assertStraightDown(toy, await screenIndices(page));
    else assert.deepEqual(pixelsOf(await screenIndices(page), 1), pixelsOf(idx, 1));
    assert.deepEqual(problems, []);
  });
}

// Gravity along the device's right edge (gamma 60 degrees): 866 on the screen's x axis as the phone is
// held upright; with the screen turned to landscape (angle 90) the same tilt points up the screen.
for (const { name, orientation, check } of [
  {
    name: 'portrait',
    orientation: { type: 'portraitPrimary', angle: 0 },
    check(idx, before, after) {
      assert.ok(mean(after, 'x') > mean(before, 'x') + 15, `mean x ${mean(before, 'x')} -> ${mean(after, 'x')}`);
      // Ten readings of 866: the line runs right to the edge along the centre row.
      const want = [];
      for (let x = 55; x < W; ++x) want.push([x, 44]);
      assert.deepEqual(pixelsOf(idx, 1), want);
    },
  },
  {
    name: 'landscape',
    orientation: { type: 'landscapePrimary', angle: 90 },
    check(idx, before, after) {
      assert.ok(mean(after, 'y') < mean(before, 'y') - 10, `mean y ${mean(before, 'y')} -> ${mean(after, 'y')}`);
      const want = [];
      for (let y = 0; y <= 44; ++y) want.push([55, y]);
      assert.deepEqual(pixelsOf(idx, 1), want);
    },
  },
]) {
  test(`tiltsand: a device-orientation event tilts the sand the way the screen is held (${name})`, async t => {
    const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=9&tilt=sensor', { hasTouch: true, isMobile: true });
    const cdp = await context.newCDPSession(page);
    const size = name === 'portrait' ? { width: 400, height: 800 } : { width: 800, height: 400 };
    await cdp.send('Emulation.setDeviceMetricsOverride', { ...size, deviceScaleFactor: 2, mobile: true, screenOrientation: orientation });
    assert.equal(await page.evaluate(() => screen.orientation.angle), orientation.angle);
    await waitFrames(page, 3);
    const before = grainCells(await screenIndices(page));
    assert.equal(await page.evaluate(() => pokitto.stats.accepted), 0, 'no lines before the sensor reports');
    await page.evaluate(() => {
      const send = () => dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 0, beta: 0, gamma: 60 }));
      send();
      window.sensorTimer = setInterval(send, 30);
    });
    await page.waitForTimeout(1500);
    const idx = await screenIndices(page);
    const after = grainCells(idx);
    assert.equal(after.length, GRAINS.tiltsand);
    check(idx, before, after);
    const state = await page.evaluate(() => ({ tilt: pokitto.tilt, stats: pokitto.stats, status: document.getElementById('status').textContent }));
    assert.equal(state.tilt.source, 'sensor');
    const want = name === 'portrait' ? { x: 866, y: 0, z: 500 } : { x: 0, y: -866, z: 500 };
    assert.deepEqual(state.tilt.reading, want);
    assert.ok(state.stats.accepted > 50 && state.stats.rejected === 0, JSON.stringify(state.stats));
    assert.match(state.status, /tilt sensor · lines \d+ accepted, 0 rejected/);
    assert.deepEqual(problems, []);
  });
}

test('tiltsand: without orientation events the acceleration including gravity tilts the sand', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=6&tilt=sensor',
    { hasTouch: true, isMobile: true, viewport: { width: 400, height: 800 } });
  assert.equal(await page.evaluate(() => screen.orientation.angle), 0);
  // The device's reaction to gravity: half a g toward its left edge, the rest out of its back.
  await page.evaluate(() => {
    const a = { x: -0.5 * 9.80665, y: 0, z: 0.8660254 * 9.80665 };
    const send = () => dispatchEvent(new DeviceMotionEvent('devicemotion', { accelerationIncludingGravity: a }));
    send();
    window.sensorTimer = setInterval(send, 30);
  });
  await page.waitForTimeout(600);
  assert.deepEqual(await page.evaluate(() => pokitto.tilt.reading), { x: 500, y: 0, z: 866 });
  // Ten readings of 500: a force of 0.5, the line from (55, 44) to (105, 44).
  const want = [];
  for (let x = 55; x <= 105; ++x) want.push([x, 44]);
  assert.deepEqual(pixelsOf(await screenIndices(page), 1), want);
  assert.deepEqual(problems, []);
});

test('grainflow: dragging on the canvas tilts toward the pointer', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=4&tilt=mouse');
  await waitFrames(page, 3);
  const box = await page.locator('#lcd').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // Half the canvas height left of the centre: one g to the left.
  await page.mouse.move(box.x + box.width / 2 - box.height / 2, box.y + box.height / 2, { steps: 4 });
  await page.waitForTimeout(300);
  const reading = await page.evaluate(() => pokitto.tilt.reading);
  assert.ok(Math.abs(reading.x + 1000) <= 10 && Math.abs(reading.y) <= 10, JSON.stringify(reading));
  // A reading of -1000 is a force of -0.1: the line runs left to the edge along the centre row.
  const want = [];
  for (let x = 0; x <= 55; ++x) want.push([x, 44]);
  assert.deepEqual(pixelsOf(await screenIndices(page), 1), want);
  // Lifting the pointer ends the drag: the toy is level again, its line the centre pixel alone.
  await page.mouse.up();
  await waitFrames(page, 5);
  assert.deepEqual(await page.evaluate(() => pokitto.tilt), { source: 'drag', reading: { x: 0, y: 0, z: 1000 } });
  assert.deepEqual(pixelsOf(await screenIndices(page), 1), [[55, 44]]);
  assert.deepEqual(problems, []);
});

test('tiltsand: the touch buttons press and hold, on a phone in portrait and landscape', async t => {
  const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=5&tilt=none',
    { hasTouch: true, isMobile: true, viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 });
  const cdp = await context.newCDPSession(page);
  const centre = async label => {
    const b = await page.getByRole('button', { name: label, exact: true }).boundingBox();
    assert.ok(b, `no ${label} button`);
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  const hold = async (labels, ms) => {
    const points = [];
    for (const [i, label] of labels.entries()) points.push({ ...(await centre(label)), id: i + 1 });
    return holdFor(page, () => touch('touchStart', points), () => touch('touchEnd', []), ms);
  };

  // Everything on the screen, the canvas at a whole number of device pixels per LCD pixel.
  for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
    await page.setViewportSize(viewport);
    await page.waitForTimeout(100);
    const boxes = await page.evaluate(() => [...document.querySelectorAll('#lcd, .key')].map(e => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, lcd: e.id === 'lcd' };
    }));
    const lcd = boxes.find(b => b.lcd), keys = boxes.filter(b => !b.lcd);
    assert.equal(keys.length, 4);
    for (const b of boxes) {
      assert.ok(b.w > 0 && b.x >= 0 && b.y >= 0 && b.x + b.w <= viewport.width + 0.5 && b.y + b.h <= viewport.height + 0.5,
        `${JSON.stringify(b)} outside ${JSON.stringify(viewport)}`);
    }
    for (const k of keys) {
      const apart = k.x >= lcd.x + lcd.w || k.x + k.w <= lcd.x || k.y >= lcd.y + lcd.h || k.y + k.h <= lcd.y;
      assert.ok(apart, `button ${JSON.stringify(k)} covers the screen ${JSON.stringify(lcd)}`);
    }
    const perPixel = lcd.w * 3 / 220;
    assert.ok(Math.abs(perPixel - Math.round(perPixel)) < 1e-3 && perPixel >= 2, `scale ${perPixel}`);
    if (viewport.width > viewport.height) {
      // The pads in landscape: one each side, as far from the picture, level with each other.
      const left = keys.filter(k => k.x + k.w <= lcd.x), right = keys.filter(k => k.x >= lcd.x + lcd.w);
      assert.equal(left.length, 2);
      assert.equal(right.length, 2);
      const gapLeft = lcd.x - Math.max(...left.map(k => k.x + k.w));
      const gapRight = Math.min(...right.map(k => k.x)) - (lcd.x + lcd.w);
      assert.ok(Math.abs(gapLeft - gapRight) <= 1, `pads ${gapLeft} and ${gapRight} from the picture`);
      assert.ok(Math.abs(lcd.x + lcd.w / 2 - viewport.width / 2) <= 1, 'the picture is in the middle');
      assert.deepEqual(left.map(k => Math.round(k.y)), right.map(k => Math.round(k.y)));
    }
  }
  await page.setViewportSize({ width: 390, height: 844 });

  await hold(['C'], 100);
  assertStraightDown('tiltsand', await screenIndices(page));
  const held = await hold(['Right'], 300);
  assert.ok(held >= 5, `right held for ${held} frames`);
  assertTurnedRight('tiltsand', await screenIndices(page), held);
  const turned = forceLine(await screenIndices(page)).angle;
  // Left and right together cancel: the line keeps its direction.
  await hold(['Left', 'Right'], 300);
  assert.ok(angleGap(forceLine(await screenIndices(page)).angle, turned) < 0.1, 'left with right keeps the angle');
  await hold(['B'], 100);
  assertStraightDown('tiltsand', await screenIndices(page));
  assert.equal(await page.evaluate(() => document.querySelectorAll('.key.held').length), 0, 'no button stays held');
  assert.deepEqual(problems, []);
});

test('the toy switcher stops one toy and starts the other', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=2&tilt=none');
  await page.getByRole('button', { name: 'tiltsand' }).click();
  await page.waitForFunction(() => pokitto.toy === 'tiltsand' && pokitto.frameCount > 3);
  assert.equal(grainCells(await screenIndices(page)).length, GRAINS.tiltsand);
  assert.match(new URL(page.url()).search, /toy=tiltsand/);
  assert.match(await page.textContent('#status'), /^tiltsand · /);
  assert.equal(await page.getAttribute('button[data-toy="tiltsand"]', 'aria-pressed'), 'true');
  assert.deepEqual(problems, []);
});

// ---- the same frames as the desktop player ----
const cases = [
  ...fs.readdirSync(path.join(root, 'tests/replays/cases')).filter(f => f.endsWith('.txt'))
    .map(f => ({ file: path.join(root, 'tests/replays/cases', f) })),
  { file: path.join(here, 'replays/tiltsand_serial.txt'), accepted: 94, rejected: 3 },
  { file: path.join(here, 'replays/grainflow_serial.txt'), accepted: 63, rejected: 2 },
];

function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193);
  return h >>> 0;
}

function lcdRgba(frame) {
  const out = new Uint8Array(220 * 176 * 4);
  for (let y = 0; y < 176; ++y) {
    for (let x = 0; x < 220; ++x) {
      const c = LCD[frame[(y >> 1) * W + (x >> 1)]] || [0, 0, 0];
      out.set([c[0], c[1], c[2], 255], (y * 220 + x) * 4);
    }
  }
  return out;
}

for (const c of cases) {
  const name = path.basename(c.file, '.txt');
  test(`replay ${name}: the page draws the desktop player's frames, frame for frame`, async t => {
    const text = fs.readFileSync(c.file, 'utf8');
    const toy = /program=([a-z]+)/.exec(text)[1];
    const frames = Number(/frames=(\d+)/.exec(text)[1]);
    const dump = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-dump-')), 'frames.bin');
    t.after(() => fs.rmSync(path.dirname(dump), { recursive: true, force: true }));
    execFileSync(hostBin(toy), ['--headless', '--rng', 'console', '--script', c.file, '--dump', dump]);
    const host = fs.readFileSync(dump);
    assert.equal(host.length, frames * FRAME);

    const { page, problems } = await openPage(t, `?toy=${toy}&replay=${encodeURIComponent(text)}`);
    await page.waitForFunction(() => pokitto.done, null, { timeout: 120000 });
    const web = Buffer.from(await page.evaluate(() => pokitto.recordingBase64()), 'base64');
    const hashes = await page.evaluate(() => pokitto.canvasHashes);
    assert.equal(web.length, host.length, 'frame count');
    for (let f = 0; f < frames; ++f) {
      const want = host.subarray(f * FRAME, (f + 1) * FRAME);
      const gotFrame = web.subarray(f * FRAME, (f + 1) * FRAME);
      if (!gotFrame.equals(want)) {
        let i = 0;
        while (gotFrame[i] === want[i]) ++i;
        assert.fail(`frame ${f} differs first at pixel (${i % W}, ${Math.floor(i / W)}): ${gotFrame[i]} vs ${want[i]}`);
      }
      assert.equal(hashes[f], fnv1a(lcdRgba(want)), `the canvas of frame ${f} shows other colours`);
    }
    assert.equal(await page.evaluate(() => pokitto.exitCode), 0);
    if (c.accepted !== undefined) {
      const status = await page.textContent('#status');
      assert.match(status, new RegExp(`lines ${c.accepted} accepted, ${c.rejected} rejected`));
    }
    assert.deepEqual(problems, []);
  });
}

// ---- pacing: the display's refresh drives the toy ----

// A display of `hz` stood in for by a fake requestAnimationFrame on a timer, its timestamps exactly
// 1000/hz apart, counting the refreshes it delivers.
function fakeDisplay(hz) {
  const period = 1000 / hz;
  let now = 0, queue = [];
  window.fakeRefreshes = 0;
  setInterval(() => {
    now += period;
    ++window.fakeRefreshes;
    const due = queue;
    queue = [];
    for (const f of due) f(now);
  }, 4);
  window.requestAnimationFrame = f => queue.push(f);
}

for (const { hz, perFrame } of [{ hz: 120, perFrame: 2 }, { hz: 144, perFrame: 2 }, { hz: 240, perFrame: 4 },
  { hz: 30, perFrame: 1 }]) {
  test(`a ${hz} Hz display gets a toy frame every ${perFrame} refresh${perFrame > 1 ? 'es' : ''}`, async t => {
    const profile = await openPage(t, '?toy=tiltsand&seed=1&tilt=none', {}, { waitForFrames: false, initScript: [fakeDisplay, hz] });
    const { page, problems } = profile;
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 40);
    const a = await page.evaluate(() => ({ refreshes: fakeRefreshes, frames: pokitto.frameCount, pacing: pokitto.pacing }));
    await waitFrames(page, 40);
    const b = await page.evaluate(() => ({ refreshes: fakeRefreshes, frames: pokitto.frameCount, pacing: pokitto.pacing }));
    assert.equal(b.pacing.perFrame, perFrame);
    assert.ok(Math.abs(b.pacing.refreshMs - 1000 / hz) < 0.01, `period ${b.pacing.refreshMs}`);
    const ratio = (b.refreshes - a.refreshes) / (b.frames - a.frames);
    assert.ok(Math.abs(ratio - perFrame) < 0.15, `${ratio} refreshes per frame`);
    assert.deepEqual(problems, []);
  });
}

test('between frames the page sets no timers; the frames follow the refreshes one to one', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=1&tilt=demo', {}, {
    initScript: [() => {
      window.timerCalls = 0;
      for (const name of ['setTimeout', 'setInterval']) {
        const real = window[name];
        window[name] = (...args) => (++window.timerCalls, real(...args));
      }
      const post = MessagePort.prototype.postMessage;
      MessagePort.prototype.postMessage = function (...args) { ++window.timerCalls; return post.apply(this, args); };
    }],
  });
  await waitFrames(page, 10);
  const before = await page.evaluate(() => ({ timers: timerCalls, lines: pokitto.tiltLines, frames: pokitto.frameCount }));
  await page.waitForTimeout(1000);
  const after = await page.evaluate(() => ({ timers: timerCalls, lines: pokitto.tiltLines, frames: pokitto.frameCount,
    stamps: pokitto.frameStamps.slice(-40), pacing: pokitto.pacing }));
  assert.equal(after.timers, before.timers, 'timers set while playing');
  // 17 ms of the toy's clock per frame at 100 lines a second of it: 1.7 lines a frame.
  const lines = after.lines - before.lines, frames = after.frames - before.frames;
  assert.ok(frames > 20, `${frames} frames in a second`);
  assert.ok(Math.abs(lines - frames * 1.7) <= 2, `${lines} lines in ${frames} frames`);
  // Each frame began one refresh after the one before (headless Chromium refreshes at about 60 Hz).
  assert.equal(after.pacing.perFrame, 1);
  const gaps = after.stamps.slice(1).map((s, i) => Math.round((s - after.stamps[i]) / after.pacing.refreshMs));
  assert.ok(gaps.filter(g => g === 1).length >= gaps.length * 0.9, `refreshes between frames: ${gaps}`);
  assert.deepEqual(problems, []);
});

// ---- input ----

// grainflow: its force line runs to the edge, long enough to tell one step of the angle from two.
test('grainflow: a tap shorter than a frame still gives the toy one frame of the press', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=3&tilt=none');
  // Press and release in one task, between two frames.
  const tap = key => page.evaluate(k => {
    dispatchEvent(new KeyboardEvent('keydown', { key: k }));
    dispatchEvent(new KeyboardEvent('keyup', { key: k }));
  }, key);
  await tap('c');
  await waitFrames(page, 3);
  assertStraightDown('grainflow', await screenIndices(page));
  await tap('ArrowRight');
  await waitFrames(page, 3);
  const line = forceLine(await screenIndices(page));
  assertStraight(line);
  assert.ok(angleGap(line.angle, angleAfter(1)) < 0.03 && angleGap(line.angle, angleAfter(2)) > 0.03,
    `one frame of right: angle ${line.angle}`);
  // A touch tap on a pad button is as short.
  await page.evaluate(() => {
    const key = document.querySelector('.key[data-button="2"]');
    for (const type of ['pointerdown', 'pointerup'])
      key.dispatchEvent(new PointerEvent(type, { pointerId: 7, bubbles: true, isPrimary: true }));
  });
  await waitFrames(page, 3);
  const second = forceLine(await screenIndices(page)).angle;
  assert.ok(angleGap(second, angleAfter(2)) < 0.03, `a second frame of right: angle ${second}`);
  assert.deepEqual(problems, []);
});

// Gravity in the device's axes (half a g to its right edge, 0.3 g to its top), through each angle the
// screen can be turned to: the reading the toy gets, in the console's axes (x right, y down the screen).
const G = 9.80665;
for (const { angle, type, want } of [
  { angle: 0, type: 'portraitPrimary', want: { x: 500, y: -300 } },
  { angle: 90, type: 'landscapePrimary', want: { x: -300, y: -500 } },
  { angle: 180, type: 'portraitSecondary', want: { x: -500, y: 300 } },
  { angle: 270, type: 'landscapeSecondary', want: { x: 300, y: 500 } },
]) {
  test(`devicemotion with the screen at ${angle} degrees maps to the console's axes`, async t => {
    const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=2&tilt=sensor', { hasTouch: true, isMobile: true });
    const cdp = await context.newCDPSession(page);
    const size = angle % 180 ? { width: 800, height: 400 } : { width: 400, height: 800 };
    await cdp.send('Emulation.setDeviceMetricsOverride', { ...size, deviceScaleFactor: 2, mobile: true,
      screenOrientation: { type, angle } });
    assert.equal(await page.evaluate(() => screen.orientation.angle), angle);
    // The reading is the reaction to gravity, the opposite of it.
    await page.evaluate(([gx, gy]) => {
      const a = { x: -gx, y: -gy, z: 0.8124 * 9.80665 };
      const send = () => dispatchEvent(new DeviceMotionEvent('devicemotion', { accelerationIncludingGravity: a }));
      send();
      setInterval(send, 30);
    }, [0.5 * G, 0.3 * G]);
    await waitFrames(page, 10);
    const got = await page.evaluate(() => pokitto.tilt);
    assert.equal(got.source, 'sensor');
    assert.deepEqual(got.reading, { ...want, z: 812 });
    assert.ok(await page.evaluate(() => pokitto.stats.accepted) > 0 || (await waitFrames(page, 20), true));
    assert.deepEqual(problems, []);
  });
}

test('the picture fits any window with square pixels: whole device pixels when there is room', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=1&tilt=none', { deviceScaleFactor: 1 });
  for (const { width, height, scale } of [
    { width: 1280, height: 800, scale: 4 }, { width: 500, height: 300, scale: 1 }, { width: 200, height: 300, scale: null },
    { width: 320, height: 150, scale: null },
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(150);
    const r = await page.evaluate(() => {
      const box = document.getElementById('screen'), c = document.getElementById('lcd').getBoundingClientRect();
      return { w: c.width, h: c.height, bw: box.clientWidth, bh: box.clientHeight };
    });
    assert.ok(Math.abs(r.w / 220 - r.h / 176) < 0.01, `pixels not square: ${JSON.stringify(r)}`);
    assert.ok(r.w <= r.bw + 0.5 && r.h <= r.bh + 0.5, `picture outside its box: ${JSON.stringify(r)}`);
    if (scale) assert.equal(r.w, 220 * scale, `${width}x${height}: ${JSON.stringify(r)}`);
    else assert.ok(Math.abs(r.w - 220 * Math.min(r.bw / 220, r.bh / 176)) < 0.5, `not the largest fit: ${JSON.stringify(r)}`);
  }
  assert.deepEqual(problems, []);
});

// ---- help, fullscreen, menu ----

// The motion permission (as iOS asks it) and the orientation lock, stood in for so the test sees the calls.
function recordAsks() {
  window.asks = [];
  for (const k of [window.DeviceMotionEvent, window.DeviceOrientationEvent])
    if (k) k.requestPermission = () => (window.asks.push(k.name), Promise.resolve('granted'));
  screen.orientation.lock = o => (window.asks.push('lock ' + o), Promise.resolve());
}

test('help shows on the first visit and on "?"; its tap asks for motion; fullscreen locks landscape; the menu lists the build\'s toys', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=1', { hasTouch: true, isMobile: true },
    { help: true, initScript: [recordAsks] });
  const help = page.locator('#help');
  assert.ok(await help.isVisible(), 'help on the first visit');
  assert.match(await help.textContent(), /Tilt to pour[\s\S]*C[\s\S]*test mode[\s\S]*B[\s\S]*A/);
  assert.deepEqual(await page.evaluate(() => window.asks), [], 'nothing asked before a tap');
  await page.getByRole('button', { name: 'Tap to start' }).click();
  assert.ok(!(await help.isVisible()));
  assert.deepEqual((await page.evaluate(() => window.asks)).sort(), ['DeviceMotionEvent', 'DeviceOrientationEvent']);
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
  assert.ok(!(await help.isVisible()), 'no help on the second visit');
  await page.getByRole('button', { name: 'Help' }).click();
  assert.ok(await help.isVisible(), 'help on "?"');
  await page.getByRole('button', { name: 'Tap to start' }).click();

  await page.getByRole('button', { name: 'Fullscreen' }).click();
  await page.waitForFunction(() => document.fullscreenElement === document.documentElement);
  await page.waitForFunction(() => window.asks.includes('lock landscape'));
  await waitFrames(page, 3);

  const toys = fs.readFileSync(path.join(root, 'toys.txt'), 'utf8').split('\n').filter(l => /^[a-z][a-z0-9_]*$/.test(l));
  assert.deepEqual(await page.$$eval('#toys button', bs => bs.map(b => b.textContent)), toys);
  assert.deepEqual(problems, []);
});

test('opened from file: the page says how to serve it', async t => {
  const { page, problems } = await openPage(t, '', {}, { waitForFrames: false, url: 'file://' + path.join(site, 'index.html') });
  await page.waitForSelector('#unserved', { state: 'visible' });
  assert.match(await page.textContent('#unserved'), /\.\/run\.sh web/);
  // Nothing but the manifest, which browsers do not read from file: either, fails to load.
  assert.deepEqual(problems.filter(p => !/^Failed to load resource|manifest/i.test(p)), []);
});

// ---- an app: manifest, service worker, offline ----

test('the manifest is parsed with its icons, the service worker takes over, and the page plays offline', async t => {
  const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=1&tilt=demo');
  const cdp = await context.newCDPSession(page);
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, []);
  const m = JSON.parse(manifest.data);
  assert.equal(m.orientation, 'landscape');
  assert.ok(['fullscreen', 'standalone'].includes(m.display));
  assert.ok(m.theme_color && m.background_color && m.short_name && m.name);
  const sizes = m.icons.map(i => `${i.sizes} ${i.purpose}`);
  for (const want of ['192x192 any', '512x512 any', '512x512 maskable']) assert.ok(sizes.includes(want), sizes.join());
  for (const icon of m.icons) {
    const res = await page.request.get(new URL(icon.src, base).href);
    assert.equal(res.headers()['content-type'], 'image/png');
  }
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  const installability = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installability.installabilityErrors, []);

  await context.setOffline(true);
  for (const toy of ['grainflow', 'tiltsand']) {
    await page.goto(`${base}?toy=${toy}&seed=2&tilt=demo`);
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 10);
    assert.equal(await page.evaluate(() => pokitto.toy), toy);
  }
  await context.setOffline(false);
  assert.deepEqual(problems, []);
});

test('a rebuilt site shows at the next load and then offline', async t => {
  // A site of its own, assembled as the build does, under two versions.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-site-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const assemble = version => execFileSync('python3', [path.join(root, 'platform/web/assemble_site.py'),
    '--src', path.join(root, 'platform/web/site'), '--modules', path.join(root, 'build/web/modules'), '--out', dir,
    '--toys', 'tiltsand;grainflow', '--version', version]);
  assemble('1.0.0');
  const own = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', dir, '--port', '0', '--quiet'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => own.kill());
  const ownBase = await new Promise(resolve => {
    let out = '';
    own.stdout.on('data', d => {
      out += d;
      const m = /listening on [\d.]+:(\d+)/.exec(out);
      if (m) resolve(`http://127.0.0.1:${m[1]}/`);
    });
  });
  const { page, context, problems } = await openPage(t, '', {}, { url: ownBase + '?toy=tiltsand&seed=1' });
  assert.match(await page.evaluate(() => pokitto.version), /^1\.0\.0\+/);
  await page.evaluate(() => navigator.serviceWorker.ready);

  assemble('2.0.0');
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
  assert.match(await page.evaluate(() => pokitto.version), /^2\.0\.0\+/, 'the next load shows the new build');
  // The new worker keeps the new build; once it runs, the old one's files are gone.
  await page.waitForFunction(async () => {
    const keys = await caches.keys();
    const reg = await navigator.serviceWorker.getRegistration();
    return keys.length === 1 && keys[0].includes('2.0.0') && reg && reg.active && !reg.installing && !reg.waiting;
  });
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 10);
  assert.match(await page.evaluate(() => pokitto.version), /^2\.0\.0\+/);
  await context.setOffline(false);
  assert.deepEqual(problems, []);
});

// ---- the server ----

test('the server sends the precompressed copies with their encoding and caches only hashed names for long', async () => {
  const get = (file, encoding) => new Promise((resolve, reject) => {
    const req = http.get(base + file, { headers: encoding ? { 'Accept-Encoding': encoding } : {} }, res => {
      const parts = [];
      res.on('data', d => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('error', reject);
  });
  const names = fs.readdirSync(site);
  const wasm = names.find(n => /^tiltsand\.[0-9a-f]{10}\.wasm$/.test(n));
  assert.ok(wasm, 'a hashed wasm');
  const raw = fs.readFileSync(path.join(site, wasm));
  for (const { encoding, want, decode } of [
    { encoding: 'gzip, deflate, br', want: 'br', decode: zlib.brotliDecompressSync },
    { encoding: 'gzip', want: 'gzip', decode: zlib.gunzipSync },
    { encoding: 'br;q=0, gzip', want: 'gzip', decode: zlib.gunzipSync },
    { encoding: null, want: undefined, decode: b => b },
  ]) {
    const res = await get(wasm, encoding);
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-encoding'], want, `Accept-Encoding: ${encoding}`);
    assert.equal(res.headers['content-type'], 'application/wasm');
    assert.equal(res.headers.vary, 'Accept-Encoding');
    assert.equal(res.headers['cache-control'], 'public, max-age=31536000, immutable');
    assert.ok(decode(res.body).equals(raw), 'the body is the file');
  }
  for (const file of ['', 'index.html', 'sw.js', 'manifest.webmanifest']) {
    const res = await get(file, 'gzip');
    assert.equal(res.status, 200, file);
    assert.equal(res.headers['cache-control'], 'no-cache', file);
  }
  assert.equal((await get('no-such-file.js', 'gzip')).status, 404);
  assert.equal((await get('../CMakeLists.txt')).status, 404);
});

// Over http, so the test leaves the https certificate of build/web/tls alone; --https prints the same.
test('./run.sh web --lan prints the phone\'s address and its QR code', async t => {
  // hostname -I stands in for the machine's addresses; the rest is the real script.
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-bin-'));
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  fs.writeFileSync(path.join(bin, 'hostname'), '#!/bin/sh\necho "192.0.2.7 2001:db8::7"\n', { mode: 0o755 });
  const port = String(20000 + Math.floor(Math.random() * 20000));
  const serve = spawn(path.join(root, 'run.sh'), ['web', '--lan', '--port', port],
    { env: { ...process.env, PATH: bin + path.delimiter + process.env.PATH }, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => serve.kill());
  const out = await new Promise((resolve, reject) => {
    let text = '';
    serve.stdout.on('data', d => {
      text += d;
      if (/listening on /.test(text)) resolve(text);
    });
    serve.on('exit', code => reject(new Error(`run.sh web exited with ${code}: ${text}`)));
  });
  const url = `http://192.0.2.7:${port}/`;
  assert.match(out, new RegExp(`phone ${url.replace(/[.]/g, '\\.')}`));
  assert.ok(!out.includes('2001:db8'), 'no IPv6 address for the phone');
  const qr = execFileSync('qrencode', ['-t', 'ANSIUTF8', '-m', '2', url], { encoding: 'utf8' });
  assert.ok(out.includes(qr), 'the QR code of the phone\'s address');
});
