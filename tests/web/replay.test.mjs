// The web page replays scripts frame for frame as the desktop player (build/host) does; it needs them
// built:  POKITTO_ROOT=/path/to/repo node --test
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, FRAME, LCD, LCD_H, LCD_W, TOY_NAME, W, here, hostBin, openPage, root } from './support.mjs';

serveSite();

// ---- the same frames as the desktop player ----
const cases = [
  ...fs.readdirSync(path.join(root, 'tests/replays/cases')).filter(f => f.endsWith('.txt'))
    .map(f => ({ file: path.join(root, 'tests/replays/cases', f) })),
  { file: path.join(here, 'replays/tiltsand_serial.txt'), accepted: 94, rejected: 3 },
  { file: path.join(here, 'replays/grainflow_serial.txt'), accepted: 63, rejected: 2 },
  // The console library's sinf/cosf: with the page's own C library's, frame 513 is the first to differ.
  { file: path.join(root, 'tests/console/cases/g_long_sweep_session.txt') },
];

function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193);
  return h >>> 0;
}

function lcdRgba(frame) {
  const out = new Uint8Array(LCD_W * LCD_H * 4);
  for (let y = 0; y < LCD_H; ++y) {
    for (let x = 0; x < LCD_W; ++x) {
      const c = LCD[frame[(y >> 1) * W + (x >> 1)]] || [0, 0, 0];
      out.set([c[0], c[1], c[2], 255], (y * LCD_W + x) * 4);
    }
  }
  return out;
}

for (const c of cases) {
  const name = path.basename(c.file, '.txt');
  test(`replay ${name}: the page draws the desktop player's frames, frame for frame`, async t => {
    const text = fs.readFileSync(c.file, 'utf8');
    const toy = new RegExp(`program=(${TOY_NAME})`).exec(text)[1];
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
