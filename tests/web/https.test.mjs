// The page over https as ./run.sh web --https serves it: a certificate signed by an authority of the
// computer's own, whose key stays in the user's folder; the authority offered at /ca.crt; a browser that
// does not trust it is told how to, and one that does installs the worker and plays offline.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { root, site, onPath } from './support.mjs';

const makeCert = path.join(root, 'platform/web/make_cert.sh');

function certs(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-tls-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(dir, 'config') };
  const make = san => execFileSync(makeCert, [path.join(dir, 'tls'), san], { env, encoding: 'utf8' });
  return { dir, make, ca: path.join(dir, 'config/pokitto-sand/web-ca.pem'), caKey: path.join(dir, 'config/pokitto-sand/web-ca-key.pem'),
    cert: path.join(dir, 'tls/cert.pem'), key: path.join(dir, 'tls/key.pem') };
}

const openssl = (...args) => execFileSync('openssl', args, { encoding: 'utf8' });

test('the authority is made once, its key the user\'s alone; the server\'s certificate is remade when the addresses change', async t => {
  const c = certs(t);
  assert.match(c.make('DNS:localhost,IP:127.0.0.1'), /Made a certificate authority/);
  assert.equal(fs.statSync(c.caKey).mode & 0o777, 0o600);
  assert.equal(fs.statSync(c.key).mode & 0o077, 0);
  assert.match(openssl('x509', '-in', c.ca, '-noout', '-text'), /CA:TRUE/);
  const leaf = openssl('x509', '-in', c.cert, '-noout', '-text');
  assert.match(leaf, /CA:FALSE/);
  assert.match(leaf, /TLS Web Server Authentication/);
  assert.match(leaf, /DNS:localhost, IP Address:127\.0\.0\.1/);
  assert.match(openssl('verify', '-CAfile', c.ca, c.cert), /OK/);
  // The chain the server sends holds the authority's certificate, never its key.
  assert.doesNotMatch(fs.readFileSync(c.cert, 'utf8'), /PRIVATE KEY/);
  assert.ok(fs.readFileSync(c.cert, 'utf8').includes(fs.readFileSync(c.ca, 'utf8').trim()));

  const ca = fs.readFileSync(c.ca), cert = fs.readFileSync(c.cert);
  assert.equal(c.make('DNS:localhost,IP:127.0.0.1'), '', 'nothing made again');
  assert.ok(fs.readFileSync(c.cert).equals(cert));
  c.make('DNS:localhost,IP:127.0.0.1,IP:192.0.2.7');
  assert.ok(fs.readFileSync(c.ca).equals(ca), 'the authority is kept');
  assert.match(openssl('x509', '-in', c.cert, '-noout', '-text'), /IP Address:192\.0\.2\.7/);
  assert.match(openssl('verify', '-CAfile', c.ca, c.cert), /OK/);
  // Nothing of it in the repository's tree or the site.
  for (const where of [root, site]) assert.ok(!c.caKey.startsWith(where + path.sep));
});

function serveHttps(t, c) {
  const proc = spawn('python3', [path.join(root, 'platform/web/static_server.py'), '--site', site, '--port', '0', '--quiet',
    '--cert', c.cert, '--key', c.key, '--ca-cert', c.ca], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => proc.kill());
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', d => {
      const m = /listening on [\d.]+:(\d+)/.exec(out += d);
      if (m) resolve(`https://127.0.0.1:${m[1]}/`);
    });
    proc.on('exit', code => reject(new Error('static server exited with ' + code)));
  });
}

// The base64 SHA-256 of a certificate's public key, as Chromium's --ignore-certificate-errors-spki-list takes it.
function spki(pem) {
  const der = new crypto.X509Certificate(fs.readFileSync(pem)).publicKey.export({ type: 'spki', format: 'der' });
  return crypto.createHash('sha256').update(der).digest('base64');
}

async function browser(t, { trust, spkiOf }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-web-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
  // Trusting the authority as a phone that installed it would: its key's hash marks the chain as good.
  if (trust) args.push('--ignore-certificate-errors-spki-list=' + spkiOf);
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: onPath('chromium'), headless: true, args, ignoreHTTPSErrors: !trust,
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  t.after(async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  });
  await context.addInitScript(() => { localStorage.setItem('pokitto.helpSeen', '1'); });
  return context;
}

test('over https the server offers its authority at /ca.crt; an untrusting phone is told how to trust it, a trusting one plays offline', { timeout: 90000 }, async t => {
  const c = certs(t);
  c.make('DNS:localhost,IP:127.0.0.1');
  const url = await serveHttps(t, c);
  const body = await new Promise((resolve, reject) => {
    https.get(url + 'ca.crt', { ca: fs.readFileSync(c.ca) }, res => {
      let s = '';
      res.on('data', d => { s += d; });
      res.on('end', () => resolve({ type: res.headers['content-type'], s }));
    }).on('error', reject);
  });
  assert.equal(body.type, 'application/x-x509-ca-cert');
  assert.equal(body.s, fs.readFileSync(c.ca, 'utf8'));

  // The warning let through: the page plays, and says what the certificate keeps from it and how to trust it.
  {
    const context = await browser(t, { trust: false });
    const page = context.pages()[0] || await context.newPage();
    await page.goto(url + '?toy=tiltsand&seed=1');
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
    await page.waitForFunction(() => /does not trust the page's certificate/.test(document.getElementById('page-note').textContent),
      null, { timeout: 10000 });
    const link = page.locator('#page-note a');
    assert.equal(await link.getAttribute('href'), 'ca.crt');
    assert.match(await page.textContent('#page-note'), /Android[\s\S]*Install a certificate[\s\S]*iPhone[\s\S]*Certificate Trust Settings/);
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller), null);
  }
  // Trusted: the worker installs and the page plays offline.
  {
    const context = await browser(t, { trust: true, spkiOf: spki(c.ca) });
    const page = context.pages()[0] || await context.newPage();
    await page.goto(url + '?toy=tiltsand&seed=1');
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15000 });
    assert.equal(await page.evaluate(() => document.getElementById('page-note').hidden), true);
    await page.waitForFunction(async () => {
      const files = POKITTO_SITE.toys.flatMap(t => [t.js, t.wasm]);
      return (await Promise.all(files.map(f => caches.match(new URL(f, location.href).href)))).every(Boolean);
    });
    await context.setOffline(true);
    await page.goto(url + '?toy=grainflow&seed=2');
    await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 10);
    await context.setOffline(false);
  }
});
