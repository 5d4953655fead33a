// The page's buttons: keys and the touch pads, as the board's button pins.
'use strict';
(window.pokittoPage ||= {}).buttons = page => {
  const KEYS = {
    ArrowLeft: 0, ArrowUp: 1, ArrowRight: 2, ArrowDown: 3,
    a: 4, z: 4, s: 5, x: 5, b: 5, d: 6, c: 6,
  };
  let keyMask = 0;
  const touchHolds = new Map();  // button index -> set of pointer ids holding it

  function touchMask() {
    let mask = 0;
    for (const [button, ids] of touchHolds) if (ids.size) mask |= 1 << button;
    return mask;
  }

  // The board keeps a press until a frame has seen it, so a tap between two frames still counts.
  function pushButtons() {
    if (page.mod && !page.replay) page.mod._web_setButtons(keyMask | touchMask());
  }

  function editing(target) {
    return target instanceof HTMLSelectElement || target instanceof HTMLInputElement;
  }

  addEventListener('keydown', e => {
    if (e.ctrlKey || e.metaKey || e.altKey || editing(e.target)) return;
    const button = KEYS[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (button === undefined) return;
    e.preventDefault();
    keyMask |= 1 << button;
    pushButtons();
  });
  addEventListener('keyup', e => {
    const button = KEYS[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (button === undefined) return;
    keyMask &= ~(1 << button);
    pushButtons();
  });
  addEventListener('blur', () => {
    keyMask = 0;
    pushButtons();
  });

  for (const key of document.querySelectorAll('.key')) {
    const button = Number(key.dataset.button);
    touchHolds.set(button, new Set());
    const release = e => {
      touchHolds.get(button).delete(e.pointerId);
      key.classList.toggle('held', touchHolds.get(button).size > 0);
      pushButtons();
    };
    key.addEventListener('pointerdown', e => {
      e.preventDefault();
      // Capture keeps the hold when the finger slides off; a pointer that is already gone has none.
      try { key.setPointerCapture(e.pointerId); } catch { /* released at once */ }
      touchHolds.get(button).add(e.pointerId);
      key.classList.add('held');
      pushButtons();
    });
    key.addEventListener('pointerup', release);
    key.addEventListener('pointercancel', release);
    key.addEventListener('lostpointercapture', release);
    key.addEventListener('contextmenu', e => e.preventDefault());
    // A pad with the focus is pressed by Enter or Space, held while the key is.
    key.addEventListener('keydown', e => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      if (e.repeat) return;
      touchHolds.get(button).add('key');
      key.classList.add('held');
      pushButtons();
    });
    key.addEventListener('keyup', e => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      release({ pointerId: 'key' });
    });
    key.addEventListener('blur', () => release({ pointerId: 'key' }));
  }

  // Decided in the page's head, before the first paint.
  const touchScreen = document.documentElement.classList.contains('touch');

  return { pushButtons, touchScreen };
};
