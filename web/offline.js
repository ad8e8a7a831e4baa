// Keeps the page's files so that it works offline once loaded: each is
// taken from the network while there is one (so a new build is seen at
// once) and from the copy kept here when there is none.
const keep = 'zanfo-page';
const files = ['./', 'index.html', 'style.css', 'app.js', 'fit-worker.js', 'file-windows.js',
  'file-reader.js', 'file-keeper.js', 'zanfo-web.js',
  'zanfo-web.wasm', 'zanfo-web-threads.js', 'zanfo-web-threads.wasm',
  'zanfo-web-threads.worker.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(keep).then((cache) => cache.addAll(files)).then(() =>
    self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(keep).then((cache) => cache.put(event.request, copy));
    }
    return response;
  }, () => caches.match(event.request, { ignoreSearch: true })));
});
