// --tilt phone end to end: the desktop player (build/host, headless) serves its phone page; Chromium,
// with a phone's viewport and touch, opens it, taps to start and fires devicemotion events. The player's
// recorded session must hold the board lines of those readings and replay headless to the same frames;
// requests without the token, a second phone and bad readings are turned away and counted.
//   POKITTO_ROOT=/path/to/repo node --test phone.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { FRAME, SCREEN_ANGLES, TABLES_PATH, TILTED_MOTION, onPath, turnScreen } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = process.env.POKITTO_ROOT || path.resolve(here, '../..');
const player = path.join(root, 'build/host/tiltsand/tiltsand');
const G = 9.80665;

// The player headless with --tilt phone, its certificate in a directory of the test's own.
async function startPlayer(t, dir, extra = []) {
  const proc = spawn(player, ['--headless', '--tilt', 'phone', '--phone-port', '0', ...extra], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(dir, 'config'), POKITTO_PHONE_TOKEN: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '', err = '';
  proc.stdout.on('data', d => { out += d; });
  proc.stderr.on('data', d => { err += d; });
  const started = Date.now();
  const exited = new Promise(resolve => proc.on('exit', (code, signal) =>
    resolve({ code, signal, seconds: (Date.now() - started) / 1000 })));
  t.after(() => proc.exitCode === null && proc.kill('SIGKILL'));
  const url = await new Promise((resolve, reject) => {
    const timer = setInterval(() => {
      const m = /open (https:\/\/\S+\/) on a phone/.exec(out);
      if (m) clearInterval(timer), resolve(m[1]);
    }, 20);
    exited.then(e => { clearInterval(timer); reject(new Error(`player exited ${JSON.stringify(e)}: ${err}${out}`)); });
  });
  return { proc, url, exited, output: () => out, errors: () => err };
}

async function phoneBrowser(t) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-phone-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // The player's certificate is its own: the test accepts it as a user would.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: onPath('chromium'), headless: true, args, ignoreHTTPSErrors: true,
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  t.after(async () => {
    await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  });
  return context;
}

// The accelerationIncludingGravity that the page turns into board reading (x, y, z): its mapping is the
// web page's, gravity in the screen's axes at 1000 per g (a flat phone, screen up, reads 0, 0, 1000).
const motionFor = ([x, y, z]) => ({ x: -x / 1000 * G, y: y / 1000 * G, z: z / 1000 * G });

