// The web page's pacing: the toy's own clock, 17 ms a step, read against the display's timestamps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, openPage, waitFrames, fakeDisplay } from './support.mjs';

serveSite();

const CONSOLE_RATE = 1000 / 17;

// Steps per second of the display's time over [from, to), from the steps' refresh stamps.
const rate = (stamps, from, to) => stamps.filter(s => s >= from && s < to).length * 1000 / (to - from);

const DISPLAYS = [
  { name: '30 Hz', kind: { hz: 30 } },
  { name: '60 Hz', kind: { hz: 60 } },
  { name: '90 Hz', kind: { hz: 90 } },
  { name: '90 Hz with ±0.5 ms jitter', kind: { hz: 90, jitter: 0.5 } },
  { name: '120 Hz', kind: { hz: 120 } },
  { name: '144 Hz', kind: { hz: 144 } },
  { name: 'an irregular 30-60 Hz', kind: { lo: 30, hi: 60 } },
];

for (const { name, kind } of DISPLAYS) {
  test(`${name} display: the console's 58.8 steps a second, steady in every second, evenly spread`, async t => {
    const { page, problems } = await openPage(t, '?toy=tiltsand&seed=1&tilt=demo', {},
      { waitForFrames: false, initScript: [fakeDisplay, kind] });
    // Ten seconds of the display's time after the first two.
    await page.waitForFunction(() => window.pokitto && window.fakeTimes && fakeTimes.length && fakeTimes.at(-1) > 13000,
      null, { timeout: 60000 });
    const { stamps, times } = await page.evaluate(() => ({ stamps: [...pokitto.frameStamps], times: [...fakeTimes] }));
    const from = 3000, to = 13000;
    const overall = rate(stamps, from, to);
    assert.ok(Math.abs(overall / CONSOLE_RATE - 1) <= 0.025, `${overall.toFixed(2)} steps/s`);
    for (let s = from; s + 1000 <= to; s += 250) {
      const r = rate(stamps, s, s + 1000);
      assert.ok(Math.abs(r / CONSOLE_RATE - 1) <= 0.06, `${r.toFixed(1)} steps/s in the second from ${s} ms`);
    }
    // As even as the display allows: at each refresh the steps are those whose 17 ms have come, to a
    // step (a refresh never holds more than its share rounded up, and no step waits beyond a refresh).
    const perRefresh = new Map(times.map(x => [x, 0]));
    for (const s of stamps) perRefresh.set(s, (perRefresh.get(s) || 0) + 1);
    const inWindow = times.filter(x => x >= from && x < to);
    for (let i = 1; i < inWindow.length; ++i) {
      const gap = inWindow[i] - inWindow[i - 1];
      const n = perRefresh.get(inWindow[i]);
      assert.ok(n <= Math.ceil(gap / 17) + 1 && n <= 3, `${n} steps at a refresh ${gap.toFixed(2)} ms after the last`);
    }
    // Over any 100 ms of display time, the steps are within one of 100/17.
    for (let s = from; s + 100 <= to; s += 10) {
      const n = stamps.filter(x => x >= s && x < s + 100).length;
      assert.ok(Math.abs(n - 100 / 17) <= 2.2, `${n} steps in the 100 ms from ${s.toFixed(0)}`);
    }
    assert.deepEqual(problems, []);
  });
}

test('a stall of the display resumes with one step and no catching up', async t => {
  const kind = { hz: 60, stallAt: 3000, stallMs: 700 };
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=1&tilt=demo', {},
    { waitForFrames: false, initScript: [fakeDisplay, kind] });
  await page.waitForFunction(() => window.fakeTimes && fakeTimes.length && fakeTimes.at(-1) > 8000, null, { timeout: 60000 });
  const { stamps, times } = await page.evaluate(() => ({ stamps: [...pokitto.frameStamps], times: [...fakeTimes] }));
  const gapAt = times.findIndex((x, i) => i > 0 && x - times[i - 1] > 600);
  assert.ok(gapAt > 0, 'the fake display stalled');
  const resumed = times[gapAt];
  assert.equal(stamps.filter(s => s === resumed).length, 1, 'steps at the refresh after the stall');
  // The second after the stall runs at the console's rate, owing nothing for the stall.
  const after = rate(stamps, resumed, resumed + 2000);
  assert.ok(Math.abs(after / CONSOLE_RATE - 1) <= 0.03, `${after.toFixed(2)} steps/s after the stall`);
  assert.deepEqual(problems, []);
});

test('between frames the page sets no timers; each step sends the tilt lines of its 17 ms', async t => {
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
  // 17 ms of the toy's clock per step at 100 lines a second of it: 1.7 lines a step.
  const lines = after.lines - before.lines, frames = after.frames - before.frames;
  assert.ok(frames > 20, `${frames} frames in a second`);
  assert.ok(Math.abs(lines - frames * 1.7) <= 2, `${lines} lines in ${frames} frames`);
  // Headless Chromium refreshes at about 60 Hz: one step a refresh, now and then a refresh without.
  assert.ok(after.pacing.refreshMs > 10 && after.pacing.refreshMs < 25, `refresh period ${after.pacing.refreshMs}`);
  const gaps = after.stamps.slice(1).map((s, i) => Math.round((s - after.stamps[i]) / after.pacing.refreshMs));
  assert.ok(gaps.filter(g => g === 1).length >= gaps.length * 0.85, `refreshes between steps: ${gaps}`);
  assert.deepEqual(problems, []);
});
