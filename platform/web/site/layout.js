// The page's layout: square pixels, a whole number of device pixels each when the window has room; the
// notes above the picture, the help card and the fullscreen button.
'use strict';
(window.pokittoPage ||= {}).layout = page => {
  const HELP_SEEN = 'pokitto.helpSeen';

  // The page's head sized the picture before the first paint (pokittoFit); it follows the window.
  const screenBox = document.getElementById('screen');
  const fit = window.pokittoFit;
  new ResizeObserver(fit).observe(screenBox);
  addEventListener('resize', fit);
  fit();

  // ---- notes ----
  // Each note is shown by unhiding what it says (the parts of the page set `hidden` on their own
  // elements); its box follows. Every note can be closed; one that only informs (no button or link in
  // it, no link to copy) also goes by itself once it has been read, unless the pointer or focus is on it.
  // Its clock starts once someone uses the page: a note shown to nobody stays (and an untouched page
  // never moves by itself).
  const NOTE_MS = { min: 8000, perChar: 60, max: 20000 };
  let used = false;
  const waiting = new Set();
  for (const type of ['pointerdown', 'keydown']) {
    addEventListener(type, () => {
      if (used) return;
      used = true;
      for (const arm of waiting) arm();
      waiting.clear();
    }, { capture: true, passive: true });
  }
  for (const box of document.querySelectorAll('#notes .note')) {
    const parts = [...box.querySelectorAll('[data-note]')];
    let timer = 0, over = false;
    const shown = () => parts.some(p => !p.hidden);
    const close = () => {
      clearTimeout(timer);
      for (const p of parts) p.hidden = true;
    };
    const arm = () => {
      clearTimeout(timer);
      timer = 0;
      if (!shown() || over || parts.some(p => !p.hidden && (p.matches('input') || p.querySelector('button, a')))) return;
      if (!used) return void waiting.add(arm);
      const chars = parts.reduce((n, p) => n + (p.hidden ? 0 : p.textContent.length), 0);
      timer = setTimeout(close, Math.min(NOTE_MS.max, Math.max(NOTE_MS.min, chars * NOTE_MS.perChar)));
    };
    const follow = records => {
      // The box's own attribute is watched too (it is in the subtree): only what it holds counts.
      if (records && records.every(r => r.target === box)) return;
      if (box.hidden !== !shown()) box.hidden = !shown();
      arm();
    };
    new MutationObserver(follow).observe(box, { subtree: true, childList: true, characterData: true, attributeFilter: ['hidden'] });
    box.querySelector('.close').addEventListener('click', e => {
      e.stopPropagation();
      close();
    });
    for (const [on, off] of [['pointerenter', 'pointerleave'], ['focusin', 'focusout']]) {
      box.addEventListener(on, () => { over = true; clearTimeout(timer); });
      box.addEventListener(off, () => { over = false; arm(); });
    }
    follow();
  }

  // The help is a modal dialog: it takes the focus and keeps it (the page behind is inert), Escape
  // closes it, and the focus goes back where it was.
  const help = document.getElementById('help');
  let focusBefore = null;
  function showHelp(show) {
    if (show && !help.open) {
      focusBefore = document.activeElement;
      help.showModal();
      document.getElementById('start').focus();
    } else if (!show && help.open) {
      help.close();
    }
  }
  // The page behind is inert, but Tab past the last control would leave for the browser: it goes round.
  help.addEventListener('keydown', e => {
    if (e.key !== 'Tab') return;
    const controls = [...help.querySelectorAll('button, a[href], input, select, [tabindex]:not([tabindex="-1"])')];
    if (!controls.length) return;
    const first = controls[0], last = controls[controls.length - 1];
    if (e.shiftKey ? document.activeElement === first || !help.contains(document.activeElement) : document.activeElement === last) {
      e.preventDefault();
      (e.shiftKey ? last : first).focus();
    }
  });
  help.addEventListener('close', () => {
    try { localStorage.setItem(HELP_SEEN, '1'); } catch { /* private mode: ask again next time */ }
    const back = focusBefore && focusBefore.isConnected && focusBefore !== document.body ? focusBefore : null;
    focusBefore = null;
    if (back) back.focus();
  });
  document.getElementById('help-button').addEventListener('click', () => showHelp(true));
  document.getElementById('start').addEventListener('click', () => {
    page.askForSensor();
    showHelp(false);
  });
  let seen = false;
  try { seen = localStorage.getItem(HELP_SEEN) === '1'; } catch { /* as unseen */ }
  // A shared session opens without it: its first seconds are what was shared (the help shows on the
  // next visit).
  if (!seen && !page.replay && !/^#session=/.test(location.hash)) showHelp(true);

  const fullscreenButton = document.getElementById('fullscreen');
  if (document.fullscreenEnabled) {
    fullscreenButton.addEventListener('click', async () => {
      fullscreenButton.blur();
      page.askForSensor();
      if (document.fullscreenElement) {
        await document.exitFullscreen().catch(() => {});
        return;
      }
      try {
        await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
        // Phones let a fullscreen page keep landscape; elsewhere the lock is refused, and that is fine.
        if (screen.orientation && screen.orientation.lock) await screen.orientation.lock('landscape').catch(() => {});
      } catch { /* refused: the page stays as it is */ }
    });
  }
  return {};
};
