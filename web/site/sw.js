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
    // The console's page in front, else the one last in front (the order matchAll gives).
    const pages = windows.filter((client) => new URL(client.url).origin === self.location.origin);
    const page = pages.find((client) => client.focused) || pages[0];
    if (page) {
      page.postMessage({t: 'open', node: node});
      await page.focus().catch(() => {});  // allowed only at a real tap on the notification
    } else {
      await self.clients.openWindow(node ? '/?node=' + node : '/');
    }
  })());
});
