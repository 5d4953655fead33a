// Going back in time in the page: any frame shown again is the frame first played, and a branch
// recorded in the page replays on the desktop (and in the rig) to the very picture the page showed last.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, FRAME, hostBin, openPage, root, screenIndices, fakeDisplay } from './support.mjs';

serveSite();

const rig = path.join(root, 'build/host/tools/rig/console-rig');
const elf = toy => path.join(root, 'build/console', toy, `${toy}.elf`);

function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193);
  return h >>> 0;
}

const position = page => page.evaluate(() => pokitto.timeline.position());
const reachedOf = page => page.evaluate(() => pokitto.timeline.reached());
// The picture on the canvas, as the hash of the buffer it shows.
const shownHash = async page => fnv1a(await screenIndices(page));
async function playTo(page, frame) {
  await page.waitForFunction(f => pokitto.frameCount >= f, frame, { timeout: 60000 });
}

for (const toy of ['tiltsand', 'grainflow']) {
  test(`${toy}: any frame shown again by the bar, Home, End, Backspace and a step is the frame first played`, async t => {
    // A 30 Hz stand-in display: two steps a refresh, so checkpoints fall inside a refresh too.
    const { page, problems } = await openPage(t, `?toy=${toy}&tilt=demo&seed=3`, {}, { initScript: [fakeDisplay, { hz: 30 }] });
    await page.getByRole('button', { name: 'Record' }).click();
    await page.waitForFunction(() => document.getElementById('record').textContent === 'Stop');
    await page.keyboard.press('c');  // test mode and back: buttons in the history too
    await playTo(page, 200);
    await page.keyboard.press('b');
    await playTo(page, 700);
    // The strip follows the play (once a second), at the end of the history.
    await page.waitForFunction(() => /^F(\d+)\/\1$/.test(document.getElementById('tt-frame').textContent) &&
      Number(document.getElementById('tt-bar').max) > 600);
    await page.keyboard.press('p');
    const end = await position(page);
    assert.equal(await reachedOf(page), end);
    const hashes = await page.evaluate(() => pokitto.frameHashes.slice());
    assert.equal(hashes.length, end);

    const walk = [1, 300, 257, 256, 255, end - 1, 2, 513, 600, 599, end];
    for (const k of walk) {
      await page.evaluate(k => pokitto.timeline.seek(k), k);
      assert.equal(await position(page), k);
      assert.equal(await shownHash(page), hashes[k - 1], `frame ${k} shown again`);
    }
    await page.keyboard.press('Home');
    assert.equal(await position(page), 1);
    assert.equal(await shownHash(page), hashes[0]);
    await page.keyboard.press('End');
    assert.equal(await position(page), end);
    await page.keyboard.press('Backspace');
    assert.equal(await position(page), end - 1);
    assert.equal(await shownHash(page), hashes[end - 2]);
    // A step forward behind the end plays the recorded frame; the end stays where it was.
    await page.getByRole('button', { name: /Step forward/ }).click();
    assert.equal(await position(page), end);
    assert.equal(await reachedOf(page), end);
    assert.equal(await shownHash(page), hashes[end - 1]);
    // A tap on the bar, a third of the way along.
    const box = await page.locator('#tt-bar').boundingBox();
    await page.mouse.click(box.x + box.width / 3, box.y + box.height / 2);
    const k = await position(page);
    assert.ok(Math.abs(k - end / 3) < end / 10, `a tap at a third showed frame ${k} of ${end}`);
    assert.equal(await shownHash(page), hashes[k - 1]);
    assert.match(await page.textContent('#tt-frame'), new RegExp(`^F${k}/${end}$`));
    // Held, the step back rewinds; let go, it stops.
    await page.keyboard.press('End');
    await page.keyboard.down('Backspace');
    await page.waitForTimeout(800);
    await page.keyboard.up('Backspace');
    const rewound = await position(page);
    await page.waitForTimeout(200);
    assert.equal(await position(page), rewound, 'the rewind stops when let go');
    assert.ok(rewound < end - 40 && rewound > 1, `held 0.8 s: frame ${rewound} of ${end}`);
    assert.equal(await shownHash(page), hashes[rewound - 1]);
    assert.deepEqual(problems, []);
  });
}

