// The web console's service worker: it only shows the ring's notifications for the page (some
// browsers, Chrome for Android among them, show them no other way) and brings the console to
// the front at a tap. It keeps nothing and answers no request.
'use strict';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  const node = Number((event.notification.data || {}).node) || 0;
  event.waitUntil((async () => {
    const windows = await self.clients.matchAll({type: 'window', includeUncontrolled: true});
    const page = windows.find((client) => new URL(client.url).origin === self.location.origin);
    if (page) {
      await page.focus();
      page.postMessage({t: 'open', node: node});
    } else {
      await self.clients.openWindow(node ? '/?node=' + node : '/');
    }
  })());
});
