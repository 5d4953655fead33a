// The page on phones from 320 px wide, held either way: every control and the whole picture on the
// screen without scrolling, the picture in whole device pixels where there is room, the status not cut;
// and the notes, which never cover the picture and all go (closed, timed out, or their cause gone).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { serveSite, base, openPage, waitFrames, LCD_W, LCD_H } from './support.mjs';

serveSite();

// Phones' CSS sizes in portrait, with their device pixels per CSS pixel.
const PHONES = [
  { name: 'iPhone SE (1st)', width: 320, height: 568, dpr: 2 },
  { name: 'Galaxy S8', width: 360, height: 740, dpr: 4 },
  { name: 'Moto G4', width: 360, height: 640, dpr: 3 },
  { name: 'iPhone SE (3rd)', width: 375, height: 667, dpr: 2 },
  { name: 'iPhone 14', width: 390, height: 844, dpr: 3 },
  { name: 'iPhone 15', width: 393, height: 852, dpr: 3 },
  { name: 'iPhone 15 Pro Max', width: 430, height: 932, dpr: 3 },
];
const LAYOUTS = PHONES.flatMap(p => [
  { ...p, orientation: 'portrait' },
  { ...p, orientation: 'landscape', width: p.height, height: p.width },
]);
// Landscape with the browser's own bars on the screen too: Chrome's toolbar takes about 56 px.
LAYOUTS.push({ name: 'Moto G4 under a toolbar', width: 640, height: 304, dpr: 3, orientation: 'landscape' });

// A row of controls as another part of the page may put under the picture (eight buttons of a phone's
// touch size), so that the layout is checked with it in place.
function fillStageTools() {
  document.addEventListener('DOMContentLoaded', () => {
    const row = document.getElementById('stage-tools');
    if (!row) return;
    for (const label of ['|<', '<<', '<', 'bar', '>', '>>', '>|', 'port']) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'tool stand-in';
      b.textContent = label;
      b.style.minWidth = b.style.minHeight = '36px';
      row.append(b);
    }
  });
}

