// Sessions in the page: "Record" and "Stop" give a file in the desktop player's session format (the
// seed, then every input by the frame that saw it), which `--headless --script` and the console rig
// replay frame for frame; "Open session" (or a file dropped on the page) replays one here, with pause
// and single steps; "Share" puts a short session into a link, deflated and in base64url after
// #session=, that replays when opened.
'use strict';
(window.pokittoPage ||= {}).session = page => {
  const { api } = page;
  const SHARE_LIMIT = 16 * 1024;  // characters after #session=: what mail and chats carry whole
  const OPEN_LIMIT = 32 << 20;    // bytes of a session opened, from a file or unpacked from a link
  const byId = id => document.getElementById(id);
  const recordButton = byId('record'), shareButton = byId('share'), openButton = byId('open-session');
  const fileInput = byId('open-file'), pauseButton = byId('pause'), stepButton = byId('step');
  const liveButton = byId('live'), note = byId('session-note'), linkBox = byId('share-link');

  function say(text) {
    note.textContent = text;
    note.hidden = !text;
    if (text) page.announce(text);
  }

  function showControls() {
    const watching = page.sessionName !== null;
    recordButton.textContent = page.recording ? 'Stop' : 'Record';
    recordButton.classList.toggle('on', page.recording);
    recordButton.disabled = page.urlReplay || watching;
    shareButton.disabled = !api.session;
    for (const b of [pauseButton, stepButton, liveButton]) b.hidden = !watching;
    pauseButton.textContent = page.hold.paused ? 'Play' : 'Pause';
    stepButton.disabled = !page.hold.paused || api.done;
  }
  page.onToyStarted = showControls;
  page.onToyDone = showControls;

  const framesOf = text => Number((/^#.*\bframes=(\d+)/m.exec(text) || [])[1] || 0);

  function save(text, name) {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    // The download has taken its copy once the click is handled.
    queueMicrotask(() => URL.revokeObjectURL(url));
  }

  // Ends the recording and saves it; `why` says what ended it when it was not "Stop".
  function stopRecording(why = '') {
    const done = page.finishSession();
    if (!done) return;
    const name = `${page.toy}-${api.seed}.session.txt`;
    api.session = { text: done.text, name };
    save(done.text, name);
    const frames = framesOf(done.text);
    say(why + (done.full ? `The session reached its size limit and ends at frame ${frames}; saved as ${name}.`
      : `Saved ${name}: ${frames} frames. Replay it here with "Open session", on the desktop with ` +
        `./run.sh ${page.toy} --script ${name}, or share it as a link.`));
    showControls();
    page.updateStatus();
  }
  recordButton.addEventListener('click', async () => {
    if (page.recording) return stopRecording();
    say('');
    linkBox.hidden = true;
    await page.startToy(page.toy, { record: true });
    page.updateStatus();
  });
  // Another toy, or the same one again, ends a recording: it is saved, not lost.
  page.beforeToyStops = () => { if (page.recording) stopRecording('The toy changed, so the recording ended. '); };
  // Leaving the page while recording asks first.
  addEventListener('beforeunload', e => { if (page.recording) e.preventDefault(); });

  // ---- opening ----
  async function openText(text, name) {
    if (text.length > OPEN_LIMIT) return say(`${name} is larger than ${OPEN_LIMIT >> 20} MiB: not opened.`), false;
    // The header line by its form, as the C++ reader knows it: "#", then a first word that is key=value.
    const named = /^[ \t]*#[ \t]*[a-z]+=(?:[^\r\n]*[ \t])?program=([A-Za-z0-9_]+)/m.exec(text)
      || /^[ \t]*#[ \t]*program=([A-Za-z0-9_]+)/m.exec(text);
    if (named && !api.toys.includes(named[1])) {
      say(`${name} is a session of ${named[1]}, which this page does not have (${api.toys.join(', ')}).`);
      return false;
    }
    page.sessionName = name;
    page.setPaused(false);
    const result = await page.startToy(named ? named[1] : page.toy, { script: text });
    if (result && result.error) {
      page.sessionName = null;
      say(`${name}: ${result.error}`);
      await page.startToy(page.toy);
      return false;
    }
    // Only the console's generator is the page's: a session drawn with the desktop's own C library
    // scatters other grains here.
    // What was opened can be shared on as it is.
    api.session = { text, name };
    say(result && result.rng === 'console' ? `Replaying ${name}.`
      : `Replaying ${name}. It does not name the console's generator (rng=console), which this page uses: ` +
        'a session recorded on the desktop without --rng console shows other grains here.');
    showControls();
    return true;
  }

  async function openFile(file) {
    if (!file) return;
    if (file.size > OPEN_LIMIT) return say(`${file.name} is larger than ${OPEN_LIMIT >> 20} MiB: not opened.`);
    let text;
    try {
      text = await file.text();
    } catch (e) {
      return say(`${file.name} cannot be read: ${e.message}`);
    }
    await openText(text, file.name);
  }
  openButton.addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    fileInput.value = '';
    openFile(file);
  });
  addEventListener('dragover', e => {
    if (page.urlReplay || !e.dataTransfer || ![...e.dataTransfer.types].includes('Files')) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  addEventListener('drop', e => {
    if (page.urlReplay || !e.dataTransfer || !e.dataTransfer.files.length) return;
    e.preventDefault();
    openFile(e.dataTransfer.files[0]);
  });

  pauseButton.addEventListener('click', () => {
    page.setPaused(!page.hold.paused);
    showControls();
    page.updateStatus();
  });
  stepButton.addEventListener('click', () => {
    page.stepOnce();
    page.updateStatus();
  });
  liveButton.addEventListener('click', () => {
    if (location.hash) history.replaceState(null, '', location.pathname + location.search);
    say('');
    page.startToy(page.toy);
  });

  // ---- links ----
  function base64url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('the link is damaged (a character outside base64url)');
    const s = atob(text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - text.length % 4) % 4));
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
    return bytes;
  }
  async function pack(text) {
    const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'));
    return base64url(new Uint8Array(await new Response(stream).arrayBuffer()));
  }
  async function unpack(data) {
    const stream = new Blob([fromBase64url(data)]).stream().pipeThrough(new DecompressionStream('deflate'));
    const reader = stream.getReader(), parts = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > OPEN_LIMIT) {
        reader.cancel();
        throw new Error(`the session unpacks to more than ${OPEN_LIMIT >> 20} MiB`);
      }
      parts.push(value);
    }
    return new TextDecoder().decode(await new Blob(parts).arrayBuffer());
  }

  shareButton.addEventListener('click', async () => {
    if (!api.session) return;
    const data = await pack(api.session.text);
    if (data.length > SHARE_LIMIT) {
      linkBox.hidden = true;
      say(`This session is too long for a link: ${Math.ceil(data.length / 1024)} KiB packed, and a link carries ` +
        `${SHARE_LIMIT / 1024} KiB. Share the file ${api.session.name} instead, or record a shorter session.`);
      return;
    }
    const url = new URL(location.href);
    url.search = '';
    url.hash = 'session=' + data;
    api.shareLink = url.href;
    linkBox.value = url.href;
    linkBox.hidden = false;
    linkBox.select();
    let copied = false;
    try {
      await navigator.clipboard.writeText(url.href);
      copied = true;
    } catch { /* no clipboard here: the link is shown selected */ }
    say(copied ? `The link to this ${framesOf(api.session.text)}-frame session is copied.`
      : `The link to this ${framesOf(api.session.text)}-frame session is below: copy it.`);
  });

  // A link's session, when the page was opened with one: true when it takes over the start.
  function openSharedSession() {
    const m = /^#session=(.*)$/.exec(location.hash);
    if (!m) return false;
    (async () => {
      let text;
      try {
        text = await unpack(m[1]);
      } catch (e) {
        say(`The shared session cannot be opened: ${/unpacks|damaged/.test(e.message) ? e.message : 'the link is damaged'}.`);
        await page.startToy(page.toy);
        return;
      }
      // Not opened (a toy this page lacks, say): the page's own toy plays, with the note saying why.
      if (!(await openText(text, 'the shared session')) && !page.mod) await page.startToy(page.toy);
    })().catch(e => page.showError(String(e && e.message || e)));
    return true;
  }

  showControls();
  return { openSharedSession, showSessionControls: showControls };
};
