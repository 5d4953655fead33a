// The README's phone screenshot: the page in headless Chromium as a phone in landscape (844x390 CSS
// pixels, 3 device pixels each, touch), tiltsand with seed 1 and the demo tilt after 300 frames.
//   node bench/web/screenshot.mjs [docs/web-phone.png]     (after `cmake --build build/web`)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir, name);
    if (fs.existsSync(p)) return p;
  }
  throw new Error(`${name} is not on PATH (apt-get install ${name})`);
}

import { playwright, root, site } from './needs.mjs';

const { chromium } = playwright();
site();
const out = path.resolve(process.argv[2] || path.join(root, 'docs/web-phone.png'));

const server = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', path.join(root, 'build/web/site'),
  '--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise(resolve => {
  let text = '';
  server.stdout.on('data', d => {
    text += d;
    const m = /listening on [\d.]+:(\d+)/.exec(text);
    if (m) resolve(`http://127.0.0.1:${m[1]}/`);
  });
});
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-shot-'));
const args = ['--disable-gpu', '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const context = await chromium.launchPersistentContext(profile, {
  executablePath: onPath('chromium'), headless: true, args,
  viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
});
try {
  await context.addInitScript(() => localStorage.setItem('pokitto.helpSeen', '1'));
  const page = context.pages()[0] || await context.newPage();
  await page.goto(`${base}?toy=tiltsand&seed=1&tilt=demo`);
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount >= 300);
  await page.screenshot({ path: out });
  console.log('wrote ' + out);
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
  server.kill();
}
