// Sessions between the page, the desktop player and the console rig: recorded in the page, they replay
// frame for frame on the desktop (--headless --script) and in the rig; the desktop's open in the page
// with the same frames; a shared link replays in a fresh browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, FRAME, hostBin, openPage, root, waitFrames, fakeDisplay } from './support.mjs';

serveSite();

const rig = path.join(root, 'build/host/tools/rig/console-rig');
const elf = toy => path.join(root, 'build/console', toy, `${toy}.elf`);

function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193);
  return h >>> 0;
}
const frameHashes = dump => Array.from({ length: dump.length / FRAME }, (_, f) => fnv1a(dump.subarray(f * FRAME, (f + 1) * FRAME)));

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-session-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The desktop player's frames of a session file, headless, with nothing on its command line but the
// file: the header alone must name the seed, the length and the generator.
function hostDump(dir, toy, file) {
  const dump = path.join(dir, 'host.bin');
  execFileSync(hostBin(toy), ['--headless', '--script', file, '--dump', dump]);
  return fs.readFileSync(dump);
}

const framesOf = text => Number(/^# .*\bframes=(\d+)/m.exec(text)[1]);

async function record(page, play) {
  await page.getByRole('button', { name: 'Record' }).click();
  await page.waitForFunction(() => pokitto.frameCount > 5 && document.getElementById('record').textContent === 'Stop');
  await play();
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Stop' }).click();
  const file = await download;
  const text = fs.readFileSync(await file.path(), 'utf8');
  return { text, name: file.suggestedFilename(), hashes: await page.evaluate(() => pokitto.frameHashes) };
}

for (const toy of ['tiltsand', 'grainflow']) {
  test(`${toy}: a session recorded in the page (tilt, keys, pads) replays frame for frame on the desktop and in the rig`, async t => {
    const dir = tempDir(t);
    const { page, problems } = await openPage(t, `?toy=${toy}&tilt=demo&buttons=1`, { hasTouch: true });
    const session = await record(page, async () => {
      await waitFrames(page, 20);
      await page.keyboard.press('c');
      await waitFrames(page, 5);
      await page.keyboard.down('ArrowRight');
      await waitFrames(page, 12);
      await page.keyboard.up('ArrowRight');
      await page.getByRole('button', { name: /scatter/i }).tap();
      await waitFrames(page, 10);
      await page.getByRole('button', { name: /test mode/i }).tap();
      await waitFrames(page, 40);
    });
    assert.match(session.name, new RegExp(`^${toy}-\\d+\\.session\\.txt$`));
    assert.match(session.text, new RegExp(`^# program=${toy} seed=\\d+ frames=\\d+ rng=console\\n`));
    for (const want of [/ press c\n/, / press right\n/, / release right\n/, / press b\n/, / serial x-?\d+y-?\d+z-?\d+#\\r\\n\n/])
      assert.match(session.text, want);
    const frames = framesOf(session.text);
    assert.ok(frames >= 80 && session.hashes.length >= frames, `${frames} frames, ${session.hashes.length} seen`);
    const file = path.join(dir, session.name);
    fs.writeFileSync(file, session.text);

    const host = hostDump(dir, toy, file);
    assert.equal(host.length, frames * FRAME);
    assert.deepEqual(frameHashes(host), session.hashes.slice(0, frames), 'the desktop replays the page\'s frames');

    if (!fs.existsSync(rig) || !fs.existsSync(elf(toy))) {
      t.diagnostic(`the rig direction is not checked: build the rig (build/host) and the console images (cmake --preset console && cmake --build build/console)`);
      console.warn(`session.test: no ${fs.existsSync(rig) ? elf(toy) : rig}; the page's session was not replayed in the rig`);
    } else {
      const rigDump = path.join(dir, 'rig.bin');
      execFileSync(rig, [elf(toy), '--script', file, '--dump', rigDump, '--quiet']);
      assert.ok(fs.readFileSync(rigDump).equals(host), 'the rig replays the page\'s frames');
    }
    assert.deepEqual(problems, []);
  });
}

test('the input a session records is the same on a 30 Hz and a 144 Hz display', async t => {
  const sessions = [];
  for (const hz of [30, 144]) {
    const { page, problems } = await openPage(t, '?toy=grainflow&seed=5&tilt=demo', {},
      { initScript: [fakeDisplay, { hz }] });
    sessions.push(await record(page, () => waitFrames(page, 150)));
    assert.deepEqual(problems, []);
  }
  const frames = Math.min(...sessions.map(s => framesOf(s.text)));
  const events = s => s.text.split('\n').filter(l => /^\d+ /.test(l) && Number(l.split(' ')[0]) < frames);
  const [a, b] = sessions.map(events);
  assert.ok(a.length > frames, `${a.length} events in ${frames} frames`);
  assert.deepEqual(a, b);
  assert.deepEqual(sessions[0].hashes.slice(0, frames), sessions[1].hashes.slice(0, frames));
});

test('a desktop session opened in the page (picker or drop) shows the desktop\'s frames, with pause and step', async t => {
  const dir = tempDir(t);
  const file = path.join(dir, 'desk.txt');
  execFileSync(hostBin('tiltsand'), ['--headless', '--tilt', 'demo', '--frames', '150', '--seed', '9', '--rng', 'console',
    '--record-session', file]);
  const host = frameHashes(hostDump(dir, 'tiltsand', file));
  const { page, problems } = await openPage(t, '?toy=grainflow&tilt=demo');

  // The picker, paused at once: single steps, then on to the end.
  await page.setInputFiles('#open-file', file);
  await page.waitForFunction(() => pokitto.toy === 'tiltsand' && pokitto.frameCount > 0);
  await page.getByRole('button', { name: 'Pause', exact: true }).click();
  const at = await page.evaluate(() => pokitto.frameCount);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => pokitto.frameCount), at, 'paused');
  for (let i = 1; i <= 3; ++i) {
    await page.getByRole('button', { name: 'Step', exact: true }).click();
    await page.waitForFunction(n => pokitto.frameCount === n, at + i);
  }
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => pokitto.frameCount), at + 3, 'a step is one frame');
  assert.match(await page.textContent('#status'), /session frame \d+\/150 paused/);
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  await page.waitForFunction(() => pokitto.done, null, { timeout: 30000 });
  assert.deepEqual(await page.evaluate(() => pokitto.frameHashes), host);
  assert.match(await page.textContent('#session-note'), /Replaying desk\.txt\./);

  // Dropped on the page.
  await page.evaluate(text => {
    const data = new DataTransfer();
    data.items.add(new File([text], 'dropped.txt', { type: 'text/plain' }));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, fs.readFileSync(file, 'utf8'));
  // The dropped file starts a new replay (its frames from none), which then runs to its end.
  await page.waitForFunction(() => !pokitto.done && pokitto.frameHashes.length < 150);
  await page.waitForFunction(() => pokitto.done && pokitto.frameHashes.length === 150, null, { timeout: 30000 });
  assert.deepEqual(await page.evaluate(() => pokitto.frameHashes), host);

  // Back to play: live again, the tilt lines flowing.
  await page.getByRole('button', { name: 'Back to play' }).click();
  await page.waitForFunction(() => !pokitto.replay && pokitto.tiltLines > 10 && !pokitto.done);
  assert.deepEqual(problems, []);
});

