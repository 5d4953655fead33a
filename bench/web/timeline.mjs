// The page's timeline beside the window's (bench-timeline): an hour of play (212,000 frames, the demo's
// tilt lines, 100 a second, so one or two a frame) in headless Chromium, then steps back and jumps to
// random frames of it. The display is stood in for by refreshes as fast as the page takes them, each a
// 20 Hz display's 50 ms, so the toy runs its three steps a refresh as fast as it can; only the page's
// own clock sees the time.
//
//   node bench/web/timeline.mjs [--frames 212000] [--seeks 300] [--toy NAME] [--record]
//       --record: the hour is recorded as a session too (its text lives in the toy's memory).
//       after `cmake --build build/web`; uses tests/web's playwright-core (cd tests/web && npm ci).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from './server.mjs';
import { option, playwright, root } from './needs.mjs';

const { chromium } = playwright();
const FRAMES = Number(option('--frames', 212000));
const SEEKS = Number(option('--seeks', 300));
const toys = option('--toy', null) ? [option('--toy')] : ['tiltsand', 'grainflow'];
const recording = process.argv.includes('--record');
const site = path.join(root, 'build/web/site');

// Refreshes back to back (a message loop, not a 4 ms timer), 50 ms of display time each.
function fastDisplay() {
  let t = 1000, queue = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    t += 50;
    const due = queue;
    queue = [];
    for (const f of due) f(t);
    if (!window.benchStop) channel.port2.postMessage(0);
  };
  window.requestAnimationFrame = f => queue.push(f);
  channel.port2.postMessage(0);
}

const median = xs => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const MB = n => (n / 1e6).toFixed(1) + ' MB';

const { server, base } = startServer(site);
try {
  const address = await base;
  for (const toy of toys) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-tl-'));
    const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--enable-precise-memory-info'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const context = await chromium.launchPersistentContext(profile, { executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(), headless: true, args });
    try {
      await context.addInitScript(() => localStorage.setItem('pokitto.helpSeen', '1'));
      await context.addInitScript(fastDisplay);
      const page = context.pages()[0] || await context.newPage();
      page.on('crash', () => process.stderr.write(`${toy}: the page crashed\n`));
      page.on('pageerror', e => process.stderr.write(`${toy}: ${e.message}\n`));
      const t0 = Date.now();
      await page.goto(`${address}?toy=${toy}&tilt=demo&seed=1`);
      if (recording) {
        await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
        await page.click('#record');
      }
      let last = 0;
      for (;;) {
        const n = await page.evaluate(() => (window.pokitto ? pokitto.frameCount : 0));
        if (n >= FRAMES) break;
        if (n - last >= 20000) {
          const m = await page.evaluate(() => [pokitto.timeline.memory(), performance.memory.usedJSHeapSize]);
          process.stderr.write(`${toy}: ${n} frames ${JSON.stringify(m)}\n`), last = n;
        }
        await page.waitForTimeout(500);
      }
      await page.keyboard.press('p');
      const played = Date.now() - t0;
      const result = await page.evaluate(seeks => {
        const tl = pokitto.timeline, end = tl.position();
        let seed = 7;
        const random = n => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) % n);
        const back = [], jump = [];
        for (let i = 0; i < seeks; ++i) {
          tl.seek(2 + random(end - 2));
          tl.seek(tl.position() - 1);
          back.push(tl.lastSeekMs);
          tl.seek(1 + random(end));
          jump.push(tl.lastSeekMs);
        }
        return { end, back, jump, memory: tl.memory(), heap: performance.memory && performance.memory.usedJSHeapSize };
      }, SEEKS);
      const m = result.memory;
      console.log(`${toy}${recording ? ', recorded' : ''}: ${result.end} frames played in ${(played / 1000).toFixed(0)} s; ` +
        `step back median ${median(result.back).toFixed(2)} ms, max ${Math.max(...result.back).toFixed(2)} ms; ` +
        `jump median ${median(result.jump).toFixed(2)} ms, max ${Math.max(...result.jump).toFixed(2)} ms; ` +
        `${m.checkpoints} checkpoints holding ${MB(m.pageBytes)} (${(m.pageBytes / m.checkpoints / 1000).toFixed(1)} KB each), ` +
        `the inputs' log ${MB(m.logBytes)}; page's JS heap ${MB(result.heap)}`);
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
} finally {
  server.kill();
}
