// The running toy: loads one toy's module at a time, shows its latest frame on the canvas once a
// refresh (every frame, kept, in a replay), and stops it for the next. A run can be recorded as a
// session from its first frame, or can replay one.
'use strict';
(window.pokittoPage ||= {}).toy = page => {
  const { api, ctx, SITE, W, H, BUFFER_BYTES } = page;
  let exitWaiter = null;
  let picture = null, pictureDue = false, bufferAt = 0;

  function base64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  api.lastFrameBase64 = () => (api.lastFrame ? base64(api.lastFrame) : null);
  api.recordingBase64 = () => {
    const all = new Uint8Array(api.recording.length * BUFFER_BYTES);
    api.recording.forEach((f, i) => all.set(f, i * BUFFER_BYTES));
    return base64(all);
  };

  // The latest frame on the canvas, at the end of a refresh's steps.
  function present() {
    const m = page.mod;
    if (!pictureDue || !m) return;
    pictureDue = false;
    ctx.putImageData(picture, 0, 0);
    (api.lastFrame ||= new Uint8Array(BUFFER_BYTES)).set(m.HEAPU8.subarray(bufferAt, bufferAt + BUFFER_BYTES));
  }

  function fnv1a(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const el = document.createElement('script');
      el.src = src;
      el.onload = resolve;
      el.onerror = () => reject(new Error('cannot load ' + src));
      document.head.append(el);
    });
  }

  async function stopToy() {
    if (!page.mod || api.done) return;
    const exited = new Promise(resolve => { exitWaiter = resolve; });
    page.mod._web_stop();
    // main returns at its next loop test, after the next tick; a hidden page has no ticks.
    await Promise.race([exited, new Promise(resolve => setTimeout(resolve, 500))]);
  }

  // options: script (a session's text to replay), record (record the run as a session).
  async function startToy(name, options = {}) {
    if (page.beforeToyStops) page.beforeToyStops();
    await stopToy();
    const gen = ++page.generation;
    page.mod = null;
    picture = null;
    pictureDue = false;
    if (options.script !== undefined) page.replayText = options.script;
    else page.sessionName = null;
    page.setPaused(false);
    const replay = page.replay = api.replay = page.urlReplay || options.script !== undefined;
    const keepAll = page.urlReplay;  // every frame kept, for the tests' comparisons
    page.recording = !replay && !!options.record;
    api.frameHashes = [];
    page.toy = api.toy = name;
    api.frameCount = 0;
    api.done = false;
    api.exitCode = null;
    api.recording = [];
    api.canvasHashes = [];
    api.lastFrame = null;
    for (const b of document.querySelectorAll('#toys button'))
      b.setAttribute('aria-pressed', String(b.dataset.toy === name));
    const url = new URL(location.href);
    url.searchParams.set('toy', name);
    history.replaceState(null, '', url);

    const files = SITE.toys.find(t => t.name === name);
    const factoryName = 'pokitto_' + name;
    try {
      if (!window[factoryName]) await loadScript(files.js);
    } catch (e) {
      page.showError(e.message);
      return { error: e.message };
    }
    const m = await window[factoryName]({
      locateFile: path => (path.endsWith('.wasm') ? files.wasm : path),
      pokittoTick: wakeUp => page.tick(gen, wakeUp),
      pokittoFrame(rgbaPtr, bufferPtr, frame) {
        if (gen !== page.generation) return;
        const heap = m.HEAPU8;
        // The picture stays where it is in the module's memory: one view of it, made again only if the
        // memory grew (a long session) and moved.
        if (!picture || picture.data.buffer !== heap.buffer || picture.data.byteOffset !== rgbaPtr)
          picture = new ImageData(new Uint8ClampedArray(heap.buffer, rgbaPtr, W * H * 4), W, H);
        bufferAt = bufferPtr;
        pictureDue = true;
        // A picture drawn again after going back in time is a frame already counted.
        if (page.timeline.isRedrawing()) return;
        page.timeline.frameShown(frame);
        if (replay || page.recording) api.frameHashes[frame] = fnv1a(heap.subarray(bufferPtr, bufferPtr + BUFFER_BYTES));
        if (keepAll) {
          pictureDue = false;
          ctx.putImageData(picture, 0, 0);
          api.lastFrame = heap.slice(bufferPtr, bufferPtr + BUFFER_BYTES);
          api.recording.push(api.lastFrame);
          api.canvasHashes.push(fnv1a(ctx.getImageData(0, 0, W, H).data));
        }
        api.frameCount = frame + 1;
        if (frame === 0) page.firstFrame();
      },
      pokittoExit(rc) {
        if (exitWaiter) exitWaiter(), exitWaiter = null;
        if (gen !== page.generation) return;
        // The last frame may have run in the same refresh as the one before it: it is the picture left.
        present();
        api.done = true;
        api.exitCode = rc;
        page.updateStatus();
        if (page.onToyDone) page.onToyDone();
      },
      print: text => console.log(text),
      printErr: text => console.warn(text),
      onAbort: what => page.showError('the toy stopped: ' + what),
    });
    if (gen !== page.generation) return { error: 'another toy started' };
    // What the address gives wins over a session's header, an opened one's too, as on every board.
    m._web_configure(page.seed === null ? 0 : 1, page.seed ?? 0, page.frameLimit);
    if (replay) {
      const bytes = new TextEncoder().encode(page.replayText);
      const ptr = m._web_scriptBuffer(bytes.length);
      m.HEAPU8.set(bytes, ptr);
      if (!m._web_loadScript()) {
        const why = m.UTF8ToString(m._web_scriptError());
        if (options.script !== undefined) return { error: why };
        page.showError('replay: ' + why);
        return { error: why };
      }
    }
    if (page.recording) {
      const nameBytes = new TextEncoder().encode(name);
      m.HEAPU8.set(nameBytes, m._web_sessionProgram(nameBytes.length));
      m._web_sessionStart();
    }
    page.mod = m;
    page.restartLines();
    page.pushButtons();
    const rng = replay ? m.UTF8ToString(m._web_scriptRng()) : 'console';
    m.callMain([]);
    // A toy whose frame loop the page runs: main has set it up, and each call of _web_frame is a frame,
    // up to its refresh; the page's tick calls the next.
    if (m._web_frame) {
      const frame = () => {
        if (gen !== page.generation && exitWaiter === null) return;
        if (m._web_frame()) page.tick(gen, frame);
        else m.pokittoExit(0);
      };
      frame();
    }
    api.seed = m._web_seed();
    page.updateStatus();
    if (page.onToyStarted) page.onToyStarted();
    return { rng };
  }

  // Ends the recording: the session file's text, or null when nothing was recorded.
  function finishSession() {
    const m = page.mod;
    if (!m || !page.recording) return null;
    page.recording = false;
    const text = m.UTF8ToString(m._web_sessionFinish(), m._web_sessionLength());
    return { text, full: m._web_sessionFull() !== 0 };
  }

  return { startToy, present, finishSession };
};
