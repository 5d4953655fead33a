// The page's first paint is its layout: no shift as its scripts arrive on a slow phone; a change of the
// page's template alone is a new offline copy; a first visit fetches the toy it opens, the other after.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, base, openPage, root, SCREEN_ARG } from './support.mjs';

serveSite();

// Every layout shift the page reports, kept from the start (buffered).
function watchShifts() {
  window.shifts = [];
  new PerformanceObserver(list => {
    for (const e of list.getEntries()) if (!e.hadRecentInput) window.shifts.push({ value: e.value, at: e.startTime });
  }).observe({ type: 'layout-shift', buffered: true });
}

const PHONES = [
  { name: 'a phone in portrait', viewport: { width: 412, height: 823 } },
  { name: 'a phone in landscape', viewport: { width: 823, height: 412 } },
  { name: 'a desktop window', viewport: { width: 1280, height: 720 }, desktop: true },
];

for (const { name, viewport, desktop } of PHONES) {
  test(`first visit on ${name}, its scripts late: the first paint is the final layout`, async t => {
    const options = desktop ? { viewport } : { viewport, deviceScaleFactor: 1.75, isMobile: true, hasTouch: true };
    const { page, context, problems } = await openPage(t, '', options, { help: true, waitForFrames: false, url: 'about:blank' });
    // The scripts come late, as on a slow network: the browser paints what it has before they run.
    await page.route(/\.js$/, async route => {
      await new Promise(resolve => setTimeout(resolve, 700));
      await route.continue();
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await page.addInitScript(watchShifts);
    await page.goto(base + '?toy=tiltsand');
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 30, null, { timeout: 60000 });
    await page.waitForTimeout(500);
    const shifts = await page.evaluate(() => window.shifts);
    const total = shifts.reduce((s, e) => s + e.value, 0);
    assert.ok(total <= 0.02, `layout shift ${total.toFixed(3)}: ${JSON.stringify(shifts)}`);
    // The layout the page settled on is the one the head decided.
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('touch')), !desktop);
    assert.equal(await page.locator('#pad-left').isVisible(), !desktop);
    assert.ok(await page.evaluate(() => !!document.querySelector('meta[name="description"]').content));
    assert.equal(await page.evaluate(() => document.querySelectorAll('link[rel="stylesheet"]').length), 0, 'the style is inline');
    assert.deepEqual(problems, []);
  });
}

// A site of its own, assembled as the build does from a copy of the page's sources.
function ownSite(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-site-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const src = path.join(dir, 'src'), out = path.join(dir, 'site');
  fs.cpSync(path.join(root, 'platform/web/site'), src, { recursive: true });
  const assemble = () => execFileSync('python3', [path.join(root, 'platform/web/assemble_site.py'), '--src', src,
    '--modules', path.join(root, 'build/web/modules'), '--out', out, '--toys', 'tiltsand;grainflow', '--version', '1.0.0',
    '--screen', SCREEN_ARG]);
  return { src, out, assemble };
}

function serve(t, dir, { log = false } = {}) {
  const args = [path.join(root, 'platform/web/static_server.py'), '--site', dir, '--port', '0'];
  if (!log) args.push('--quiet');
  const proc = spawn('python3', args, { stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => proc.kill());
  const requests = [];
  proc.stderr.on('data', d => {
    for (const m of String(d).matchAll(/"GET (\S+)/g)) requests.push(m[1]);
  });
  const address = new Promise(resolve => {
    let out = '';
    proc.stdout.on('data', d => {
      const m = /listening on [\d.]+:(\d+)/.exec(out += d);
      if (m) resolve(`http://localhost:${m[1]}/`);
    });
  });
  return { address, requests };
}

const workerVersion = dir => /const VERSION = '([^']+)'/.exec(fs.readFileSync(path.join(dir, 'sw.js'), 'utf8'))[1];

test('a change of index.html alone is a new worker, which keeps the new page', async t => {
  const site = ownSite(t);
  site.assemble();
  const first = workerVersion(site.out);
  const { address } = serve(t, site.out);
  const url = await address;
  const { page, problems } = await openPage(t, '', {}, { url: url + '?toy=tiltsand&seed=1' });
  await page.evaluate(() => navigator.serviceWorker.ready);

  const index = path.join(site.src, 'index.html');
  fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>', '<meta name="x-template" content="2">\n<title>'));
  const hashed = fs.readdirSync(site.out).filter(f => /\.[0-9a-f]{10}\./.test(f)).sort();
  site.assemble();
  assert.deepEqual(fs.readdirSync(site.out).filter(f => /\.[0-9a-f]{10}\./.test(f)).sort(), hashed, 'only the template changed');
  const second = workerVersion(site.out);
  assert.notEqual(second, first);

  await page.reload();
  await page.waitForFunction(async version => {
    const reg = await navigator.serviceWorker.getRegistration();
    const keys = await caches.keys();
    return reg && reg.active && !reg.installing && !reg.waiting && keys.length === 1 && keys[0].endsWith(version);
  }, second);
  const kept = await page.evaluate(async () => (await (await caches.match('./')).text()).includes('x-template'));
  assert.ok(kept, 'the new worker keeps the new page');
  assert.deepEqual(problems, []);
});

test('a first visit fetches only the toy it opens before it plays; the other is kept after the first frame', async t => {
  const { address, requests } = serve(t, path.join(root, 'build/web/site'), { log: true });
  const url = await address;
  const site = JSON.parse(/window\.POKITTO_SITE = ([\s\S]*);/.exec(fs.readFileSync(
    path.join(root, 'build/web/site', fs.readdirSync(path.join(root, 'build/web/site')).find(f => /^site\.[0-9a-f]+\.js$/.test(f))), 'utf8'))[1]);
  const files = name => { const e = site.toys.find(x => x.name === name); return [e.js, e.wasm]; };
  // The page's message to keep the other toys waits until the test lets it go.
  const hold = () => {
    const post = ServiceWorker.prototype.postMessage;
    window.heldMessages = [];
    ServiceWorker.prototype.postMessage = function (m) { window.heldMessages.push(() => post.call(this, m)); };
  };
  const { page, problems } = await openPage(t, '', {}, { url: url + '?toy=tiltsand&seed=1', initScript: [hold] });
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => window.heldMessages.length >= 1);
  await page.waitForTimeout(300);
  const fetched = f => requests.some(r => r.endsWith('/' + f));
  for (const f of files('tiltsand')) assert.ok(fetched(f), `${f} fetched`);
  for (const f of files('grainflow')) assert.ok(!fetched(f), `${f} fetched before tiltsand played`);
  await page.evaluate(() => window.heldMessages.forEach(f => f()));
  await page.waitForFunction(async wanted => (await Promise.all(wanted.map(f => caches.match(new URL(f, location.href).href))))
    .every(Boolean), files('grainflow'));
  assert.deepEqual(problems, []);
});
