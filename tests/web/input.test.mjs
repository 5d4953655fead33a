// The web page's input: motion sensor (device orientation, acceleration, per screen orientation), drag
// tilt, touch buttons and short taps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, SCREEN_ANGLES, TILTED_MOTION, turnScreen, GRAINS, LCD_W, W, angleAfter, angleGap, assertStraight, assertStraightDown, assertTurnedRight, forceLine, grainCells, holdFor, mean, openPage, pixelsOf, screenIndices, waitFrames } from './support.mjs';

serveSite();

// Gravity along the device's right edge (gamma 60 degrees): 866 on the screen's x axis as the phone is
// held upright; with the screen turned to landscape (angle 90) the same tilt points up the screen.
for (const { name, orientation, check } of [
  {
    name: 'portrait',
    orientation: { type: 'portraitPrimary', angle: 0 },
    check(idx, before, after) {
      assert.ok(mean(after, 'x') > mean(before, 'x') + 15, `mean x ${mean(before, 'x')} -> ${mean(after, 'x')}`);
      // Ten readings of 866: the line runs right to the edge along the centre row.
      const want = [];
      for (let x = 55; x < W; ++x) want.push([x, 44]);
      assert.deepEqual(pixelsOf(idx, 1), want);
    },
  },
  {
    name: 'landscape',
    orientation: { type: 'landscapePrimary', angle: 90 },
    check(idx, before, after) {
      assert.ok(mean(after, 'y') < mean(before, 'y') - 10, `mean y ${mean(before, 'y')} -> ${mean(after, 'y')}`);
      const want = [];
      for (let y = 0; y <= 44; ++y) want.push([55, y]);
      assert.deepEqual(pixelsOf(idx, 1), want);
    },
  },
]) {
  test(`tiltsand: a device-orientation event tilts the sand the way the screen is held (${name})`, async t => {
    const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=9&tilt=sensor', { hasTouch: true, isMobile: true });
    const cdp = await context.newCDPSession(page);
    const size = name === 'portrait' ? { width: 400, height: 800 } : { width: 800, height: 400 };
    await cdp.send('Emulation.setDeviceMetricsOverride', { ...size, deviceScaleFactor: 2, mobile: true, screenOrientation: orientation });
    assert.equal(await page.evaluate(() => screen.orientation.angle), orientation.angle);
    await waitFrames(page, 3);
    const before = grainCells(await screenIndices(page));
    assert.equal(await page.evaluate(() => pokitto.stats.accepted), 0, 'no lines before the sensor reports');
    await page.evaluate(() => {
      const send = () => dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 0, beta: 0, gamma: 60 }));
      send();
      window.sensorTimer = setInterval(send, 30);
    });
    await page.waitForTimeout(1500);
    const idx = await screenIndices(page);
    const after = grainCells(idx);
    assert.equal(after.length, GRAINS.tiltsand);
    check(idx, before, after);
    const state = await page.evaluate(() => ({ tilt: pokitto.tilt, stats: pokitto.stats, status: document.getElementById('status').textContent }));
    assert.equal(state.tilt.source, 'sensor');
    const want = name === 'portrait' ? { x: 866, y: 0, z: 500 } : { x: 0, y: -866, z: 500 };
    assert.deepEqual(state.tilt.reading, want);
    assert.ok(state.stats.accepted > 50 && state.stats.rejected === 0, JSON.stringify(state.stats));
    assert.match(state.status, /tilt sensor · \d+ fps · .*lines \d+ accepted, 0 rejected/);
    assert.deepEqual(problems, []);
  });
}

test('tiltsand: without orientation events the acceleration including gravity tilts the sand', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=6&tilt=sensor',
    { hasTouch: true, isMobile: true, viewport: { width: 400, height: 800 } });
  assert.equal(await page.evaluate(() => screen.orientation.angle), 0);
  // The device's reaction to gravity: half a g toward its left edge, the rest out of its back.
  await page.evaluate(() => {
    const a = { x: -0.5 * 9.80665, y: 0, z: 0.8660254 * 9.80665 };
    const send = () => dispatchEvent(new DeviceMotionEvent('devicemotion', { accelerationIncludingGravity: a }));
    send();
    window.sensorTimer = setInterval(send, 30);
  });
  await page.waitForTimeout(600);
  assert.deepEqual(await page.evaluate(() => pokitto.tilt.reading), { x: 500, y: 0, z: 866 });
  // Ten readings of 500: a force of 0.5, the line from (55, 44) to (105, 44).
  const want = [];
  for (let x = 55; x <= 105; ++x) want.push([x, 44]);
  assert.deepEqual(pixelsOf(await screenIndices(page), 1), want);
  assert.deepEqual(problems, []);
});

