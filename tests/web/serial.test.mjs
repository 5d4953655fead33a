// A real board over Web Serial, stood in for by a port object whose readable stream carries a board's
// lines: the port is opened as the console's (115200 8N1), its lines tilt the toy at the console's line
// pace, and a session records them for the desktop to replay. Without Web Serial there is no such choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, FRAME, hostBin, openPage, screenIndices, grainCells, mean, waitFrames } from './support.mjs';

serveSite();

// navigator.serial with one port; window.feedSerial(text) is what the board sends, in the chunks given.
function standInSerial(options = {}) {
  const encoder = new TextEncoder();
  let refusals = options.refuseFirst ? 1 : 0;
  let controller;
  window.serialOpened = [];
  const port = {
    readable: null,
    writable: null,
    async open(options) {
      window.serialOpened.push(options);
      this.readable = new ReadableStream({ start(c) { controller = c; } });
    },
    async close() { controller && controller.close(); },
  };
  window.feedSerial = text => controller.enqueue(encoder.encode(text));
  const requestPort = async () => {
    if (refusals-- > 0) throw new DOMException('Must be handling a user gesture to show a permission request.', 'SecurityError');
    return port;
  };
  const serial = { requestPort, getPorts: async () => [port], addEventListener() {} };
  Object.defineProperty(Navigator.prototype, 'serial', { configurable: true, get: () => serial });
}
function noSerial() {
  delete Navigator.prototype.serial;
}

test('a board on a serial port (a stand-in) is opened at 115200 8N1, tilts the toy, and is recorded', async t => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pokitto-serial-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const { page, problems } = await openPage(t, '?toy=tiltsand&seed=4&tilt=none', {}, { initScript: [standInSerial] });
  await page.getByRole('button', { name: 'Record' }).click();
  await page.waitForFunction(() => document.getElementById('record').textContent === 'Stop');
  await page.selectOption('#tilt', 'serial');
  await page.waitForFunction(() => window.serialOpened.length === 1 && pokitto.serialBoard.status === 'open');
  assert.deepEqual(await page.evaluate(() => window.serialOpened[0]),
    { baudRate: 115200, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' });
  // A board tilted to the right at 100 lines a second, each line in two chunks.
  await page.evaluate(() => {
    window.feeding = setInterval(() => { feedSerial('x900y0'); feedSerial('z400#\r\n'); }, 10);
  });
  await waitFrames(page, 240);
  await page.evaluate(() => clearInterval(window.feeding));
  await page.waitForTimeout(100);
  const stats = await page.evaluate(() => (pokitto.updateStatus?.(), { lines: pokitto.serialBoard.lines }));
  assert.ok(stats.lines > 100, `${stats.lines} lines from the board`);
  assert.match(await page.textContent('#status'), /tilt serial board/);
  const cells = grainCells(await screenIndices(page));
  assert.ok(mean(cells, 'x') > 40, `the grains lie to the right: mean x ${mean(cells, 'x').toFixed(1)} of 55`);

  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Stop' }).click();
  const text = fs.readFileSync(await (await download).path(), 'utf8');
  const lines = text.split('\n').filter(l => / serial x900y0z400#\\r\\n$/.test(l));
  assert.ok(lines.length > 100, `${lines.length} board lines recorded`);
  // Paced: never more lines in a frame than the console's line carries in 17 ms (two).
  const perFrame = new Map();
  for (const l of lines) perFrame.set(l.split(' ')[0], (perFrame.get(l.split(' ')[0]) || 0) + 1);
  assert.ok(Math.max(...perFrame.values()) <= 2, 'at most two lines a frame');
  const accepted = await page.evaluate(() => pokitto.stats);
  assert.equal(accepted.rejected, 0);
  const file = path.join(dir, 'board.txt');
  fs.writeFileSync(file, text);
  const dump = path.join(dir, 'host.bin');
  execFileSync(hostBin('tiltsand'), ['--headless', '--script', file, '--dump', dump]);
  const host = fs.readFileSync(dump);
  const frames = host.length / FRAME;
  const hashes = await page.evaluate(() => pokitto.frameHashes);
  const fnv = b => { let h = 0x811c9dc5; for (const x of b) h = Math.imul(h ^ x, 0x01000193); return h >>> 0; };
  for (let f = 0; f < frames; ++f) assert.equal(fnv(host.subarray(f * FRAME, (f + 1) * FRAME)), hashes[f], `frame ${f}`);
  assert.deepEqual(problems, []);
});

test('a browser that wants a tap before its port chooser gets one from a button', async t => {
  const { page, problems } = await openPage(t, '?toy=grainflow&tilt=none', {}, { initScript: [standInSerial, { refuseFirst: true }] });
  await page.selectOption('#tilt', 'serial');
  await page.getByRole('button', { name: 'Choose the port' }).click();
  await page.waitForFunction(() => pokitto.serialBoard.status === 'open');
  assert.equal(await page.inputValue('#tilt'), 'serial');
  assert.equal(await page.isHidden('#hint'), true);
  await page.evaluate(() => { window.feeding = setInterval(() => feedSerial('x0y900z400#\r\n'), 10); });
  await page.waitForFunction(() => pokitto.serialBoard.lines > 50 && pokitto.stats.accepted > 20, null, { timeout: 10000 });
  await page.evaluate(() => clearInterval(window.feeding));
  assert.ok(await page.evaluate(() => pokitto.frameCount > 0 && pokitto.tiltLines === 0), 'the page sent none of its own lines');
  assert.deepEqual(problems, []);
});

test('where the browser has no Web Serial, no board is offered', async t => {
  const { page, problems } = await openPage(t, '?toy=tiltsand', {}, { initScript: [noSerial] });
  const values = await page.$$eval('#tilt option', os => os.map(o => o.value));
  assert.ok(values.includes('demo'));
  assert.ok(!values.includes('serial'), `offered: ${values}`);
  assert.deepEqual(problems, []);
});