test('a session that is not one, of another toy or of the desktop\'s own generator says so', async t => {
  const dir = tempDir(t);
  const { page, problems } = await openPage(t, '?toy=tiltsand&tilt=demo');
  const cases = [
    { name: 'bad.txt', text: '# program=tiltsand seed=1 frames=10\n3 wiggle left\n', want: /bad\.txt: .*:2: unknown action 'wiggle'/ },
    { name: 'other.txt', text: '# program=pinball seed=1 frames=10\n', want: /a session of pinball, which this page does not have/ },
    { name: 'host.txt', text: '# program=tiltsand seed=1 frames=10\n', want: /does not name the console's generator/ },
    // The header by the rules every board reads it with.
    { name: 'endless.txt', text: '# program=tiltsand seed=1 rng=console\n0 press a\n', want: /endless\.txt: .*no frames= in its header/ },
    { name: 'twice.txt', text: '# program=tiltsand seed=1 seed=2 frames=10\n', want: /twice\.txt: .*:1: header key 'seed' given twice/ },
  ];
  for (const c of cases) {
    const f = path.join(dir, c.name);
    fs.writeFileSync(f, c.text);
    await page.setInputFiles('#open-file', f);
    await page.waitForFunction(re => new RegExp(re).test(document.getElementById('session-note').textContent), c.want.source);
  }
  assert.equal(await page.evaluate(() => pokitto.error), null);
  assert.deepEqual(problems, []);
});

test('the address\'s seed wins over an opened session\'s header, as on every board', async t => {
  const dir = tempDir(t);
  const { page, problems } = await openPage(t, '?toy=tiltsand&tilt=demo&seed=77');
  const f = path.join(dir, 'seeded.txt');
  fs.writeFileSync(f, '# program=tiltsand seed=1 frames=50 rng=console\n');
  await page.setInputFiles('#open-file', f);
  await page.waitForFunction(() => /Replaying seeded\.txt/.test(document.getElementById('session-note').textContent));
  assert.equal(await page.evaluate(() => pokitto.seed), 77);
  assert.deepEqual(problems, []);
});

test('a shared link carries a short session and replays it in a fresh browser; a long one or a damaged link says so', async t => {
  const dir = tempDir(t);
  const first = await openPage(t, '?toy=grainflow&tilt=demo');
  const session = await record(first.page, () => waitFrames(first.page, 90));
  await first.page.getByRole('button', { name: 'Share' }).click();
  await first.page.waitForFunction(() => pokitto.shareLink);
  const link = await first.page.evaluate(() => pokitto.shareLink);
  assert.match(link, /#session=[A-Za-z0-9_-]+$/);
  assert.ok(link.length < session.text.length, `a link of ${link.length} for ${session.text.length} bytes`);
  assert.equal(await first.page.inputValue('#share-link'), link);
  const file = path.join(dir, 'shared.txt');
  fs.writeFileSync(file, session.text);
  const host = frameHashes(hostDump(dir, 'grainflow', file));

  const second = await openPage(t, '', {}, { url: link, waitForFrames: false });
  await second.page.waitForFunction(() => window.pokitto && pokitto.done, null, { timeout: 30000 });
  assert.deepEqual(await second.page.evaluate(() => pokitto.frameHashes), host);
  assert.deepEqual(second.problems, []);

  // Past the limit: the page says so and makes no link.
  await first.page.evaluate(() => {
    let s = '# program=grainflow seed=1 frames=100000 rng=console\n', x = 1;
    for (let f = 0; f < 60000; ++f) s += `${f} serial x${(x = (x * 48271) % 2147483647) % 2000}y${x % 777}z0#\\r\\n\n`;
    pokitto.session = { text: s, name: 'long.txt' };
    pokitto.shareLink = null;
  });
  await first.page.getByRole('button', { name: 'Share' }).click();
  await first.page.waitForFunction(() => /too long for a link/.test(document.getElementById('session-note').textContent));
  assert.equal(await first.page.evaluate(() => pokitto.shareLink), null);
  assert.deepEqual(first.problems, []);

  const damaged = await openPage(t, '', {}, { url: link.replace(/#session=.*/, '#session=AAAA-_'), waitForFrames: true });
  assert.match(await damaged.page.textContent('#session-note'), /The shared session cannot be opened: the link is damaged/);
  assert.equal(await damaged.page.evaluate(() => pokitto.replay), false);
});

test('a recording ended by a change of toy is saved, not lost', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&tilt=demo');
  await page.getByRole('button', { name: 'Record' }).click();
  await page.waitForFunction(() => pokitto.frameCount > 20 && document.getElementById('record').textContent === 'Stop');
  const download = page.waitForEvent('download');
  await page.locator('#toys button[data-toy="grainflow"]').click();
  const file = await download;
  assert.match(file.suggestedFilename(), /^tiltsand-\d+\.session\.txt$/);
  assert.ok(framesOf(fs.readFileSync(await file.path(), 'utf8')) >= 20);
  await page.waitForFunction(() => pokitto.toy === 'grainflow' && pokitto.frameCount > 0);
  assert.match(await page.textContent('#session-note'), /The toy changed, so the recording ended\. Saved tiltsand-/);
  assert.equal(await page.textContent('#record'), 'Record');
  assert.deepEqual(problems, []);
});
