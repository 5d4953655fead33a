// The web page as a user meets it, measured in the system's headless Chromium: how much of a core it
// takes while a toy plays, how evenly its frames follow the display, and what it sends over the wire.
//
//   node bench/web/report.mjs [--seconds 10] [--before DIR]
//       after `cmake --build build/web`; uses tests/web's playwright-core (cd tests/web && npm ci).
//       --before DIR also measures another build's site (e.g. an older commit's build/web/site) in the
//       same run, for its CPU and fps.
//
// CPU: the renderer's main-thread task time (Chrome DevTools Protocol Performance.getMetrics,
// TaskDuration) over the measured seconds of live play with the demo tilt, as a share of wall time.
// The floor: the same measure of a bare page that only follows the display, and one that also draws a
// canvas, so the page's figure can be read against what any such page costs in this browser.
// Work/frame: the toy's step and picture, from the tick that starts a frame to the next (coarse: the
// browser rounds performance.now()).
// Pacing: the display refreshes (requestAnimationFrame times) at which toy steps began: steps per
// second of the display's time, and the share of steps one refresh after the one before. Sizes: every file of the site as sent, raw, gzip'd and brotli'd
// (the build's own .gz/.br copies), the wasm separately.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir, name);
    if (fs.existsSync(p)) return p;
  }
  throw new Error(`${name} is not on PATH (apt-get install ${name})`);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { chromium } = require('playwright-core');
const site = path.join(root, 'build/web/site');
const option = name => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : null);
const seconds = Number(option('--seconds')) || 10;
const before = option('--before') && path.resolve(option('--before'));

function sizes() {
  const all = fs.readdirSync(site).filter(f => !/\.(gz|br)$/.test(f));
  const size = f => (fs.existsSync(f) ? fs.statSync(f).size : null);
  const rows = all.map(f => {
    const p = path.join(site, f);
    return { file: f, raw: size(p), gz: size(p + '.gz') ?? size(p), br: size(p + '.br') ?? size(p) };
  });
  return rows;
}

async function startServer(dir = site) {
  const server = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', dir, '--port', '0', '--quiet'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', d => {
      out += d;
      const m = /listening on [\d.]+:(\d+)/.exec(out);
      if (m) resolve(`http://127.0.0.1:${m[1]}/`);
    });
    server.on('exit', code => reject(new Error('static server exited with ' + code)));
  });
  return { server, base };
}

// The browser's own cost of a page that only follows the display, and of one that also puts a 220x176
// picture on a canvas shown at 3x each refresh: the floor under any page like this one.
const FLOORS = {
  'rAF only': 'function f() { requestAnimationFrame(f); } f();',
  'rAF + canvas': `const c = document.getElementById('c');
    const x = c.getContext('2d', { alpha: false, desynchronized: true });
    const d = new ImageData(220, 176);
    function f(t) { d.data[(t | 0) % 1000] ^= 255; x.putImageData(d, 0, 0); requestAnimationFrame(f); }
    requestAnimationFrame(f);`,
};

async function cpuOf(context, page, action) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(m => [m.name, m.value]));
  const m0 = await metric();
  await action();
  const m1 = await metric();
  return (m1.TaskDuration - m0.TaskDuration) / (m1.Timestamp - m0.Timestamp);
}

async function floor(js) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: onPath('chromium'), headless: true, args: launchArgs() });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.setContent(`<canvas id="c" width="220" height="176" style="width:660px;height:528px;image-rendering:pixelated"></canvas><script>${js}</script>`);
    await page.waitForTimeout(1000);
    return await cpuOf(context, page, () => page.waitForTimeout(seconds * 1000));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

function launchArgs() {
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

async function measure(base, toy) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: onPath('chromium'), headless: true, args: launchArgs() });
  try {
    await context.addInitScript(() => localStorage.setItem('pokitto.helpSeen', '1'));
    const page = context.pages()[0] || await context.newPage();
    await page.goto(`${base}?toy=${toy}&seed=1&tilt=demo`);
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 60);
    const f0 = await page.evaluate(() => pokitto.frameCount);
    const t0 = Date.now();
    const cpu = await cpuOf(context, page, () => page.waitForTimeout(seconds * 1000));
    const wall = (Date.now() - t0) / 1000;
    const { frames, stamps, pacing } = await page.evaluate(() => ({
      frames: pokitto.frameCount, stamps: pokitto.frameStamps, pacing: pokitto.pacing,
    }));
    const n = frames - f0;
    if (!pacing || pacing.refreshMs === undefined) return { toy, cpu, fps: n / wall };  // an older build
    // Steps per second of the display's own time, and how the steps sat on its refreshes: the share of
    // steps one refresh after the one before (the rest are two: the refreshes without a step).
    const last = stamps.slice(-n);
    const span = (last.at(-1) - last[0]) / 1000;
    const gaps = last.slice(1).map((s, i) => Math.round((s - last[i]) / pacing.refreshMs));
    return {
      toy,
      cpu,
      workMs: pacing.workMs,
      fps: n / wall,
      stepsPerSecond: (last.length - 1) / span,
      refreshMs: pacing.refreshMs,
      frames: n,
      oneRefresh: gaps.filter(g => g === 1).length / gaps.length,
    };
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const { server, base } = await startServer();
try {
  console.log(`Headless Chromium, ${seconds} s of live play per toy (demo tilt), ${os.cpus()[0].model}`);
  const floors = {};
  for (const [name, js] of Object.entries(FLOORS)) {
    floors[name] = await floor(js);
    console.log(`floor, ${name.padEnd(13)} ${(floors[name] * 100).toFixed(1).padStart(5)} % of a core`);
  }
  const bare = floors['rAF + canvas'];
  console.log('toy        CPU of a core  vs canvas floor  steps/s (display time)  display period  one refresh apart  work/refresh');
  for (const toy of ['tiltsand', 'grainflow']) {
    const r = await measure(base, toy);
    console.log(`${r.toy.padEnd(10)} ${(r.cpu * 100).toFixed(1).padStart(6)} %      ${(r.cpu / bare).toFixed(2).padStart(5)}x          ` +
      `${r.stepsPerSecond.toFixed(2).padStart(6)} (console 58.82)   ${r.refreshMs.toFixed(2).padStart(6)} ms       ` +
      `${(r.oneRefresh * 100).toFixed(1).padStart(5)} % of ${r.frames - 1}    ${r.workMs.toFixed(2)} ms`);
  }
  if (before) {
    const old = await startServer(before);
    try {
      for (const toy of ['tiltsand', 'grainflow']) {
        const r = await measure(old.base, toy);
        console.log(`${(toy + ' (--before)').padEnd(10)} ${(r.cpu * 100).toFixed(1).padStart(6)} %      ${r.fps.toFixed(2).padStart(6)}`);
      }
    } finally {
      old.server.kill();
    }
  }
  const rows = sizes();
  const total = k => rows.reduce((s, r) => s + r[k], 0);
  const kb = b => (b / 1000).toFixed(1).padStart(7) + ' KB';
  console.log('\nSite as sent (one toy is loaded at a time):');
  console.log('file                              raw        gzip      brotli');
  for (const r of rows.sort((a, b) => b.raw - a.raw)) console.log(`${r.file.padEnd(30)} ${kb(r.raw)} ${kb(r.gz)} ${kb(r.br)}`);
  console.log(`${'all'.padEnd(30)} ${kb(total('raw'))} ${kb(total('gz'))} ${kb(total('br'))}`);
} finally {
  server.kill();
}
