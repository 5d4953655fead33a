// Links into the page: one naming a toy the page does not have, a shared session on a first visit, a
// frame count beyond 2^31; and the visit after an update, then offline.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { serveSite, startServer, base, openPage, root, SCREEN_ARG, waitFrames } from './support.mjs';

serveSite();

// A session as "Share" puts it into a link: deflated, base64url.
const shareFragment = text => '#session=' + zlib.deflateSync(Buffer.from(text)).toString('base64url');
const playing = page => page.waitForFunction(() => window.pokitto && pokitto.frameCount > 5 && !pokitto.done);

test('a link naming a toy the page does not have opens the page\'s toy and says so', async t => {
  for (const { url, toy, note } of [
    { url: '?toy=nosuch&seed=1', toy: 'tiltsand', note: /no toy “nosuch”.*here is tiltsand/ },
    { url: '?toy=grainflow' + shareFragment('# program=nosuch seed=1 frames=50 rng=console\n'), toy: 'grainflow',
      note: /a session of nosuch, which this page does not have/ },
  ]) {
    const { page, problems } = await openPage(t, url, {}, { waitForFrames: false });
    await playing(page);
    assert.equal(await page.evaluate(() => pokitto.toy), toy, url);
    assert.match(await page.textContent('#notes'), note, url);
    assert.doesNotMatch(await page.textContent('#status'), /loading/);
    // The menu starts either toy, the one the address names too.
    for (const other of ['grainflow', 'tiltsand']) {
      await page.click(`#toys button[data-toy="${other}"]`);
      await page.waitForFunction(o => pokitto.toy === o && pokitto.frameCount > 3, other);
    }
    assert.deepEqual(problems, []);
  }
});

test('a shared session on a first visit plays from its first frame without the help over it; the help waits for the next visit', async t => {
  const session = '# program=tiltsand seed=5 frames=120 rng=console\n';
  const { page, problems } = await openPage(t, '', {}, { help: true, waitForFrames: false, url: base + shareFragment(session) });
  await page.waitForFunction(() => window.pokitto && pokitto.replay && pokitto.frameCount > 0);
  assert.equal(await page.locator('#help').isVisible(), false, 'the help hides the shared session');
  await page.waitForFunction(() => pokitto.done);
  assert.equal(await page.evaluate(() => pokitto.frameHashes.length), 120);
  await page.goto(base + '?toy=tiltsand');
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
  assert.equal(await page.locator('#help').isVisible(), true, 'the help on the next visit');
  assert.deepEqual(problems, []);
});

test('frame counts are shown unsigned', async t => {
  const script = '# program=tiltsand seed=1 frames=4294967295\n';
  const { page, problems } = await openPage(t, '?replay=' + encodeURIComponent(script));
  await waitFrames(page, 70);
  await page.waitForFunction(() => /frame \d+\/4294967295/.test(document.getElementById('status').textContent));
  assert.doesNotMatch(await page.textContent('#status'), /\/-1/);
  assert.deepEqual(problems, []);
});

test('after the visit that brings an update, every toy plays offline, a changed one too', { timeout: 90000 }, async t => {
  // A site of its own, assembled as the build does; the second build changes grainflow's module.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-update-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const modules = path.join(dir, 'modules'), out = path.join(dir, 'site');
  fs.cpSync(path.join(root, 'build/web/modules'), modules, { recursive: true });
  const assemble = version => execFileSync('python3', [path.join(root, 'platform/web/assemble_site.py'),
    '--src', path.join(root, 'platform/web/site'), '--modules', modules, '--out', out,
    '--toys', 'tiltsand;grainflow', '--version', version, '--screen', SCREEN_ARG]);
  assemble('1.0.0');
  const own = startServer(out);
  t.after(() => own.proc.kill());
  const ownBase = await own.address;
  const { page, context, problems } = await openPage(t, '', {}, { url: ownBase + '?toy=tiltsand&seed=1' });
  const toysKept = () => page.evaluate(async () => {
    const files = POKITTO_SITE.toys.flatMap(t => [t.js, t.wasm]);
    return (await Promise.all(files.map(f => caches.match(new URL(f, location.href).href)))).every(Boolean);
  });
  await page.waitForFunction(async () => navigator.serviceWorker.controller !== null);
  for (let i = 0; i < 100 && !(await toysKept()); ++i) await page.waitForTimeout(100);
  assert.ok(await toysKept(), 'the first visit keeps every toy');

  fs.appendFileSync(path.join(modules, 'grainflow.js'), '\n// rebuilt\n');
  assemble('2.0.0');
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
  assert.match(await page.evaluate(() => pokitto.version), /^2\.0\.0\+/);
  await page.waitForFunction(async () => {
    const keys = await caches.keys();
    const reg = await navigator.serviceWorker.getRegistration();
    return keys.length === 1 && keys[0].includes('2.0.0') && reg && reg.active && !reg.installing && !reg.waiting;
  });
  for (let i = 0; i < 50 && !(await toysKept()); ++i) await page.waitForTimeout(100);

  await context.setOffline(true);
  for (const toy of ['grainflow', 'tiltsand']) {
    await page.goto(`${ownBase}?toy=${toy}&seed=2&tilt=demo`);
    await page.waitForFunction(() => window.pokitto && (pokitto.frameCount > 10 || pokitto.error));
    assert.equal(await page.evaluate(() => pokitto.error), null, `${toy} offline`);
    assert.match(await page.evaluate(() => pokitto.version), /^2\.0\.0\+/);
  }
  await context.setOffline(false);
  assert.deepEqual(problems, []);
});