function boardLines(session) {
  return [...session.matchAll(/^\d+ serial x(-?\d+)y(-?\d+)z(-?\d+)#\\r\\n$/gm)].map(m => [+m[1], +m[2], +m[3]]);
}

test('phone readings become board lines; the session replays to the same frames; bad input is refused and counted',
  { timeout: 90000 }, async t => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-phone-run-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const session = path.join(dir, 'session.txt'), live = path.join(dir, 'live.bin'), replay = path.join(dir, 'replay.bin');
    const p = await startPlayer(t, dir, ['--seed', '7', '--record-session', session, '--dump', live]);
    assert.match(p.url, /^https:\/\/[\d.]+:\d+\/[0-9A-F]{24}\/$/);
    const origin = new URL(p.url).origin;
    const token = new URL(p.url).pathname.split('/')[1];

    const context = await phoneBrowser(t);
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    page.on('pageerror', e => problems.push(e.message));

    // Without the token there is no page, and a token of the right shape but not the session's is no better.
    const wrong = token.replace(/./, c => (c === 'A' ? 'B' : 'A'));
    for (const bad of ['/', '/ws', `/${wrong}/`, `/${token}x/`, `/${token}/page.js`]) {
      const r = await page.goto(origin + bad);
      assert.equal(r.status(), 404, bad);
    }

    await page.goto(p.url);
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    assert.equal(await page.evaluate(() => phoneBoard.state), 'idle');
    await page.tap('#start');
    await page.waitForFunction(() => phoneBoard.state === 'connected');

    // Sockets without the token, or with another, are refused at the upgrade and never open.
    const refused = await page.evaluate(async urls => Promise.all(urls.map(u => new Promise(resolve => {
      const ws = new WebSocket(u);
      ws.onopen = () => resolve('opened');
      ws.onclose = e => resolve(`closed ${e.code}`);
    }))), [`wss://${new URL(p.url).host}/ws`, `wss://${new URL(p.url).host}/${wrong}/ws`,
      `wss://${new URL(p.url).host}/${token}/`]);
    assert.deepEqual(refused, ['closed 1006', 'closed 1006', 'closed 1006']);

    // A second phone, with the token, is refused while the first is connected, and told why.
    const second = await page.evaluate(u => new Promise(resolve => {
      const ws = new WebSocket(u);
      ws.onclose = e => resolve({ code: e.code, reason: e.reason });
    }), p.url.replace('https:', 'wss:') + 'ws');
    assert.deepEqual(second, { code: 1008, reason: 'another phone is connected' });
    assert.equal(await page.evaluate(() => phoneBoard.state), 'connected');

    // Readings held a while each; the last beyond 3 g, which the page limits as the web page does.
    const readings = [[300, -200, 930], [-700, 500, 510], [0, 0, 1000], [1200, 40, -80], [-4500, 0, 0]];
    const expected = [[300, -200, 930], [-700, 500, 510], [0, 0, 1000], [1200, 40, -80], [-3000, 0, 0]];
    for (const r of readings) {
      const sent = await page.evaluate(() => phoneBoard.sent);
      await page.evaluate(a => dispatchEvent(new DeviceMotionEvent('devicemotion',
        { accelerationIncludingGravity: a, interval: 16 })), motionFor(r));
      await page.waitForFunction(n => phoneBoard.sent > n, sent);
      await page.waitForTimeout(150);
    }

    // Messages that are no reading, and readings out of range, straight down the page's socket.
    const malformed = ['garbage', '1,2', '1,2,3,4', 'NaN,0,0', 'Infinity,0,0', '1.5,0,0', ' 1,2,3', '1,2,3 ', '',
      '+1,2,3', '1,,3', '0x10,0,0', '1e3,0,0', 'x'.repeat(200)];
    const outOfRange = ['3001,0,0', '0,-3001,0', '0,0,99999999999999999999'];
    await page.evaluate(([bad, far]) => {
      for (const m of bad) phoneBoard.socket.send(m);
      phoneBoard.socket.send(new Uint8Array([49, 44, 50, 44, 51]));  // "1,2,3", but binary
      for (const m of far) phoneBoard.socket.send(m);
      phoneBoard.socket.send('3000,-3000,0');  // the bounds themselves are readings
    }, [malformed, outOfRange]);
    await page.waitForTimeout(300);

    // The phone goes: the board eases back to level, as --tilt keys does on release.
    await page.close();
    await new Promise(resolve => setTimeout(resolve, 3000));  // from 3 g to level takes about 2.2 s
    p.proc.kill('SIGTERM');
    const exit = await p.exited;
    assert.equal(exit.code, 0, p.errors() + p.output());
    assert.deepEqual(problems, []);

    const out = p.output();
    assert.match(out, /phone: connected from /);
    assert.match(out, /phone: refused .*another phone is connected/);
    assert.match(out, /phone: disconnected/);
    const counts = /phone: (\d+) readings taken, (\d+) dropped \((\d+) malformed, (\d+) out of range\), 1 connection, 1 second phone refused/.exec(out);
    assert.ok(counts, out);
    assert.equal(+counts[3], malformed.length + 1);
    assert.equal(+counts[4], outOfRange.length);

    const text = fs.readFileSync(session, 'utf8');
    const lines = boardLines(text);
    // Level until the phone's first reading, then each reading in turn (held, one line each 10 ms).
    const distinct = lines.filter((l, i) => i === 0 || l.join() !== lines[i - 1].join()).map(l => l.join());
    const atFirst = distinct.indexOf(expected[0].join());
    assert.ok(atFirst >= 0, 'no line of the first reading');
    assert.deepEqual(distinct.slice(0, atFirst), atFirst ? ['0,0,1000'] : []);
    assert.deepEqual(distinct.slice(atFirst, atFirst + expected.length + 1),
      [...expected, [3000, -3000, 0]].map(r => r.join()));
    for (const r of lines) assert.ok(r.every(v => Math.abs(v) <= 3000), `a line beyond the bounds: ${r}`);
    // After the phone went, from its last tilt to level.
    const after = distinct.slice(atFirst + expected.length + 1);
    assert.ok(after.length > 5, 'no easing after the phone went');
    assert.equal(after[after.length - 1], '0,0,1000');
    for (let i = 1; i < after.length; ++i) {
      const [x0, y0] = after[i - 1].split(',').map(Number), [x1, y1] = after[i].split(',').map(Number);
      assert.ok(Math.abs(x1) <= Math.abs(x0) && Math.abs(y1) <= Math.abs(y0), `not easing: ${after[i - 1]} ${after[i]}`);
    }
    // 100 lines a second of the run, as the virtual boards send them, whatever the phone's own rate.
    const frames = +/frames=(\d+)/.exec(text)[1];
    assert.ok(lines.length <= exit.seconds * 100 + 10 && lines.length >= (exit.seconds - 1.5) * 100,
      `${lines.length} lines in ${exit.seconds} s`);

    execFileSync(player, ['--headless', '--script', session, '--dump', replay]);
    const a = fs.readFileSync(live), b = fs.readFileSync(replay);
    assert.equal(a.length, frames * FRAME);
    assert.ok(a.equals(b), 'the replay differs from the live run');
  });

test('the phone page maps its readings per screen orientation, as the web page does', { timeout: 30000 }, async t => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-phone-run-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const p = await startPlayer(t, dir);
  const context = await phoneBrowser(t);
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on('pageerror', e => problems.push(e.message));
  await page.goto(p.url);
  for (const { angle, type, want } of SCREEN_ANGLES) {
    await turnScreen(page, context, angle, type);
    await page.evaluate(a => dispatchEvent(new DeviceMotionEvent('devicemotion', { accelerationIncludingGravity: a })),
      TILTED_MOTION);
    assert.deepEqual(await page.evaluate(() => phoneBoard.reading), want, `screen at ${angle} degrees`);
  }
  assert.deepEqual(problems, []);
  p.proc.kill('SIGTERM');
  await p.exited;
});

