// The page's layout: square pixels, a whole number of device pixels each when the window has room; the
// help card and the fullscreen button.
'use strict';
(window.pokittoPage ||= {}).layout = page => {
  const HELP_SEEN = 'pokitto.helpSeen';

  // The page's head sized the picture before the first paint (pokittoFit); it follows the window.
  const screenBox = document.getElementById('screen');
  const fit = window.pokittoFit;
  new ResizeObserver(fit).observe(screenBox);
  addEventListener('resize', fit);
  fit();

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
  if (!seen && !page.replay) showHelp(true);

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
