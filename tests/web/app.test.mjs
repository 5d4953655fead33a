// The web page as an app: help, fullscreen and menu, the file: message, manifest, service worker and
// offline play, the static server, and ./run.sh web --lan.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import zlib from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import { serveSite, startServer, base, openPage, root, site, waitFrames, SCREEN_ARG } from './support.mjs';

serveSite();

// ---- help, fullscreen, menu ----

// The motion permission (as iOS asks it) and the orientation lock, stood in for so the test sees the calls.
function recordAsks() {
  window.asks = [];
  for (const k of [window.DeviceMotionEvent, window.DeviceOrientationEvent])
    if (k) k.requestPermission = () => (window.asks.push(k.name), Promise.resolve('granted'));
  screen.orientation.lock = o => (window.asks.push('lock ' + o), Promise.resolve());
}

test('help shows on the first visit and on "?"; its tap asks for motion; fullscreen locks landscape; the menu lists the build\'s toys', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=1', { hasTouch: true, isMobile: true },
    { help: true, initScript: [recordAsks] });
  const help = page.locator('#help');
  assert.ok(await help.isVisible(), 'help on the first visit');
  assert.match(await help.textContent(), /^\s*tiltsand\s+256 grains[\s\S]*Tilt: pours the sand[\s\S]*C[\s\S]*test mode[\s\S]*B[\s\S]*A/);
  assert.deepEqual(await page.evaluate(() => window.asks), [], 'nothing asked before a tap');
  await page.getByRole('button', { name: 'Tap to start' }).click();
  assert.ok(!(await help.isVisible()));
  assert.deepEqual((await page.evaluate(() => window.asks)).sort(), ['DeviceMotionEvent', 'DeviceOrientationEvent']);
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
  assert.ok(!(await help.isVisible()), 'no help on the second visit');
  await page.getByRole('button', { name: 'Help' }).click();
  assert.ok(await help.isVisible(), 'help on "?"');
  await page.getByRole('button', { name: 'Tap to start' }).click();

  await page.getByRole('button', { name: 'Fullscreen' }).click();
  await page.waitForFunction(() => document.fullscreenElement === document.documentElement);
  await page.waitForFunction(() => window.asks.includes('lock landscape'));
  await waitFrames(page, 3);

  // The build's toy list: toys.txt's, then any extra folders it was configured with.
  const toys = fs.readFileSync(path.join(root, 'build/web/toys.txt'), 'utf8').split('\n').filter(Boolean);
  assert.deepEqual(await page.$$eval('#toys button', bs => bs.map(b => b.textContent)), toys);
  assert.deepEqual(problems, []);
});

test('opened from file: the page says how to serve it', async t => {
  const { page, problems } = await openPage(t, '', {}, { waitForFrames: false, url: 'file://' + path.join(site, 'index.html') });
  await page.waitForSelector('#unserved', { state: 'visible' });
  assert.match(await page.textContent('#unserved'), /\.\/run\.sh web/);
  // Nothing but the manifest, which browsers do not read from file: either, fails to load.
  assert.deepEqual(problems.filter(p => !/^Failed to load resource|manifest/i.test(p)), []);
});

// ---- an app: manifest, service worker, offline ----

test('the manifest is parsed with its icons, the service worker takes over, and the page plays offline', async t => {
  const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=1&tilt=demo');
  const cdp = await context.newCDPSession(page);
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, []);
  const m = JSON.parse(manifest.data);
  assert.equal(m.orientation, 'landscape');
  assert.ok(['fullscreen', 'standalone'].includes(m.display));
  assert.ok(m.theme_color && m.background_color && m.short_name && m.name);
  const sizes = m.icons.map(i => `${i.sizes} ${i.purpose}`);
  for (const want of ['192x192 any', '512x512 any', '512x512 maskable']) assert.ok(sizes.includes(want), sizes.join());
  for (const icon of m.icons) {
    const res = await page.request.get(new URL(icon.src, base).href);
    assert.equal(res.headers()['content-type'], 'image/png');
  }
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  const installability = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installability.installabilityErrors, []);

  // The other toy is kept once this one has shown a frame.
  await page.waitForFunction(async () => {
    const files = POKITTO_SITE.toys.flatMap(t => [t.js, t.wasm]);
    return (await Promise.all(files.map(f => caches.match(new URL(f, location.href).href)))).every(Boolean);
  });
  await context.setOffline(true);
  for (const toy of ['grainflow', 'tiltsand']) {
    await page.goto(`${base}?toy=${toy}&seed=2&tilt=demo`);
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 10);
    assert.equal(await page.evaluate(() => pokitto.toy), toy);
  }
  await context.setOffline(false);
  assert.deepEqual(problems, []);
});

