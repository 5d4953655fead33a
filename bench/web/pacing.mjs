// The page's pace on stand-in displays: requestAnimationFrame replaced (an init script) by a display of
// a given rate, its timestamps exact, jittered or irregular, fired faster than real time; what counts is
// the display's time. For each: the toy's steps per second over 10 s of it (the console: 58.82), the
// slowest and fastest one-second stretch, and how many refreshes ran 0, 1, 2 or 3 steps.
//
//   node bench/web/pacing.mjs      after `cmake --build build/web`; uses tests/web's playwright-core
//   (installed there when missing) and build/host/tables.json (built when missing).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { playwright, root, site, tables } from './needs.mjs';

const { chromium } = playwright();
site();
tables();  // tests/web/support.mjs reads it as it loads
const { fakeDisplay } = await import(path.join(root, 'tests/web/support.mjs'));

const DISPLAYS = [
  ['30 Hz', { hz: 30 }], ['60 Hz', { hz: 60 }], ['90 Hz', { hz: 90 }], ['90 Hz ±0.5 ms', { hz: 90, jitter: 0.5 }],
  ['120 Hz', { hz: 120 }], ['144 Hz', { hz: 144 }], ['30-60 Hz', { lo: 30, hi: 60 }],
];

const server = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', path.join(root, 'build/web/site'),
  '--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise(resolve => {
  let out = '';
  server.stdout.on('data', d => {
    const m = /listening on [\d.]+:(\d+)/.exec(out += d);
    if (m) resolve(`http://127.0.0.1:${m[1]}/`);
  });
});
const rate = (stamps, from, to) => stamps.filter(s => s >= from && s < to).length * 1000 / (to - from);
try {
  console.log('display      steps/s  vs 58.82  slowest second  fastest second  refreshes with 0/1/2/3 steps');
  for (const [name, kind] of DISPLAYS) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-pace-'));
    const args = ['--disable-gpu', '--no-first-run'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args });
    try {
      await context.addInitScript(() => localStorage.setItem('pokitto.helpSeen', '1'));
      await context.addInitScript(fakeDisplay, kind);
      const page = context.pages()[0] || await context.newPage();
      await page.goto(`${base}?toy=tiltsand&seed=1&tilt=demo`);
      await page.waitForFunction(() => window.fakeTimes && fakeTimes.length && fakeTimes.at(-1) > 13000, null, { timeout: 120000 });
      const { stamps, times } = await page.evaluate(() => ({ stamps: [...pokitto.frameStamps], times: [...fakeTimes] }));
      const from = 3000, to = 13000;
      const overall = rate(stamps, from, to);
      const seconds = [];
      for (let s = from; s + 1000 <= to; s += 100) seconds.push(rate(stamps, s, s + 1000));
      const per = new Map(times.filter(x => x >= from && x < to).map(x => [x, 0]));
      for (const s of stamps) if (per.has(s)) per.set(s, per.get(s) + 1);
      const hist = [0, 0, 0, 0];
      for (const n of per.values()) ++hist[n];
      console.log(`${name.padEnd(12)} ${overall.toFixed(2).padStart(7)}  ${((overall / (1000 / 17) - 1) * 100).toFixed(2).padStart(6)} %  ` +
        `${Math.min(...seconds).toFixed(1).padStart(10)}      ${Math.max(...seconds).toFixed(1).padStart(10)}      ${hist.join(' / ')}`);
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
} finally {
  server.kill();
}
