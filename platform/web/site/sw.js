// Keeps this build of the site for offline visits. The build writes its version and file list in;
// a rebuilt site is a new worker, which the browser finds on the next load (sw.js is never cached).
// The page itself comes from the network when there is one, so that load already shows the new build;
// the hashed files never change under their names and come from the cache first.
'use strict';
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'pokitto-sand-' + VERSION;
const HASHED = /\.[0-9a-f]{10}\.[a-z]+$/;

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE).then(cache => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil((async () => {
    for (const key of await caches.keys()) if (key.startsWith('pokitto-sand-') && key !== CACHE) await caches.delete(key);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    if (HASHED.test(new URL(request.url).pathname)) {
      const hit = await cache.match(request);
      if (hit) return hit;
      return fetch(request);
    }
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (e) {
      // A page with any query (toy=, seed=) is the same page.
      const hit = await cache.match(request, { ignoreSearch: true });
      if (hit) return hit;
      throw e;
    }
  })());
});
