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

  const help = document.getElementById('help');
  function showHelp(show) {
    help.hidden = !show;
    if (!show) {
      try { localStorage.setItem(HELP_SEEN, '1'); } catch { /* private mode: ask again next time */ }
    }
  }
  document.getElementById('help-button').addEventListener('click', e => {
    e.currentTarget.blur();
    showHelp(true);
  });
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
