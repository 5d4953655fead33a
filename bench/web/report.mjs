// The web page as a user meets it, measured in the system's headless Chromium: how much of a core it
// takes while a toy plays, how evenly its frames follow the display, and what it sends over the wire.
//
//   node bench/web/report.mjs [--seconds 10]      (after `cmake --build build/web`; uses tests/web's
//                                                  playwright-core: cd tests/web && npm ci)
//
// CPU: the renderer's main-thread task time (Chrome DevTools Protocol Performance.getMetrics,
// TaskDuration) over the measured seconds of live play with the demo tilt, as a share of wall time.
// Pacing: the display refreshes (requestAnimationFrame times) at which toy frames began; each interval
// against the display's median period. Sizes: every file of the site as sent, raw, gzip'd and brotli'd
// (the build's own .gz/.br copies), the wasm separately.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { chromium } = require('playwright-core');
const site = path.join(root, 'build/web/site');
const seconds = Number(process.argv[process.argv.indexOf('--seconds') + 1]) || 10;

function sizes() {
  const all = fs.readdirSync(site).filter(f => !/\.(gz|br)$/.test(f));
  const size = f => (fs.existsSync(f) ? fs.statSync(f).size : null);
  const rows = all.map(f => {
    const p = path.join(site, f);
    return { file: f, raw: size(p), gz: size(p + '.gz') ?? size(p), br: size(p + '.br') ?? size(p) };
  });
  return rows;
}

async function startServer() {
  const server = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', site, '--port', '0', '--quiet'],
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

async function measure(base, toy) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-bench-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, { executablePath: 'chromium', headless: true, args });
  try {
    await context.addInitScript(() => localStorage.setItem('pokitto.helpSeen', '1'));
    const page = context.pages()[0] || await context.newPage();
    await page.goto(`${base}?toy=${toy}&seed=1&tilt=demo`);
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 60);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(m => [m.name, m.value]));
    const m0 = await metric();
    const f0 = await page.evaluate(() => pokitto.frameCount);
    const t0 = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const m1 = await metric();
    const wall = (Date.now() - t0) / 1000;
    const { frames, stamps, pacing } = await page.evaluate(() => ({
      frames: pokitto.frameCount, stamps: pokitto.frameStamps, pacing: pokitto.pacing,
    }));
    const n = frames - f0;
    const gaps = [];
    for (let i = stamps.length - n + 1; i < stamps.length; ++i) gaps.push(stamps[i] - stamps[i - 1]);
    const period = pacing.refreshMs * pacing.perFrame;
    const off = gaps.map(g => Math.abs(g - period));
    return {
      toy,
      cpu: (m1.TaskDuration - m0.TaskDuration) / (m1.Timestamp - m0.Timestamp),
      fps: n / wall,
      refreshMs: pacing.refreshMs,
      perFrame: pacing.perFrame,
      frames: n,
      worstOffMs: Math.max(...off),
      within1ms: off.filter(o => o <= 1).length / off.length,
    };
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const { server, base } = await startServer();
try {
  console.log(`Headless Chromium, ${seconds} s of live play per toy (demo tilt), ${os.cpus()[0].model}`);
  console.log('toy        CPU of a core   fps    display period  refreshes/frame  worst interval off  within 1 ms');
  for (const toy of ['tiltsand', 'grainflow']) {
    const r = await measure(base, toy);
    console.log(`${r.toy.padEnd(10)} ${(r.cpu * 100).toFixed(1).padStart(6)} %      ${r.fps.toFixed(2).padStart(6)}   ` +
      `${r.refreshMs.toFixed(2).padStart(6)} ms       ${String(r.perFrame).padStart(3)}              ` +
      `${r.worstOffMs.toFixed(2).padStart(6)} ms          ${(r.within1ms * 100).toFixed(1)} % of ${r.frames - 1}`);
  }
  const rows = sizes();
  const total = k => rows.reduce((s, r) => s + r[k], 0);
  const kb = b => (b / 1024).toFixed(1).padStart(7) + ' KB';
  console.log('\nSite as sent (one toy is loaded at a time):');
  console.log('file                              raw        gzip      brotli');
  for (const r of rows.sort((a, b) => b.raw - a.raw)) console.log(`${r.file.padEnd(30)} ${kb(r.raw)} ${kb(r.gz)} ${kb(r.br)}`);
  console.log(`${'all'.padEnd(30)} ${kb(total('raw'))} ${kb(total('gz'))} ${kb(total('br'))}`);
} finally {
  server.kill();
}