test('a branch made in the page, shared, replays on the desktop and in the rig to the picture the page showed last', async t => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-branch-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const toy = 'tiltsand';
  // A phone in landscape (844x390 at 3 device pixels), touched.
  const { page, problems } = await openPage(t, `?toy=${toy}&tilt=demo`,
    { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    { initScript: [fakeDisplay, { hz: 30 }] });
  await page.getByRole('button', { name: 'Record' }).click();
  await page.waitForFunction(() => document.getElementById('record').textContent === 'Stop');
  await page.keyboard.down('c');
  await playTo(page, 150);
  await page.keyboard.up('c');
  await playTo(page, 600);
  // Back by the touch strip: pause, the first frame, then the bar.
  await page.getByRole('button', { name: /^Pause/ }).tap();
  const end = await position(page);
  await page.getByRole('button', { name: /First frame/ }).tap();
  assert.equal(await position(page), 1);
  // A tap on the bar, two thirds of the way along.
  const box = await page.locator('#tt-bar').boundingBox();
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 844 && box.y + box.height <= 390, `the bar lies on the screen: ${JSON.stringify(box)}`);
  await page.touchscreen.tap(box.x + box.width * 2 / 3, box.y + box.height / 2);
  await page.waitForFunction(() => pokitto.timeline.position() > 300);
  // Resume behind the end: a branch, with other input.
  await page.getByRole('button', { name: /^Play/ }).tap();
  await page.getByRole('button', { name: /scatter/i }).tap();
  await playTo(page, (await position(page)) + 120);
  await page.keyboard.press('p');
  const last = await position(page);
  assert.ok(last < end, `the branch (${last} frames) is shorter than the first run (${end})`);
  assert.equal(await reachedOf(page), last, 'the frames after the branch are gone');
  const shown = await screenIndices(page);

  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Stop' }).click();
  const text = fs.readFileSync(await (await download).path(), 'utf8');
  assert.match(text, new RegExp(`^# program=${toy} seed=\\d+ frames=${last} rng=console\\n`));
  assert.match(text, / press b\n/, 'the branch\'s own input');
  const file = path.join(dir, 'branch.txt');
  fs.writeFileSync(file, text);
  const dump = path.join(dir, 'host.bin');
  execFileSync(hostBin(toy), ['--headless', '--script', file, '--dump', dump]);
  const host = fs.readFileSync(dump);
  assert.equal(host.length, last * FRAME);
  assert.ok(host.subarray((last - 1) * FRAME).equals(Buffer.from(shown)), 'the desktop ends on the page\'s last picture');

  // Shared as a link, it replays in a fresh browser to the same picture.
  await page.getByRole('button', { name: 'Share' }).click();
  await page.waitForFunction(() => pokitto.shareLink);
  const link = await page.evaluate(() => pokitto.shareLink);
  const second = await openPage(t, '', {}, { url: link, waitForFrames: false });
  await second.page.waitForFunction(() => window.pokitto && pokitto.done, null, { timeout: 60000 });
  assert.deepEqual(await screenIndices(second.page), shown, 'the link replays to the same last picture');

  if (fs.existsSync(rig) && fs.existsSync(elf(toy))) {
    const rigDump = path.join(dir, 'rig.bin');
    execFileSync(rig, [elf(toy), '--script', file, '--dump', rigDump, '--quiet']);
    assert.ok(fs.readFileSync(rigDump).equals(host), 'the rig replays the branch');
  } else {
    t.diagnostic('the rig direction is not checked: build the rig and the console images');
  }
  assert.deepEqual(problems, []);
  assert.deepEqual(second.problems, []);
});

test('an opened session waits at its last frame, and can be gone back in from there', async t => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-end-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 's.txt'), dumpFile = path.join(dir, 'd.bin');
  execFileSync(hostBin('grainflow'), ['--headless', '--tilt', 'demo', '--frames', '600', '--seed', '8', '--rng', 'console',
    '--record-session', file, '--dump', dumpFile]);
  const dump = fs.readFileSync(dumpFile);
  const hostHash = k => fnv1a(dump.subarray((k - 1) * FRAME, k * FRAME));
  const { page, problems } = await openPage(t, '?toy=tiltsand&tilt=none', {}, { initScript: [fakeDisplay, { hz: 30 }] });
  await page.setInputFiles('#open-file', file);
  await page.waitForFunction(() => pokitto.done && pokitto.frameHashes.length === 600, null, { timeout: 30000 });
  assert.equal(await position(page), 600);
  assert.equal(await shownHash(page), hostHash(600));
  await page.keyboard.press('Home');
  assert.equal(await shownHash(page), hostHash(1));
  assert.equal(await page.evaluate(() => pokitto.done), false);
  for (const k of [300, 299, 513]) {
    await page.evaluate(k => pokitto.timeline.seek(k), k);
    assert.equal(await shownHash(page), hostHash(k), `frame ${k} of the session`);
  }
  // Played on from there, it comes to its end again, and waits there.
  await page.keyboard.press('p');
  await page.waitForFunction(() => pokitto.done);
  await page.waitForTimeout(200);
  assert.equal(await position(page), 600);
  assert.equal(await shownHash(page), hostHash(600));
  await page.keyboard.press('Backspace');
  assert.equal(await shownHash(page), hostHash(599));
  assert.deepEqual(problems, []);
});