test('a rebuilt site shows at the next load and then offline', async t => {
  // A site of its own, assembled as the build does, under two versions.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-site-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const assemble = version => execFileSync('python3', [path.join(root, 'platform/web/assemble_site.py'),
    '--src', path.join(root, 'platform/web/site'), '--modules', path.join(root, 'build/web/modules'), '--out', dir,
    '--toys', 'tiltsand;grainflow', '--version', version,
    '--screen', SCREEN_ARG]);
  assemble('1.0.0');
  const own = startServer(dir);
  t.after(() => own.proc.kill());
  const ownBase = await own.address;
  const { page, context, problems } = await openPage(t, '', {}, { url: ownBase + '?toy=tiltsand&seed=1' });
  assert.match(await page.evaluate(() => pokitto.version), /^1\.0\.0\+/);
  await page.evaluate(() => navigator.serviceWorker.ready);

  assemble('2.0.0');
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
  assert.match(await page.evaluate(() => pokitto.version), /^2\.0\.0\+/, 'the next load shows the new build');
  // The new worker keeps the new build; once it runs, the old one's files are gone.
  await page.waitForFunction(async () => {
    const keys = await caches.keys();
    const reg = await navigator.serviceWorker.getRegistration();
    return keys.length === 1 && keys[0].includes('2.0.0') && reg && reg.active && !reg.installing && !reg.waiting;
  });
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 10);
  assert.match(await page.evaluate(() => pokitto.version), /^2\.0\.0\+/);
  await context.setOffline(false);
  assert.deepEqual(problems, []);
});

// ---- the server ----

test('the server sends the precompressed copies with their encoding and caches only hashed names for long', async () => {
  const get = (file, encoding) => new Promise((resolve, reject) => {
    const req = http.get(base + file, { headers: encoding ? { 'Accept-Encoding': encoding } : {} }, res => {
      const parts = [];
      res.on('data', d => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('error', reject);
  });
  const names = fs.readdirSync(site);
  const wasm = names.find(n => /^tiltsand\.[0-9a-f]{10}\.wasm$/.test(n));
  assert.ok(wasm, 'a hashed wasm');
  const raw = fs.readFileSync(path.join(site, wasm));
  for (const { encoding, want, decode } of [
    { encoding: 'gzip, deflate, br', want: 'br', decode: zlib.brotliDecompressSync },
    { encoding: 'gzip', want: 'gzip', decode: zlib.gunzipSync },
    { encoding: 'br;q=0, gzip', want: 'gzip', decode: zlib.gunzipSync },
    { encoding: null, want: undefined, decode: b => b },
  ]) {
    const res = await get(wasm, encoding);
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-encoding'], want, `Accept-Encoding: ${encoding}`);
    assert.equal(res.headers['content-type'], 'application/wasm');
    assert.equal(res.headers.vary, 'Accept-Encoding');
    assert.equal(res.headers['cache-control'], 'public, max-age=31536000, immutable');
    assert.ok(decode(res.body).equals(raw), 'the body is the file');
  }
  for (const file of ['', 'index.html', 'sw.js', 'manifest.webmanifest']) {
    const res = await get(file, 'gzip');
    assert.equal(res.status, 200, file);
    assert.equal(res.headers['cache-control'], 'no-cache', file);
  }
  assert.equal((await get('no-such-file.js', 'gzip')).status, 404);
  assert.equal((await get('../CMakeLists.txt')).status, 404);
});

// Over http, so the test leaves the https certificate of build/web/tls alone; --https prints the same.
test('./run.sh web --lan prints the phone\'s address and its QR code', async t => {
  // hostname -I stands in for the machine's addresses; the rest is the real script.
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-bin-'));
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  fs.writeFileSync(path.join(bin, 'hostname'), '#!/bin/sh\necho "192.0.2.7 2001:db8::7"\n', { mode: 0o755 });
  const port = String(20000 + Math.floor(Math.random() * 20000));
  const serve = spawn(path.join(root, 'run.sh'), ['web', '--lan', '--port', port],
    { env: { ...process.env, PATH: bin + path.delimiter + process.env.PATH }, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => serve.kill());
  const out = await new Promise((resolve, reject) => {
    let text = '';
    serve.stdout.on('data', d => {
      text += d;
      if (/listening on /.test(text)) resolve(text);
    });
    serve.on('exit', code => reject(new Error(`run.sh web exited with ${code}: ${text}`)));
  });
  const url = `http://192.0.2.7:${port}/`;
  assert.match(out, new RegExp(`phone ${url.replace(/[.]/g, '\\.')}`));
  assert.ok(!out.includes('2001:db8'), 'no IPv6 address for the phone');
  const qr = execFileSync('qrencode', ['-t', 'ANSIUTF8', '-m', '2', url], { encoding: 'utf8' });
  assert.ok(out.includes(qr), 'the QR code of the phone\'s address');
});