test('the server listens only for --tilt phone, and on the addresses it prints', { timeout: 30000 }, async t => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-phone-run-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const listening = pid => execFileSync('ss', ['-Hltnp'], { encoding: 'utf8' }).split('\n')
    .filter(l => l.includes(`pid=${pid},`)).map(l => l.trim().split(/\s+/)[3]);

  const demo = spawn(player, ['--headless', '--tilt', 'demo', '--frames', '100000'], { stdio: 'ignore' });
  t.after(() => demo.exitCode === null && demo.kill('SIGKILL'));
  await new Promise(resolve => setTimeout(resolve, 500));
  assert.deepEqual(listening(demo.pid), []);
  demo.kill('SIGTERM');

  const p = await startPlayer(t, dir);
  const printed = [...p.output().matchAll(/https:\/\/([\d.]+:\d+)\//g)].map(m => m[1]);
  assert.deepEqual(listening(p.proc.pid).sort(), [...new Set(printed)].sort());
  assert.ok(!printed.some(a => a.startsWith('127.')), 'listens on loopback');
  // The certificate is made once and kept.
  const cert = path.join(dir, 'config/pokitto-sand/phone-cert.pem');
  assert.match(p.output(), /made now/);
  assert.equal(fs.statSync(path.join(dir, 'config/pokitto-sand/phone-key.pem')).mode & 0o077, 0);
  const first = fs.readFileSync(cert);
  p.proc.kill('SIGTERM');
  await p.exited;
  const again = await startPlayer(t, dir);
  assert.doesNotMatch(again.output(), /made now/);
  assert.ok(fs.readFileSync(cert).equals(first));
  again.proc.kill('SIGTERM');
  await again.exited;
});

function haveTools(...names) {
  try {
    names.forEach(onPath);
    return true;
  } catch {
    return false;
  }
}

test('the window shows the printed code until a phone connects, and again when it goes; its title says which', { timeout: 60000,
  skip: !haveTools('Xvfb', 'xdotool', 'xwd') && 'needs Xvfb, xdotool and xwd (tools/deps/desktop.txt)' }, async t => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-phone-run-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  t.after(() => xvfb.kill());
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', d => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    xvfb.on('exit', code => reject(new Error('Xvfb exited ' + code)));
  });
  const env = { ...process.env, DISPLAY: display, XDG_CONFIG_HOME: path.join(dir, 'config'), POKITTO_PHONE_TOKEN: '' };
  delete env.WAYLAND_DISPLAY;
  const proc = spawn(player, ['--tilt', 'phone', '--phone-port', '0', '--scale', '2', '--seed', '3'],
    { env, stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => proc.exitCode === null && proc.kill('SIGKILL'));
  let out = '';
  proc.stdout.on('data', d => { out += d; });
  const x = (...args) => execFileSync(args[0], args.slice(1), { env, encoding: 'utf8', timeout: 20000 }).trim();
  const wid = x('xdotool', 'search', '--sync', '--onlyvisible', '--name', '^tiltsand').split('\n')[0];
  const stdoutFile = path.join(dir, 'stdout.txt');
  const check = async (mode, title) => {
    await new Promise(resolve => setTimeout(resolve, 800));  // the strip and title follow within 500 ms
    const shot = path.join(dir, mode + '.xwd');
    fs.writeFileSync(shot, execFileSync('xwd', ['-id', wid, '-silent'], { env }));
    fs.writeFileSync(stdoutFile, out);
    execFileSync('python3', [path.join(here, 'phone_window.py'), mode, shot, '2', stdoutFile],
      { stdio: 'inherit', env: { ...process.env, POKITTO_TABLES_JSON: TABLES_PATH } });
    assert.match(x('xdotool', 'getwindowname', wid), title);
  };
  for (let i = 0; i < 100 && !/fingerprint with/.test(out); ++i) await new Promise(resolve => setTimeout(resolve, 50));
  const url = /open (https:\/\/\S+\/) on a phone/.exec(out)[1];
  await check('shows', / - phone: scan the code - /);

  const context = await phoneBrowser(t);
  const page = context.pages()[0] || await context.newPage();
  await page.goto(url);
  await page.tap('#start');
  await page.waitForFunction(() => phoneBoard.state === 'connected');
  await check('hides', / - phone connected - /);
  await page.close();
  await check('shows', / - phone: scan the code - /);
  proc.kill('SIGTERM');
  await new Promise(resolve => proc.on('exit', resolve));
});
