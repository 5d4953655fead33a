// The page's tilt: the motion sensor (and asking for it), a drag on the canvas, the demo's turning, or
// none, as the tilt menu chooses.
'use strict';
(window.pokittoPage ||= {}).tilt = page => {
  const { canvas, hint } = page;
  const replay = page.urlReplay;
  const tiltSelect = document.getElementById('tilt');
  const tilt = {
    choice: 'auto',
    sensor: null,    // latest gravity from the device, in screen axes
    drag: null,      // the tilt of the drag in progress
    dragged: false,  // the user has dragged: auto leaves the demo for good
    demoMs: 0,       // the demo's clock: the toys' 17 ms a frame, so it turns alike on every display
  };
  const tiltParam = page.params.get('tilt');
  if ([...tiltSelect.options].some(o => o.value === tiltParam)) tilt.choice = tiltParam;
  tiltSelect.value = tilt.choice;
  tiltSelect.addEventListener('change', () => {
    tilt.choice = tiltSelect.value;
    const url = new URL(location.href);
    url.searchParams.set('tilt', tilt.choice);
    history.replaceState(null, '', url);
    tiltSelect.blur();
  });

  pokittoMotion.listen((gravity, kind) => {
    if (!tilt.sensor && hint.dataset.kind === 'sensor') hint.hidden = true;
    tilt.sensor = { ...gravity, kind };
  });

  // Browsers that ask (iOS) ask inside a tap. A refusal, or a request that fails, is said, with the
  // choice of asking again or playing by touch and keys; the status then says so in place of "waiting".
  const askers = pokittoMotion.askers;
  let asking = false;
  tilt.permission = askers.length ? 'unasked' : 'not needed';
  function askForSensor(again = false) {
    if (asking || (tilt.permission !== 'unasked' && !again) || !askers.length || replay) return;
    asking = true;
    tilt.permission = 'asking';
    if (window.isSecureContext && hint.dataset.kind === 'sensor') hint.hidden = true;
    Promise.allSettled(askers.map(k => k.requestPermission())).then(results => {
      asking = false;
      const failed = results.find(r => r.status === 'rejected');
      const denied = results.some(r => r.status === 'fulfilled' && r.value !== 'granted');
      tilt.permission = failed ? 'failed' : denied ? 'denied' : 'granted';
      if (tilt.permission === 'granted') {
        if (hint.dataset.kind === 'permission') hint.hidden = true;
        return;
      }
      const why = failed ? `The motion sensor could not be asked for${failed.reason && failed.reason.message ? ` (${failed.reason.message})` : ''}.`
        : 'The motion sensor was not allowed.';
      showHint('permission', why + ' ', [
        ['Ask again', () => askForSensor(true)],
        ['Play by touch and keys', playWithoutSensor],
      ]);
      page.updateStatus();
    });
  }
  function playWithoutSensor() {
    hint.hidden = true;
    tilt.choice = 'mouse';
    tiltSelect.value = 'mouse';
    const url = new URL(location.href);
    url.searchParams.set('tilt', 'mouse');
    history.replaceState(null, '', url);
    page.updateStatus();
  }
  if (askers.length && !replay) {
    addEventListener('touchend', () => askForSensor());
    addEventListener('click', () => askForSensor());
  }
  if (page.touchScreen && !replay) {
    if (!window.isSecureContext) {
      showHint('sensor', 'The motion sensor needs https or localhost; drag on the screen to tilt meanwhile.');
    } else if (askers.length) {
      showHint('sensor', 'Tap anywhere to let the page use the motion sensor.');
    }
  }
  function showHint(kind, text, actions = []) {
    hint.dataset.kind = kind;
    hint.textContent = text;
    for (const [label, act] of actions) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'tool';
      b.textContent = label;
      b.addEventListener('click', e => {
        e.stopPropagation();
        act();
      });
      hint.append(b, ' ');
    }
    hint.hidden = false;
    if (actions.length) page.announce(text);
  }

  let dragPointer = null;
  function dragTilt(e) {
    const r = canvas.getBoundingClientRect();
    const half = Math.min(r.width, r.height) / 2;
    let x = (e.clientX - (r.left + r.width / 2)) / half;
    let y = (e.clientY - (r.top + r.height / 2)) / half;
    const len = Math.hypot(x, y);
    if (len > 1.5) x *= 1.5 / len, y *= 1.5 / len;
    tilt.drag = { x, y, z: Math.sqrt(Math.max(0, 1 - x * x - y * y)) };
    tilt.dragged = true;
  }
  canvas.addEventListener('pointerdown', e => {
    dragPointer = e.pointerId;
    try { canvas.setPointerCapture(e.pointerId); } catch { /* released at once */ }
    dragTilt(e);
  });
  canvas.addEventListener('pointermove', e => {
    if (e.pointerId === dragPointer) dragTilt(e);
  });
  // Letting go levels the toy again, as putting a console down would.
  const endDrag = e => {
    if (e.pointerId !== dragPointer) return;
    dragPointer = null;
    tilt.drag = null;
  };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('lostpointercapture', endDrag);

  function demoTilt() {
    const a = tilt.demoMs / 1000 * 0.5;  // a turn in about 12.6 s
    return { x: Math.sin(a), y: Math.cos(a), z: 0 };
  }

  const LEVEL = { x: 0, y: 0, z: 1 };
  // auto: the device's sensor once it reports, else the drag (level between drags), else the demo.
  // The answer is one object, filled in again at each call: it is asked at every step.
  const answer = { source: 'none', tilt: null };
  const give = (source, t) => (answer.source = source, answer.tilt = t, answer);
  function currentTilt() {
    switch (tilt.choice) {
      case 'sensor': return give('sensor', tilt.sensor);
      case 'mouse': return give('drag', tilt.drag || LEVEL);
      case 'demo': return give('demo', demoTilt());
      case 'none': return give('none', null);
      case 'serial': return give('serial board', null);  // its own lines (serial.js)
    }
    if (tilt.sensor) return give('auto: sensor', tilt.sensor);
    if (tilt.dragged) return give('auto: drag', tilt.drag || LEVEL);
    return give('auto: demo', demoTilt());
  }

  return { tilt, currentTilt, askForSensor };
};
