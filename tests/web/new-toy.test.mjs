// A toy made by tools/new-toy.sh, built as an extra toy of the web build: it is in the page's menu after
// the listed toys, loads without console errors, draws its ball and line, and its buttons reach it.
// Run by tools/test-steps/new-toy.sh, which makes the toy and names it in POKITTO_NEW_TOY.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { serveSite, holdFor, openPage, pixelsOf, root, screenIndices, waitFrames, W, H } from './support.mjs';

const toy = process.env.POKITTO_NEW_TOY;
assert.ok(toy, 'POKITTO_NEW_TOY names the toy tools/new-toy.sh made');

serveSite();

// The ball: the 2x2 block of colour `colour`, by its top-left pixel.
function ball(idx, colour) {
  const px = pixelsOf(idx, colour);
  assert.equal(px.length, 4, `${px.length} pixels of colour ${colour}, not a 2x2 ball`);
  return px[0];
}

test(`the new toy ${toy} is in the menu and plays`, async t => {
  const { page, problems } = await openPage(t, `?toy=${toy}&seed=4&tilt=none`);
  const listed = fs.readFileSync(path.join(root, 'build/web/toys.txt'), 'utf8').split('\n').filter(Boolean);
  assert.equal(listed.at(-1), toy);
  assert.deepEqual(await page.$$eval('#toys button', bs => bs.map(b => b.textContent)), listed);
  assert.equal(await page.evaluate(() => pokitto.toy), toy);

  await waitFrames(page, 3);
  let idx = await screenIndices(page);
  const bottom = [];
  for (let x = 0; x < W; ++x) bottom.push([x, H - 1]);
  assert.deepEqual(pixelsOf(idx, 1), bottom, 'the line along the bottom row');
  // Without a tilt the ball stays where it was thrown in.
  const [x0, y0] = ball(idx, 7);
  await waitFrames(page, 3);
  assert.deepEqual(ball(await screenIndices(page), 7), [x0, y0]);

  // Right held pushes it right; A turns it cyan.
  await holdFor(page, () => page.keyboard.down('ArrowRight'), () => page.keyboard.up('ArrowRight'), 200);
  await holdFor(page, () => page.keyboard.down('a'), () => page.keyboard.up('a'), 50);
  idx = await screenIndices(page);
  const [x1, y1] = ball(idx, 3);
  assert.ok(x1 > x0 && y1 === y0, `the ball went from (${x0}, ${y0}) to (${x1}, ${y1})`);
  assert.deepEqual(problems, []);
});
