// Keeps this build of the site for offline visits. The build writes its version and file lists in;
// a rebuilt site, even one whose only change is in index.html, is a new worker, which the browser finds
// on the next load (sw.js is never cached). Installing keeps the page's own files; the toys' modules
// are kept as the page fetches them, and the rest once the page has shown its first frame (the
// "keep-toys" message), so that a first visit loads only the toy it opens before it plays. A new worker
// takes over the toys the old one kept (the same names are the same files) before it deletes the old
// copy, and fetches the rest, so the visit after an update plays offline too.
// The page itself comes from the network when there is one, so that load already shows the new build;
// the hashed files never change under their names and come from the cache first.
'use strict';
const VERSION = '@VERSION@';
const FILES = @FILES@;
const TOY_FILES = @TOY_FILES@;
const CACHE = 'pokitto-sand-' + VERSION;
const HASHED = /\.[0-9a-f]{10}\.[a-z]+$/;

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE).then(cache => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

async function keepToys() {
  const cache = await caches.open(CACHE);
  for (const file of TOY_FILES) {
    if (await cache.match(file)) continue;
    try {
      const response = await fetch(file);
      if (response.ok) await cache.put(file, response);
    } catch { /* offline now: kept at the next visit */ }
  }
}

self.addEventListener('activate', event => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    let played = false;
    for (const key of await caches.keys()) {
      if (!key.startsWith('pokitto-sand-') || key === CACHE) continue;
      const old = await caches.open(key);
      for (const request of await old.keys()) {
        const name = new URL(request.url).pathname.split('/').pop();
        if (name.endsWith('.wasm')) played = true;  // only toys are wasm
        if (TOY_FILES.includes(name) && !(await cache.match(request))) await cache.put(request, await old.match(request));
      }
      await caches.delete(key);
    }
    await self.clients.claim();
    // The toys that changed come from the network, without holding up the pages' requests meanwhile
    // (the page asks again when this worker takes it over).
    if (played) keepToys().catch(() => { /* kept at the page's next request */ });
  })());
});

self.addEventListener('message', event => {
  if (event.data === 'keep-toys') event.waitUntil(keepToys());
});

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  // Every address of the page (any toy=, seed=) is the one page, kept as ./ in its latest copy.
  const key = request.mode === 'navigate' ? new URL('./', location.href).href : request;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    if (HASHED.test(new URL(request.url).pathname)) {
      const hit = await cache.match(request);
      if (hit) return hit;
      // A newer page's file, fetched before its own worker runs: kept too, so it works offline at once.
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    }
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(key, response.clone());
      return response;
    } catch (e) {
      const hit = await cache.match(key);
      if (hit) return hit;
      throw e;
    }
  })());
});
