// The end of a replay and a pause: the picture left is the replay's last frame whatever the refresh
// it fell in (a 30 Hz display runs two steps a refresh, a stall one), and a paused page asks for no
// refreshes until it plays again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, FRAME, hostBin, openPage, screenIndices, fakeDisplay } from './support.mjs';

serveSite();

// Each display with several lengths in a row, so that the last frame falls both first and last in its
// refresh whatever the phase the replay starts in.
const cases = [
  { toy: 'tiltsand', lengths: [100, 101, 102, 103, 104, 105], display: { hz: 30 } },
  { toy: 'grainflow', lengths: [101, 102, 103, 104], display: { hz: 30 } },
  { toy: 'grainflow', lengths: [120, 121], display: { hz: 60, stallAt: 1500, stallMs: 300 } },
  { toy: 'tiltsand', lengths: [97, 98, 99, 100], display: { lo: 20, hi: 60 } },
];
for (const c of cases) {
  test(`${c.toy}, ${c.lengths.join(', ')} frames on ${JSON.stringify(c.display)}: the replay's last frame is the picture left`, async t => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-ends-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const { page, problems } = await openPage(t, `?toy=${c.toy}&tilt=none`, {}, { initScript: [fakeDisplay, c.display] });
    const wrong = [];
    for (const frames of c.lengths) {
      const file = path.join(dir, `s${frames}.txt`), dump = path.join(dir, `d${frames}.bin`);
      execFileSync(hostBin(c.toy), ['--headless', '--tilt', 'demo', '--frames', String(frames), '--seed', '2', '--rng', 'console',
        '--record-session', file, '--dump', dump]);
      const last = fs.readFileSync(dump).subarray((frames - 1) * FRAME);
      await page.setInputFiles('#open-file', file);
      await page.waitForFunction(n => pokitto.done && pokitto.frameHashes.length === n, frames, { timeout: 30000 });
      if (!Buffer.from(await screenIndices(page)).equals(last)) wrong.push(frames);
    }
    assert.deepEqual(wrong, [], 'replays whose last frame is not the picture left');
    assert.deepEqual(problems, []);
  });
}

test('a paused page sleeps: no refresh is asked for until a step or play', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&tilt=demo', {}, {
    initScript: [() => {
      const raf = window.requestAnimationFrame.bind(window);
      window.rafCalls = 0;
      window.requestAnimationFrame = f => (++window.rafCalls, raf(f));
    }],
  });
  await page.waitForFunction(() => pokitto.frameCount > 30);
  await page.keyboard.press('p');
  await page.waitForTimeout(200);
  const asked = await page.evaluate(() => window.rafCalls);
  const frame = await page.evaluate(() => pokitto.frameCount);
  await page.waitForTimeout(600);
  assert.equal(await page.evaluate(() => window.rafCalls), asked, 'no refresh asked for while paused');
  await page.keyboard.press('.');
  await page.waitForFunction(f => pokitto.frameCount === f + 1, frame);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => pokitto.frameCount), frame + 1, 'a step is one frame');
  const afterStep = await page.evaluate(() => window.rafCalls);
  assert.ok(afterStep - asked <= 3, `${afterStep - asked} refreshes asked for by one step`);
  await page.keyboard.press('p');
  await page.waitForFunction(f => pokitto.frameCount > f + 20, frame);
  assert.deepEqual(problems, []);
});