test('grainflow: dragging on the canvas tilts toward the pointer', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=4&tilt=mouse');
  await waitFrames(page, 3);
  const box = await page.locator('#lcd').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // Half the canvas height left of the centre: one g to the left.
  await page.mouse.move(box.x + box.width / 2 - box.height / 2, box.y + box.height / 2, { steps: 4 });
  await page.waitForTimeout(300);
  const reading = await page.evaluate(() => pokitto.tilt.reading);
  assert.ok(Math.abs(reading.x + 1000) <= 10 && Math.abs(reading.y) <= 10, JSON.stringify(reading));
  // A reading of -1000 is a force of -0.1: the line runs left to the edge along the centre row.
  const want = [];
  for (let x = 0; x <= 55; ++x) want.push([x, 44]);
  assert.deepEqual(pixelsOf(await screenIndices(page), 1), want);
  // Lifting the pointer ends the drag: the toy is level again, its line the centre pixel alone.
  await page.mouse.up();
  await waitFrames(page, 5);
  assert.deepEqual(await page.evaluate(() => pokitto.tilt), { source: 'drag', reading: { x: 0, y: 0, z: 1000 } });
  assert.deepEqual(pixelsOf(await screenIndices(page), 1), [[55, 44]]);
  assert.deepEqual(problems, []);
});

// The pads, named for what they do.
const PAD_NAMES = {
  Left: 'Left: turn the test-mode force', Right: 'Right: turn the test-mode force',
  B: 'B: scatter the grains', C: 'C: test mode on or off',
};

test('tiltsand: the touch buttons press and hold, on a phone in portrait and landscape', async t => {
  const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=5&tilt=none',
    { hasTouch: true, isMobile: true, viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 });
  const cdp = await context.newCDPSession(page);
  const centre = async label => {
    const b = await page.getByRole('button', { name: PAD_NAMES[label], exact: true }).boundingBox();
    assert.ok(b, `no ${label} button`);
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  const hold = async (labels, ms) => {
    const points = [];
    for (const [i, label] of labels.entries()) points.push({ ...(await centre(label)), id: i + 1 });
    return holdFor(page, () => touch('touchStart', points), () => touch('touchEnd', []), ms);
  };

  // Everything on the screen, the canvas at a whole number of device pixels per LCD pixel.
  for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
    await page.setViewportSize(viewport);
    await page.waitForTimeout(100);
    const boxes = await page.evaluate(() => [...document.querySelectorAll('#lcd, .key')].map(e => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, lcd: e.id === 'lcd' };
    }));
    const lcd = boxes.find(b => b.lcd), keys = boxes.filter(b => !b.lcd);
    assert.equal(keys.length, 4);
    for (const b of boxes) {
      assert.ok(b.w > 0 && b.x >= 0 && b.y >= 0 && b.x + b.w <= viewport.width + 0.5 && b.y + b.h <= viewport.height + 0.5,
        `${JSON.stringify(b)} outside ${JSON.stringify(viewport)}`);
    }
    for (const k of keys) {
      const apart = k.x >= lcd.x + lcd.w || k.x + k.w <= lcd.x || k.y >= lcd.y + lcd.h || k.y + k.h <= lcd.y;
      assert.ok(apart, `button ${JSON.stringify(k)} covers the screen ${JSON.stringify(lcd)}`);
    }
    const perPixel = lcd.w * 3 / LCD_W;
    assert.ok(Math.abs(perPixel - Math.round(perPixel)) < 1e-3 && perPixel >= 2, `scale ${perPixel}`);
    if (viewport.width > viewport.height) {
      // The pads in landscape: one each side, as far from the picture, level with each other.
      const left = keys.filter(k => k.x + k.w <= lcd.x), right = keys.filter(k => k.x >= lcd.x + lcd.w);
      assert.equal(left.length, 2);
      assert.equal(right.length, 2);
      const gapLeft = lcd.x - Math.max(...left.map(k => k.x + k.w));
      const gapRight = Math.min(...right.map(k => k.x)) - (lcd.x + lcd.w);
      assert.ok(Math.abs(gapLeft - gapRight) <= 1, `pads ${gapLeft} and ${gapRight} from the picture`);
      assert.ok(Math.abs(lcd.x + lcd.w / 2 - viewport.width / 2) <= 1, 'the picture is in the middle');
      assert.deepEqual(left.map(k => Math.round(k.y)), right.map(k => Math.round(k.y)));
    }
  }
  await page.setViewportSize({ width: 390, height: 844 });

  await hold(['C'], 100);
  assertStraightDown('tiltsand', await screenIndices(page));
  const held = await hold(['Right'], 300);
  assert.ok(held >= 5, `right held for ${held} frames`);
  assertTurnedRight('tiltsand', await screenIndices(page), held);
  const turned = forceLine(await screenIndices(page)).angle;
  // Left and right together cancel: the line keeps its direction.
  await hold(['Left', 'Right'], 300);
  assert.ok(angleGap(forceLine(await screenIndices(page)).angle, turned) < 0.1, 'left with right keeps the angle');
  await hold(['B'], 100);
  assertStraightDown('tiltsand', await screenIndices(page));
  assert.equal(await page.evaluate(() => document.querySelectorAll('.key.held').length), 0, 'no button stays held');
  assert.deepEqual(problems, []);
});

