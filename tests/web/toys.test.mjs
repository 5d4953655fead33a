// The web page in a real browser: each toy loads and draws, test mode turns the force line, the toy
// switcher, and the picture's fit in any window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, GRAINS, LCD_H, LCD_W, assertStraightDown, assertTurnedRight, grainCells, holdFor, openPage, pixelsOf, screenIndices, waitFrames } from './support.mjs';

serveSite();

// ---- tests ----
for (const toy of ['tiltsand', 'grainflow']) {
  test(`${toy}: loads without console errors, shows its grains and the force line at an integer scale`, async t => {
    const { page, problems } = await openPage(t, `?toy=${toy}&seed=7&tilt=none`);
    await waitFrames(page, 5);
    const idx = await screenIndices(page);
    const cells = grainCells(idx, toy);
    if (toy === 'tiltsand') {
      // One grain per cell: grains 0..128 red, the other 127 cyan.
      assert.equal(cells.length, GRAINS.tiltsand);
      assert.equal(cells.filter(c => c.block.includes(7)).length, 129);
      assert.equal(cells.filter(c => c.block.includes(3)).length, 127);
    } else {
      // Cyan blocks with a red lower-right pixel (where the force line does not cross them); grains
      // may share a cell.
      assert.ok(cells.length >= 90 && cells.length <= GRAINS.grainflow, `${cells.length} grain cells`);
      for (const c of cells) assert.deepEqual(c.block.map((v, i) => (v === 1 ? [3, 3, 3, 7][i] : v)), [3, 3, 3, 7]);
    }
    // Without any tilt line the force is zero: the line is the centre pixel alone.
    assert.deepEqual(pixelsOf(idx, 1), [[55, 44]]);

    const scale = await page.evaluate(() => {
      const r = document.getElementById('lcd').getBoundingClientRect();
      return { w: r.width * devicePixelRatio, h: r.height * devicePixelRatio };
    });
    assert.ok(scale.w >= LCD_W && Number.isInteger(Math.round(scale.w * 1000) / 1000 / LCD_W), `width ${scale.w}`);
    assert.equal(Math.round(scale.w / LCD_W * 1000), Math.round(scale.h / LCD_H * 1000));
    const status = await page.textContent('#status');
    assert.match(status, new RegExp(`^${toy} · tilt none · \\d+ fps · seed 7 · lines 0 accepted, 0 rejected`));
    assert.deepEqual(problems, []);
  });

  test(`${toy}: C switches to test mode and holding right turns the force line`, async t => {
    const { page, problems } = await openPage(t, `?toy=${toy}&seed=3&tilt=none`);
    await holdFor(page, () => page.keyboard.down('c'), () => page.keyboard.up('c'), 100);
    assertStraightDown(toy, await screenIndices(page));
    const held = await holdFor(page, () => page.keyboard.down('ArrowRight'), () => page.keyboard.up('ArrowRight'), 300);
    assert.ok(held >= 5, `right held for ${held} frames`);
    const idx = await screenIndices(page);
    assertTurnedRight(toy, idx, held);
    // B places the grains anew; tiltsand's reset also turns the gravity back to 0, grainflow's keeps it.
    await holdFor(page, () => page.keyboard.down('b'), () => page.keyboard.up('b'), 100);
    if (toy === 'tiltsand') assertStraightDown(toy, await screenIndices(page));
    else assert.deepEqual(pixelsOf(await screenIndices(page), 1), pixelsOf(idx, 1));
    assert.deepEqual(problems, []);
  });
}

test('the toy switcher stops one toy and starts the other', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=2&tilt=none');
  await page.getByRole('button', { name: 'tiltsand' }).click();
  await page.waitForFunction(() => pokitto.toy === 'tiltsand' && pokitto.frameCount > 3);
  assert.equal(grainCells(await screenIndices(page)).length, GRAINS.tiltsand);
  assert.match(new URL(page.url()).search, /toy=tiltsand/);
  assert.match(await page.textContent('#status'), /^tiltsand · /);
  assert.equal(await page.getAttribute('button[data-toy="tiltsand"]', 'aria-pressed'), 'true');
  assert.deepEqual(problems, []);
});

test('the picture fits any window with square pixels: whole device pixels when there is room', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&seed=1&tilt=none', { deviceScaleFactor: 1 });
  for (const { width, height, scale } of [
    { width: 1280, height: 800, scale: 4 }, { width: 500, height: 300, scale: 1 }, { width: 200, height: 300, scale: null },
    { width: 320, height: 150, scale: null },
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(150);
    const r = await page.evaluate(() => {
      const box = document.getElementById('screen'), c = document.getElementById('lcd').getBoundingClientRect();
      return { w: c.width, h: c.height, bw: box.clientWidth, bh: box.clientHeight };
    });
    assert.ok(Math.abs(r.w / LCD_W - r.h / LCD_H) < 0.01, `pixels not square: ${JSON.stringify(r)}`);
    assert.ok(r.w <= r.bw + 0.5 && r.h <= r.bh + 0.5, `picture outside its box: ${JSON.stringify(r)}`);
    if (scale) assert.equal(r.w, LCD_W * scale, `${width}x${height}: ${JSON.stringify(r)}`);
    else assert.ok(Math.abs(r.w - LCD_W * Math.min(r.bw / LCD_W, r.bh / LCD_H)) < 0.5, `not the largest fit: ${JSON.stringify(r)}`);
  }
  assert.deepEqual(problems, []);
});
