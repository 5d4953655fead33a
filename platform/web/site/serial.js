// A real accelerometer board over Web Serial, where the browser has it (navigator.serial): "board" under
// tilt chooses the port, opened at 115200 8N1 as the console's. The board's lines wait in a short queue
// and reach the toy at the pace of the console's line (pace() below), at the start of a step like the
// page's own tilt lines, so they are recorded in a session like any other tilt source. Where the
// browser has no Web Serial the choice is not offered.
'use strict';
(window.pokittoPage ||= {}).serial = page => {
  const { api } = page;
  const supported = 'serial' in navigator && typeof navigator.serial.requestPort === 'function';
  const tiltSelect = document.getElementById('tilt');
  const QUEUE_LINES = 8;        // lines kept while the toy waits: 80 ms of a 100 Hz board
  const LINE_MAX = 64;          // longer is noise, not a board line: cut there
  const state = { port: null, status: 'none', lines: 0, dropped: 0 };
  api.serialBoard = state;
  if (!supported) return { serial: null };

  const option = document.createElement('option');
  option.value = 'serial';
  option.textContent = 'board (serial port)';
  tiltSelect.append(option);

  const queue = [];   // whole lines, their bytes with the line end
  let partial = [];   // bytes since the last line feed
  let lineClock = 0;  // toy milliseconds since the last line went to the toy

  // The pacing of board lines: at most one line every LINE_MS of the toy's clock, as the page's own
  // tilt lines go; a board that sends faster than the toy takes them loses the oldest. One function, so
  // that another rule for the line can take its place.
  const LINE_MS = 10;
  function pace(stepMs) {
    lineClock += stepMs;
    let n = 0;
    for (; lineClock >= LINE_MS; lineClock -= LINE_MS) ++n;
    if (!queue.length) lineClock = Math.min(lineClock, LINE_MS);
    return queue.splice(0, Math.min(n, queue.length));
  }

  function take(bytes) {
    for (const b of bytes) {
      partial.push(b);
      if (b === 10 || partial.length >= LINE_MAX) {
        queue.push(Uint8Array.from(partial));
        partial = [];
        ++state.lines;
        if (queue.length > QUEUE_LINES) queue.shift(), ++state.dropped;
      }
    }
  }

  // A step begins: the lines due go to the toy in one call, as the page's own do.
  function step(stepMs) {
    const m = page.mod;
    const lines = pace(stepMs);
    if (!m || !lines.length) return;
    const heap = m.HEAPU8, start = (m.serialAt ??= m._web_serialBuffer());
    let at = start;
    for (const line of lines) {
      if (at - start + line.length > 256) break;
      heap.set(line, at);
      at += line.length;
    }
    page.timeline.noteSerial(start, m._web_pushSerial(at - start));
  }

  function say(text) {
    page.hint.dataset.kind = 'serial';
    page.hint.textContent = text;
    page.hint.hidden = false;
    page.announce(text);
  }

  async function close() {
    const port = state.port;
    state.port = null;
    if (!port) return;
    try { await port.close(); } catch { /* already gone */ }
  }

  async function read(port) {
    while (port.readable && state.port === port) {
      const reader = port.readable.getReader();
      state.reader = reader;
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          if (value) take(value);
        }
      } catch (e) {
        if (state.port === port) say(`The board stopped sending: ${e.message}.`);
      } finally {
        reader.releaseLock();
      }
      if (state.port !== port) return;
      if (!port.readable) break;
    }
    if (state.port === port) {
      state.status = 'closed';
      say('The board\'s port closed; choose "board" under tilt to open it again.');
      page.updateStatus();
    }
  }

  // 'open', 'none' (no port chosen), 'tap' (the browser wants a tap or click first) or 'failed'.
  async function choose() {
    let port;
    try {
      port = await navigator.serial.requestPort();
    } catch (e) {
      state.status = 'none';
      return e && e.name === 'SecurityError' ? 'tap' : 'none';
    }
    try {
      await port.open({ baudRate: 115200, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' });
    } catch (e) {
      say(`The port could not be opened: ${e.message}.`);
      return 'failed';
    }
    await close();
    queue.length = 0;
    partial = [];
    lineClock = 0;
    state.port = port;
    state.status = 'open';
    if (page.hint.dataset.kind === 'serial') page.hint.hidden = true;
    read(port);
    return 'open';
  }

  let before = tiltSelect.value;
  tiltSelect.addEventListener('change', async () => {
    if (tiltSelect.value !== 'serial') {
      before = tiltSelect.value;
      await close();
      state.status = 'none';
      return;
    }
    const result = await choose();
    if (result === 'tap') {
      // Some browsers count a menu choice as no gesture: the chooser then opens from a button.
      say('Choose the board\'s port: ');
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'tool';
      b.textContent = 'Choose the port';
      b.addEventListener('click', async e => {
        e.stopPropagation();
        const again = await choose();
        if (again === 'none') revert();
        page.updateStatus();
      });
      page.hint.append(b);
      return;
    }
    if (result !== 'open') revert();
    page.updateStatus();
  });
  function revert() {
    if (page.hint.dataset.kind === 'serial') page.hint.hidden = true;
    tiltSelect.value = before;
    tiltSelect.dispatchEvent(new Event('change'));
  }
  navigator.serial.addEventListener?.('disconnect', e => {
    if (e.target !== state.port) return;
    state.port = null;
    state.status = 'closed';
    say('The board was unplugged.');
    page.updateStatus();
  });

  return { serial: { step, active: () => page.tilt.choice === 'serial', state } };
};
