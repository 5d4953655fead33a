// The page's CPU against its floor, side by side: a bare page that only puts a 220x176 picture on a
// canvas (shown at 3x) each refresh, and each toy playing live with the demo tilt, each in a headless
// Chromium of its own, all three measured over the same seconds so that they share what else the
// machine is doing. CPU: the renderer's main-thread task time (DevTools protocol Performance.getMetrics,
// TaskDuration) as a share of wall time. Several rounds; the median of each, and of each toy's ratio to
// the floor of its round.
//
//   node bench/web/cpu.mjs [--seconds 8] [--rounds 5] [--site DIR]
//       after `cmake --build build/web`; uses tests/web's playwright-core (cd tests/web && npm ci).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from './server.mjs';
import { option, playwright, root } from './needs.mjs';

const { chromium } = playwright();
const seconds = Number(option('--seconds', 8));
const rounds = Number(option('--rounds', 5));
const site = path.resolve(option('--site', path.join(root, 'build/web/site')));
const TOYS = ['tiltsand', 'grainflow'];

const FLOOR = `<canvas id="c" width="220" height="176" style="width:660px;height:528px;image-rendering:pixelated"></canvas>
<script>
  const x = document.getElementById('c').getContext('2d', { alpha: false, desynchronized: true });
  const d = new ImageData(220, 176);
  function f(t) { d.data[(t | 0) % 1000] ^= 255; x.putImageData(d, 0, 0); requestAnimationFrame(f); }
  requestAnimationFrame(f);
</script>`;

async function open(what, base) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-cpu-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args });
  const page = context.pages()[0] || await context.newPage();
  if (what === 'floor') {
    await page.setContent(FLOOR);
  } else {
    await context.addInitScript(() => localStorage.setItem('pokitto.helpSeen', '1'));
    await page.goto(`${base}?toy=${what}&seed=1&tilt=demo`);
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 60);
  }
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(m => [m.name, m.value]));
  return {
    what,
    async cpu(ms) {
      const m0 = await metric();
      await new Promise(resolve => setTimeout(resolve, ms));
      const m1 = await metric();
      return (m1.TaskDuration - m0.TaskDuration) / (m1.Timestamp - m0.Timestamp);
    },
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

const median = xs => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const { server, base } = startServer(site);
try {
  const url = await base;
  const pages = [];
  for (const what of ['floor', ...TOYS]) pages.push(await open(what, url));
  await new Promise(resolve => setTimeout(resolve, 2000));
  console.log(`Headless Chromium, ${rounds} rounds of ${seconds} s, the three pages at once, ${os.cpus()[0].model}, load ${os.loadavg()[0].toFixed(1)}`);
  console.log('round  floor (canvas)  ' + TOYS.map(t => `${t.padEnd(9)} (x floor)`).join('  '));
  const rows = [];
  for (let r = 1; r <= rounds; ++r) {
    const cpu = await Promise.all(pages.map(p => p.cpu(seconds * 1000)));
    rows.push(cpu);
    console.log(`${String(r).padStart(5)}  ${(cpu[0] * 100).toFixed(2).padStart(9)} %    ` +
      TOYS.map((t, i) => `${(cpu[i + 1] * 100).toFixed(2).padStart(6)} % (${(cpu[i + 1] / cpu[0]).toFixed(2)}x)`).join('  '));
  }
  console.log(`median ${(median(rows.map(c => c[0])) * 100).toFixed(2).padStart(9)} %    ` +
    TOYS.map((t, i) => `${(median(rows.map(c => c[i + 1])) * 100).toFixed(2).padStart(6)} % (${median(rows.map(c => c[i + 1] / c[0])).toFixed(2)}x)`).join('  '));
  for (const p of pages) await p.close();
} finally {
  server.kill();
}
