// What a phone user, a keyboard user and a screen-reader user meet: the motion permission refused or
// failed, the help as a modal dialog, pads pressed by Enter and Space, announcements of the mode only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, openPage, waitFrames } from './support.mjs';

serveSite();

// The motion permission as iOS asks it: each call gives the next answer of `answers` ('granted',
// 'denied', or 'throw' for a request that fails).
function permissionAnswers(answers) {
  window.asks = 0;
  for (const k of [window.DeviceMotionEvent, window.DeviceOrientationEvent]) {
    if (!k) continue;
    k.requestPermission = () => {
      const a = answers[Math.min(window.asks++ >> 1, answers.length - 1)];
      return a === 'throw' ? Promise.reject(new Error('not in a tap')) : Promise.resolve(a);
    };
  }
}

const PHONE = { hasTouch: true, isMobile: true, viewport: { width: 412, height: 823 } };

test('a refused motion permission says so and asks again when told to', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=1&tilt=sensor', PHONE,
    { help: true, initScript: [permissionAnswers, ['denied', 'granted']] });
  await page.getByRole('button', { name: 'Tap to start' }).click();
  const hint = page.locator('#hint');
  await page.waitForFunction(() => /not allowed/.test(document.getElementById('hint').textContent));
  assert.ok(await hint.isVisible());
  assert.match(await page.textContent('#announce'), /not allowed/);
  await page.waitForFunction(() => /tilt sensor \(not allowed\)/.test(document.getElementById('status').textContent));
  await page.getByRole('button', { name: 'Ask again' }).click();
  await page.waitForFunction(() => document.getElementById('hint').hidden);
  assert.equal(await page.evaluate(() => window.asks), 4, 'asked twice, for motion and orientation');
  assert.deepEqual(problems, []);
});

test('a motion permission request that fails says so and offers touch and keys', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=1&tilt=sensor', PHONE,
    { help: true, initScript: [permissionAnswers, ['throw']] });
  await page.getByRole('button', { name: 'Tap to start' }).click();
  await page.waitForFunction(() => /could not be asked for \(not in a tap\)/.test(document.getElementById('hint').textContent));
  await page.getByRole('button', { name: 'Play by touch and keys' }).click();
  assert.ok(await page.evaluate(() => document.getElementById('hint').hidden));
  assert.equal(await page.inputValue('#tilt'), 'mouse');
  await waitFrames(page, 20);
  assert.match(await page.textContent('#status'), /tilt drag/);
  assert.deepEqual(problems, []);
});

test('the help is a modal dialog: focus in, kept, Escape closes it, focus back', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=1', {}, { help: true });
  const focused = () => page.evaluate(() => document.activeElement && (document.activeElement.id || document.activeElement.tagName));
  const inHelp = () => page.evaluate(() => document.getElementById('help').contains(document.activeElement));
  assert.ok(await page.locator('#help').isVisible());
  assert.equal(await focused(), 'start', 'the first visit\'s help has the focus');
  for (let i = 0; i < 4; ++i) {
    await page.keyboard.press('Tab');
    assert.ok(await inHelp(), `Tab ${i + 1} left the dialog for ${await focused()}`);
  }
  await page.keyboard.press('Escape');
  assert.ok(!(await page.locator('#help').isVisible()), 'Escape closes it');
  // From the keyboard: the help button opens it, Escape closes it, the focus is back on the button.
  await page.focus('#help-button');
  await page.keyboard.press('Enter');
  assert.ok(await page.locator('#help').isVisible());
  assert.ok(await inHelp());
  await page.keyboard.press('Shift+Tab');
  assert.ok(await inHelp(), 'Shift+Tab stays in the dialog');
  await page.keyboard.press('Escape');
  assert.equal(await focused(), 'help-button');
  assert.ok(await page.evaluate(() => localStorage.getItem('pokitto.helpSeen') === '1'));
  assert.deepEqual(problems, []);
});

test('pads named for what they do, pressed and held by Enter and Space', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&tilt=none&buttons=1');
  const names = await page.$$eval('.key', keys => keys.map(k => k.getAttribute('aria-label')));
  assert.deepEqual(names, ['Left: turn the test-mode force', 'Right: turn the test-mode force',
    'B: scatter the grains', 'C: test mode on or off']);
  // What the toy saw, as a session records it.
  await page.getByRole('button', { name: 'Record' }).click();
  await page.waitForFunction(() => pokitto.frameCount > 3 && document.getElementById('record').textContent === 'Stop');
  await page.focus('[data-button="6"]');
  await page.keyboard.press('Enter');
  await waitFrames(page, 3);
  await page.focus('[data-button="2"]');
  await page.keyboard.down(' ');
  await waitFrames(page, 6);
  await page.keyboard.up(' ');
  await waitFrames(page, 3);
  await page.focus('[data-button="5"]');
  await page.keyboard.press(' ');
  await waitFrames(page, 3);
  await page.getByRole('button', { name: 'Stop' }).click();
  const text = await page.evaluate(() => pokitto.session.text);
  const events = text.split('\n').filter(l => /^\d+ (press|release)/.test(l)).map(l => l.replace(/^\d+ /, ''));
  assert.deepEqual(events, ['press c', 'release c', 'press right', 'release right', 'press b', 'release b']);
  const held = text.split('\n').filter(l => / (press|release) right$/.test(l)).map(l => Number(l.split(' ')[0]));
  assert.ok(held[1] - held[0] >= 4, `right held ${held[1] - held[0]} frames`);
  assert.deepEqual(problems, []);
});

test('the status is not read out as it changes; the announcer speaks when the mode changes', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=1&tilt=demo', {}, {
    initScript: [() => {
      window.announced = [];
      addEventListener('DOMContentLoaded', () => {
        new MutationObserver(() => window.announced.push(document.getElementById('announce').textContent))
          .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
      });
    }],
  });
  assert.equal(await page.getAttribute('#status', 'aria-live'), null);
  assert.equal(await page.getAttribute('#announce', 'aria-live'), 'polite');
  await waitFrames(page, 30);
  const settled = await page.evaluate(() => window.announced.length);
  const status0 = await page.textContent('#status');
  await page.waitForTimeout(1500);
  assert.notEqual(await page.textContent('#status'), status0, 'the status moves on');
  assert.equal(await page.evaluate(() => window.announced.length), settled, 'nothing announced while the mode stays');
  await page.selectOption('#tilt', 'none');
  await page.waitForFunction(n => window.announced.length === n + 1, settled);
  assert.match(await page.textContent('#announce'), /tiltsand: tilt none/);
  assert.deepEqual(problems, []);
});