// Every visible control's box and the picture's, and what would scroll.
function measure() {
  const box = e => {
    const r = e.getBoundingClientRect();
    return { what: e.id || e.getAttribute('aria-label') || e.textContent.trim(), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  };
  const visible = e => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const controls = [...document.querySelectorAll('#bar button, #bar select, .key, #stage-tools button')].filter(visible);
  const canvas = document.getElementById('lcd'), status = document.getElementById('status');
  return {
    vw: innerWidth, vh: innerHeight, dpr: devicePixelRatio,
    scrollW: document.documentElement.scrollWidth, scrollH: document.documentElement.scrollHeight,
    controls: controls.map(box), picture: box(canvas), status: box(status),
    statusCut: status.scrollWidth > status.clientWidth + 1 || status.scrollHeight > status.clientHeight + 1,
    statusText: status.textContent,
    room: Math.min(document.getElementById('screen').clientWidth * devicePixelRatio / LCD[0],
      document.getElementById('screen').clientHeight * devicePixelRatio / LCD[1]),
    help: box(document.getElementById('help-button')),
    toysRow: box(document.querySelector('#toys button')),
  };
}

const inside = (r, m) => r.left >= -0.5 && r.top >= -0.5 && r.right <= m.vw + 0.5 && r.bottom <= m.vh + 0.5;
const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

// Playing, and (on the smallest screens) replaying a shared session, whose Pause, Step and "Back to
// play" widen the bar.
const SESSION = '#session=' + zlib.deflateSync('# program=tiltsand seed=1 frames=100000 rng=console\n').toString('base64url');
const RUNS = LAYOUTS.flatMap(l => [{ ...l, state: 'playing', query: '?toy=tiltsand&seed=1&tilt=demo' },
  ...(l.width <= 320 || l.height <= 320 ? [{ ...l, state: 'replaying a session', query: '?toy=tiltsand' + SESSION }] : [])]);

for (const l of RUNS) {
  test(`${l.name} in ${l.orientation} (${l.width}x${l.height} at ${l.dpr}x), ${l.state}: every control and the whole picture on the screen`, async t => {
    const { page, problems } = await openPage(t, l.query,
      { viewport: { width: l.width, height: l.height }, deviceScaleFactor: l.dpr, isMobile: true, hasTouch: true },
      { initScript: [fillStageTools] });
    await page.evaluate(size => { window.LCD = size; }, [LCD_W, LCD_H]);
    await waitFrames(page, 70);  // the status has its first second's fps
    await page.waitForTimeout(150);
    if (l.state !== 'playing') assert.ok(await page.locator('#live').isVisible(), 'the session\'s controls are shown');
    const m = await page.evaluate(measure);
    // Every fault of the layout at once, so that one run says all that is wrong with it.
    const faults = [];
    const check = (ok, what) => { if (!ok) faults.push(what); };
    // A phone's browser zooms out a page wider than its screen: the screen is the size asked for.
    check(m.vw === l.width && m.vh === l.height, `the browser shows ${m.vw}x${m.vh} CSS pixels of the page on the screen`);
    m.vw = l.width;
    m.vh = l.height;
    check(m.scrollW <= m.vw && m.scrollH <= m.vh, `the page scrolls: ${m.scrollW}x${m.scrollH}`);
    for (const c of m.controls) {
      check(inside(c, m), `${c.what} is off the screen: ${JSON.stringify(c)}`);
      check(!overlap(c, m.picture), `${c.what} lies over the picture`);
    }
    for (let i = 0; i < m.controls.length; ++i)
      for (let j = i + 1; j < m.controls.length; ++j)
        check(!overlap(m.controls[i], m.controls[j]), `${m.controls[i].what} and ${m.controls[j].what} overlap`);
    check(inside(m.picture, m), `the picture is off the screen: ${JSON.stringify(m.picture)}`);
    check(inside(m.status, m), `the status is off the screen: ${JSON.stringify(m.status)}`);
    // Whole device pixels for each of the LCD's whenever the box has room for one, on the device's grid.
    const scale = (m.picture.right - m.picture.left) * m.dpr / LCD_W;
    if (m.room >= 1) {
      check(Math.abs(scale - Math.floor(m.room)) < 0.01, `scale ${scale} in room for ${m.room}`);
      const offGrid = v => Math.abs(v * m.dpr - Math.round(v * m.dpr));
      check(offGrid(m.picture.left) < 0.1 && offGrid(m.picture.top) < 0.1, `the picture is off the device pixels: ${JSON.stringify(m.picture)}`);
    }
    check(scale >= Math.min(1, m.room) - 0.01, `the picture is smaller than it need be: ${scale}`);
    // "?" is on the first row with the toys, not a row of its own.
    check(Math.abs(m.help.top - m.toysRow.top) < 4, `"?" is not on the toys' row: ${JSON.stringify([m.help, m.toysRow])}`);
    // The status: the toy, the tilt and the fps first, and in portrait nothing of it cut.
    check(/^tiltsand · (tilt demo|session frame \d+\/100000) · \d+ fps · /.test(m.statusText), `the status does not lead with the mode and fps: ${m.statusText}`);
    if (l.orientation === 'portrait') check(!m.statusCut, `the status is cut: ${m.statusText}`);
    check(m.controls.filter(c => /^(\|<|<<|<|bar|>|>>|>\||port)$/.test(c.what)).length === 8, 'the row of more controls is not shown');
    assert.deepEqual(faults, []);
    assert.deepEqual(problems, []);
  });
}

// A note's box and the picture's.
const boxes = async () => {
  // After the picture has been fitted to the room the notes leave it (before the next paint).
  await new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const r = e => e.getBoundingClientRect().toJSON();
  return {
    picture: r(document.getElementById('lcd')),
    notes: [...document.querySelectorAll('#notes .note')].filter(n => !n.hidden).map(n => ({ ...r(n), text: n.textContent })),
  };
};
function assertClear(b) {
  for (const n of b.notes) assert.ok(n.bottom <= b.picture.top + 0.5 || n.top >= b.picture.bottom - 0.5,
    `a note lies over the picture: ${JSON.stringify(b)}`);
}

test('on a phone in landscape, the notes after Stop and Share lie beside the picture, never over it, and close', async t => {
  const { page, context, problems } = await openPage(t, '?toy=tiltsand&seed=3&tilt=demo',
    { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.click('#record');
  await waitFrames(page, 40);
  const download = page.waitForEvent('download');
  await page.click('#record');
  await download;
  await page.waitForFunction(() => /Saved /.test(document.getElementById('session-note').textContent));
  assertClear(await page.evaluate(boxes));
  await page.click('#share');
  await page.waitForFunction(() => !document.getElementById('share-link').hidden);
  const shared = await page.evaluate(boxes);
  assert.equal(shared.notes.filter(n => /link to this/.test(n.text)).length, 1);
  assertClear(shared);
  // The link stays until it is closed: it is there to be copied.
  await page.click('.note:has(#share-link) > .close');
  assert.ok(await page.evaluate(() => document.getElementById('share-link').hidden && document.getElementById('session-note').hidden
    && document.getElementById('share-link').closest('.note').hidden));
  assert.deepEqual(problems, []);
});

test('over plain http the "needs https" hint goes by itself once the page is used, and at once when closed', async t => {
  // A name for this computer that is not localhost: the page is then no secure context, as on a LAN.
  const port = new URL(base).port;
  const { page, problems } = await openPage(t, '', {
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--host-resolver-rules=MAP phone.test 127.0.0.1',
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [])],
  }, { url: `http://phone.test:${port}/?toy=tiltsand&seed=1` });
  assert.equal(await page.evaluate(() => window.isSecureContext), false);
  assert.match(await page.textContent('#hint'), /needs https/);
  assertClear(await page.evaluate(boxes));
  // Nobody has used the page yet: nobody has read it.
  await page.waitForTimeout(9000);
  assert.equal(await page.evaluate(() => document.getElementById('hint').hidden), false, 'gone unread');
  await page.touchscreen.tap(200, 300);
  const shownAt = Date.now();
  await page.waitForFunction(() => document.getElementById('hint').hidden, null, { timeout: 25000 });
  const seconds = (Date.now() - shownAt) / 1000;
  assert.ok(seconds > 3, `gone after ${seconds} s: too soon to read`);
  assert.ok(await page.evaluate(() => document.getElementById('hint').closest('.note').hidden));

  // Closed by hand at once on the next load.
  await page.reload();
  await page.waitForFunction(() => window.pokitto && pokitto.frameCount > 0);
  await page.locator('#hint + .close').click();
  assert.ok(await page.evaluate(() => document.getElementById('hint').hidden));
  assert.deepEqual(problems, []);
});
