// A toy made by tools/new-toy.sh, built as an extra toy of the web build: it is in the page's menu after
// the listed toys, loads without console errors, draws its ball and line, its buttons reach it, and the
// help speaks of it in its own words (its about.txt). The worked example (POKITTO_EXAMPLE_TOY) too: in
// the menu, its help its own, and its sand running.
// Run by tools/test-steps/new-toy.sh, which makes the toy and names it in POKITTO_NEW_TOY.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { serveSite, holdFor, openPage, pixelsOf, root, screenIndices, waitFrames, W, H } from './support.mjs';

const toy = process.env.POKITTO_NEW_TOY, example = process.env.POKITTO_EXAMPLE_TOY || 'hourglass';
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

// The help dialog as "?" opens it.
async function helpText(page) {
  await page.getByRole('button', { name: 'Help' }).click();
  const text = await page.locator('#help').textContent();
  await page.getByRole('button', { name: 'Tap to start' }).click();
  return text.replace(/\s+/g, ' ');
}

test(`the help speaks of ${toy} and of ${example} in their own words`, async t => {
  const { page, problems } = await openPage(t, `?toy=${toy}&seed=4&tilt=none`);
  let help = await helpText(page);
  for (const want of [toy, 'A ball that the tilt rolls', 'Tilt: rolls the ball', "changes the ball's colour",
    'throws the ball in again from a random place', 'push the ball'])
    assert.ok(help.includes(want), `the help of ${toy} lacks "${want}": ${help}`);
  assert.ok(!/sand|grains/.test(help), `the help of ${toy} speaks of another toy: ${help}`);
  assert.equal(await page.getAttribute('.key[data-button="5"]', 'aria-label'), 'B: throws the ball in again from a random place');

  await page.click(`#toys button[data-toy="${example}"]`);
  await page.waitForFunction(name => pokitto.toy === name && pokitto.frameCount > 30, example);
  help = await helpText(page);
  for (const want of [example, 'An hourglass of 240 grains', 'turns the hourglass over'])
    assert.ok(help.includes(want), `the help of ${example} lacks "${want}": ${help}`);
  // Its sand (colour 4) runs: not every frame is the last one.
  const before = pixelsOf(await screenIndices(page), 4);
  assert.ok(before.length > 100, `${before.length} grains shown`);
  await waitFrames(page, 20);
  assert.notDeepEqual(pixelsOf(await screenIndices(page), 4), before, 'the sand stood still');
  assert.deepEqual(problems, []);
});