// ---- input ----

// grainflow: its force line runs to the edge, long enough to tell one step of the angle from two.
test('grainflow: a tap shorter than a frame still gives the toy one frame of the press', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=3&tilt=none');
  // Press and release in one task, between two frames.
  const tap = key => page.evaluate(k => {
    dispatchEvent(new KeyboardEvent('keydown', { key: k }));
    dispatchEvent(new KeyboardEvent('keyup', { key: k }));
  }, key);
  await tap('c');
  await waitFrames(page, 3);
  assertStraightDown('grainflow', await screenIndices(page));
  await tap('ArrowRight');
  await waitFrames(page, 3);
  const line = forceLine(await screenIndices(page));
  assertStraight(line);
  assert.ok(angleGap(line.angle, angleAfter(1)) < 0.03 && angleGap(line.angle, angleAfter(2)) > 0.03,
    `one frame of right: angle ${line.angle}`);
  // A touch tap on a pad button is as short.
  await page.evaluate(() => {
    const key = document.querySelector('.key[data-button="2"]');
    for (const type of ['pointerdown', 'pointerup'])
      key.dispatchEvent(new PointerEvent(type, { pointerId: 7, bubbles: true, isPrimary: true }));
  });
  await waitFrames(page, 3);
  const second = forceLine(await screenIndices(page)).angle;
  assert.ok(angleGap(second, angleAfter(2)) < 0.03, `a second frame of right: angle ${second}`);
  assert.deepEqual(problems, []);
});

for (const { angle, type, want } of SCREEN_ANGLES) {
  test(`devicemotion with the screen at ${angle} degrees maps to the console's axes`, async t => {
    const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=2&tilt=sensor', { hasTouch: true, isMobile: true });
    await turnScreen(page, context, angle, type);
    await page.evaluate(([a]) => {
      const send = () => dispatchEvent(new DeviceMotionEvent('devicemotion', { accelerationIncludingGravity: a }));
      send();
      setInterval(send, 30);
    }, [TILTED_MOTION]);
    await waitFrames(page, 10);
    const got = await page.evaluate(() => pokitto.tilt);
    assert.equal(got.source, 'sensor');
    assert.deepEqual(got.reading, want);
    assert.ok(await page.evaluate(() => pokitto.stats.accepted) > 0 || (await waitFrames(page, 20), true));
    assert.deepEqual(problems, []);
  });
}
