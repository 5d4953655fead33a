// The web page's pacing: the display's refresh drives the toy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, openPage, waitFrames } from './support.mjs';

serveSite();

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
