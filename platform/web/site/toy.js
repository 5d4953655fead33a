// The running toy: loads one toy's module at a time, shows its frames on the canvas (and keeps them in
// a replay), and stops it for the next.
'use strict';
(window.pokittoPage ||= {}).toy = page => {
  const { api, ctx, replay, SITE, W, H, BUFFER_BYTES } = page;
  let exitWaiter = null;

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

  async function startToy(name) {
    await stopToy();
    const gen = ++page.generation;
    page.mod = null;
    page.toy = api.toy = name;
    api.frameCount = 0;
    api.done = false;
    api.exitCode = null;
    api.recording = [];
    api.canvasHashes = [];
    api.lastFrame = null;
    page.frameTimes.length = 0;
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
      return;
    }
    let picture = null;
    const m = await window[factoryName]({
      locateFile: path => (path.endsWith('.wasm') ? files.wasm : path),
      pokittoTick: () => page.tick(gen),
      pokittoFrame(rgbaPtr, bufferPtr) {
        if (gen !== page.generation) return;
        const heap = m.HEAPU8;
        // The picture stays where it is in the module's memory, which never grows: one view of it.
        if (!picture || picture.data.buffer !== heap.buffer || picture.data.byteOffset !== rgbaPtr)
          picture = new ImageData(new Uint8ClampedArray(heap.buffer, rgbaPtr, W * H * 4), W, H);
        ctx.putImageData(picture, 0, 0);
        if (replay) api.lastFrame = heap.slice(bufferPtr, bufferPtr + BUFFER_BYTES);
        else (api.lastFrame ||= new Uint8Array(BUFFER_BYTES)).set(heap.subarray(bufferPtr, bufferPtr + BUFFER_BYTES));
        if (replay) {
          api.recording.push(api.lastFrame);
          api.canvasHashes.push(fnv1a(ctx.getImageData(0, 0, W, H).data));
        }
        ++api.frameCount;
        page.frameTimes.push(performance.now());
      },
      pokittoExit(rc) {
        if (exitWaiter) exitWaiter(), exitWaiter = null;
        if (gen !== page.generation) return;
        api.done = true;
        api.exitCode = rc;
        page.updateStatus();
      },
      print: text => console.log(text),
      printErr: text => console.warn(text),
      onAbort: what => page.showError('the toy stopped: ' + what),
    });
    if (gen !== page.generation) return;
    m._web_configure(page.seed === null ? 0 : 1, page.seed ?? 0, page.frameLimit);
    if (replay) {
      const bytes = new TextEncoder().encode(page.replayText);
      const ptr = m._web_scriptBuffer(bytes.length);
      m.HEAPU8.set(bytes, ptr);
      if (!m._web_loadScript()) {
        page.showError('replay: ' + m.UTF8ToString(m._web_scriptError()));
        return;
      }
    }
    page.mod = m;
    page.restartLines();
    page.pushButtons();
    m.callMain([]);
    api.seed = m._web_seed();
    page.updateStatus();
  }

  return { startToy };
};
