// The console page as a SysOp uses it, in headless Chromium: the ring (each paging node on its
// own, stopped by opening, answering or the stop button, a page that came before the console was
// opened), notifications where `new Notification` throws, what is typed while the console is
// down, long chat lines, and the layout at phone, tablet and desktop sizes.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {chromium} from 'playwright-core';

import {Caller, OUT, PASSWORD, PROMPT, RECORDER, makeDoorDir, setPassword, startWeb, waitFor} from './fixture.mjs';

const LONG_NAME = 'BARTHOLOMEW MAXIMILIAN HUMPERDINCK-WOLFESCHLEGELSTEINHAUSEN OF UPPER MIDDLEHAMPTON';
const CALLERS = [
  ['CAROL CARTER', 'Ogdenville'], ['DAVE DOE', 'North Haverbrook'], [LONG_NAME.slice(0, 80), 'Capital City'],
  ['ERIN EVANS', 'Brockway'], ['FRANK FOX', 'Cypress Creek'], ['GINA GRAY', 'Waverly Hills'],
  ['HANK HILL', 'Arlen'], ['IRIS IVES', 'Dunkirk'],
];

// Each notification the page makes with `new Notification`.

let dir;
let web;
let browser;
let context;
let page;
const callers = [];
const soundRequests = [];
const soundEncodings = [];  // each sound response's Content-Encoding

before(async () => {
  dir = makeDoorDir(CALLERS);
  setPassword(dir);
  CALLERS.forEach((_, i) => callers.push(new Caller(dir, i + 1)));
  web = await startWeb(dir);
  await Promise.all(callers.map((caller) => caller.waitForOutput(PROMPT)));
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ['--autoplay-policy=no-user-gesture-required'],
  });
  context = await browser.newContext({viewport: {width: 1280, height: 800}});
  await context.grantPermissions(['notifications'], {origin: web.url});
  await context.addInitScript(RECORDER);
  context.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/sounds/')) soundRequests.push(request.url());
  });
  context.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/sounds/')) {
      soundEncodings.push(response.headers()['content-encoding']);
    }
  });
  page = await context.newPage();
  page.setDefaultTimeout(15000);
  await logIn(page);
});

after(async () => {
  if (browser) await browser.close();
  for (const caller of callers) await caller.end();
  if (web) assert.equal(await web.stop(), 0, 'brellix-web ends cleanly on SIGTERM: ' + web.log());
});

async function logIn(tab) {
  await tab.goto(web.url + '/');
  await tab.fill('#password', PASSWORD);
  await tab.click('button[type=submit]');
  await tab.waitForURL(web.url + '/');
  await tab.locator('#connection', {hasText: 'connected'}).waitFor();
  await tab.locator('#nodes li').nth(CALLERS.length - 1).waitFor();
}

const ringing = (tab = page) => tab.evaluate(() => ringingNodes().sort((a, b) => a - b));

async function ringingIs(expected, tab = page) {
  await waitFor(async () => JSON.stringify(await ringing(tab)) === JSON.stringify(expected),
                'the nodes ringing to be ' + JSON.stringify(expected));
}

// A caller's menu answer, typed once the door is back at its prompt.
async function pages(caller, answer) {
  await atPrompt(caller);
  await caller.waitUntilWaiting();
  await caller.type(answer);
  await caller.type('\r');
  caller.answered = caller.output.length;
}

// Waits for the menu's prompt after the caller's last answer (the beeps or the tune are over).
async function atPrompt(caller) {
  await waitFor(() => caller.output.indexOf(PROMPT, caller.answered || 0) >= 0,
                'node ' + caller.node + ' back at the prompt');
}

describe('the ring', () => {
  test('two pages at once both ring, each sound fetched once', async () => {
    await pages(callers[0], '2');
    await pages(callers[1], '2');
    await ringingIs([1, 2]);
    assert.equal(soundRequests.filter((url) => url.endsWith('/sounds/2.wav')).length, 1,
                 'the second ring plays the sound the first one fetched');
    assert.deepEqual(soundEncodings, ['gzip'], 'the browser took it compressed, and plays it');
    const shown = await page.evaluate(() => window.__notifications.map((n) => n.title));
    assert.deepEqual(shown.sort(), ['Node 1 pages the SysOp', 'Node 2 pages the SysOp']);
    await page.locator('#nodes li.paging').nth(1).waitFor();
    assert.equal(await page.locator('#stop-ring').isVisible(), true);
  });

  test("opening a node stops its ring and no other; the stop button silences the rest", async () => {
    await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
    await ringingIs([2]);
    await page.click('#stop-ring');
    await ringingIs([]);
    await page.locator('#stop-ring').waitFor({state: 'hidden'});
    assert.equal(await page.locator('#nodes li.paging').count(), 2, 'both nodes still page');
    await page.click('#leave');
  });

  test('a console opened after the pages shows them and rings for each', async () => {
    await Promise.all(callers.slice(0, 2).map(atPrompt));  // the door's own beeps are over
    await page.reload();
    await page.locator('#connection', {hasText: 'connected'}).waitFor();
    await ringingIs([1, 2]);
    for (const node of [1, 2]) {
      assert.match(await page.locator(`#nodes li[data-node="${node}"]`).innerText(),
                   /PAGING \(Beep the SysOp, \d+ s\)/);
    }
    await page.click('#stop-ring');
  });

  test('Answer stops the ring, says what happens until the chat starts, then hides', async () => {
    await page.locator('#nodes li button', {hasText: 'Node 2'}).click();
    await page.locator('#node-status', {hasText: /^$/}).waitFor();
    await pages(callers[1], '2');  // a page while its node is open rings too
    await ringingIs([2]);
    await page.click('#answer');
    assert.deepEqual(await ringing(), [], 'the ring stops at the tap');
    await page.locator('#node-status', {hasText: 'Answering'}).waitFor();
    await callers[1].waitForOutput('The SysOp has brought you into chat!!');
    await page.locator('#node-status', {hasText: 'In chat with DAVE DOE'}).waitFor();
    await page.locator('#answer').waitFor({state: 'hidden'});
  });
});

describe('notifications through the service worker', () => {
  // Chrome for Android has window.Notification, but its constructor throws; other browsers may
  // lack it altogether. Either way the page's service worker shows the ring's notification.
  const cases = [
    {name: 'new Notification throws', script: () => {
      const Real = window.Notification;
      const Throwing = function() {
        throw new TypeError("Failed to construct 'Notification': Illegal constructor.");
      };
      Object.defineProperty(Throwing, 'permission', {get: () => Real.permission});
      Throwing.requestPermission = (...args) => Real.requestPermission(...args);
      window.Notification = Throwing;
    }},
    {name: 'window.Notification is missing', script: () => { delete window.Notification; }},
  ];
  for (const {name, script} of cases) {
    test(name, async () => {
      const tab = await context.newPage();
      try {
        await tab.addInitScript(script);
        await tab.goto(web.url + '/');  // node 1 still pages: this console rings for it
        await tab.locator('#connection', {hasText: 'connected'}).waitFor();
        await waitFor(async () => (await tab.evaluate(async () => {
          const registration = await navigator.serviceWorker.ready;
          return (await registration.getNotifications({tag: 'brellix-node-1'})).length;
        })) > 0, 'the service worker to show the notification');
        const shown = await tab.evaluate(async () => {
          const registration = await navigator.serviceWorker.ready;
          const notifications = await registration.getNotifications({tag: 'brellix-node-1'});
          return notifications.map((n) => [n.title, n.body]);
        });
        assert.deepEqual(shown[0], ['Node 1 pages the SysOp', 'CAROL CARTER chose Beep the SysOp']);
        assert.equal(await tab.title(), '(!) Node 1 pages the SysOp');
        // A tap on the notification opens its node in the console's page in front.
        await tab.bringToFront();
        const [worker] = context.serviceWorkers();
        await worker.evaluate(async () => {
          const [notification] = await self.registration.getNotifications({tag: 'brellix-node-1'});
          self.dispatchEvent(new NotificationEvent('notificationclick', {notification}));
        });
        await tab.locator('#node-title', {hasText: 'Node 1: CAROL CARTER'}).waitFor();
      } finally {
        await tab.evaluate(async () => {
          const registration = await navigator.serviceWorker.ready;
          (await registration.getNotifications()).forEach((n) => n.close());
        }).catch(() => {});
        await tab.close();
        await page.bringToFront();
      }
    });
  }
});

describe('nothing typed is lost', () => {
  test('keys and a chat line typed while the console is down are sent when it is back', async () => {
    const address = new URL(web.url).host;
    const from = callers[1].output.length;
    await web.stop();
    await page.locator('#connection', {hasText: 'connection lost'}).waitFor();
    for (const key of ['o', 'k', 'Enter']) await page.locator('#screen').press(key);
    await page.locator('#outbox li', {hasText: 'Not sent: Enter'}).waitFor();
    await page.fill('#chat-line', 'typed while down');
    await page.click('#chat button[type=submit]');
    await page.locator('#outbox li', {hasText: 'Not sent: typed while down'}).waitFor();
    web = await startWeb(dir, ['--listen', address]);
    // A new brellix-web knows no session: the page goes to the login form, which says why.
    await page.waitForURL(/\/login\?ended$/, {timeout: 30000});
    await page.locator('#login-message', {hasText: 'session has ended'}).waitFor();
    await page.fill('#password', PASSWORD);
    await page.click('button[type=submit]');
    await page.waitForURL(web.url + '/');
    await callers[1].waitForOutput('TYPED WHILE DOWN');
    const got = callers[1].output.slice(from);
    assert.ok(got.indexOf('OK') >= 0 && got.indexOf('OK') < got.indexOf('TYPED WHILE DOWN'),
              'the keys first, then the line: ' + JSON.stringify(got));
    await page.locator('#node-title', {hasText: 'Node 2'}).waitFor();
    await page.locator('#outbox-box').waitFor({state: 'hidden'});
  });

  test('600 × "ж" (1200 bytes) goes as one line, 5000 letters as two, on the same connection', async () => {
    const socket = await page.evaluateHandle(() => console_.socket);
    let from = callers[1].output.length;
    await page.fill('#chat-line', 'ж'.repeat(600));
    await page.click('#chat button[type=submit]');
    await page.fill('#chat-line', 'after the long line');
    await page.click('#chat button[type=submit]');
    await callers[1].waitForOutput('AFTER THE LONG LINE');
    let got = callers[1].output.slice(from);
    assert.equal(got.slice(0, got.indexOf('AFTER')).split('\r\n').length - 1, 1, 'one line came first: ' +
                 JSON.stringify(got));
    // A line over what the console takes in one message goes as two, and every letter arrives.
    from = callers[1].output.length;
    await page.fill('#chat-line', 'x'.repeat(5000));
    await page.click('#chat button[type=submit]');
    await page.locator('#node-status', {hasText: 'sent as 2 lines'}).waitFor();
    await page.fill('#chat-line', 'end of the letters');
    await page.click('#chat button[type=submit]');
    await callers[1].waitForOutput('END OF THE LETTERS');
    got = callers[1].output.slice(from);
    assert.equal((got.match(/X/g) || []).length, 5000);
    assert.equal(await page.evaluate((old) => old === console_.socket, socket), true,
                 'the connection was not dropped');
    assert.equal(await page.locator('#outbox-box').isVisible(), false);
  });
});

describe('every width', () => {
  const sizes = [[320, 640], [390, 844], [768, 1024], [844, 390], [1024, 768], [1920, 1080], [3840, 2160]];
  const phone = (width, height) => width <= 700 || height <= 500;

  for (const [width, height] of sizes) {
    test(`${width}x${height}: the 80 columns inside the window, long names cut`, async () => {
      await page.setViewportSize({width, height});
      await page.evaluate(() => window.scrollTo(0, 0));
      // The screen is fitted to the new size on the viewport's resize event: let it run.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      if (phone(width, height)) {
        // The layout follows the new size in the page's own resize handling: wait for it.
        await page.locator('#node-list').waitFor({state: 'hidden', timeout: 10000});
      }
      const fit = await page.evaluate(() => {
        const screen = document.getElementById('screen');
        const box = screen.getBoundingClientRect();
        const rows = [...screen.querySelectorAll('.row')].map((row) => {
          const range = document.createRange();
          range.selectNodeContents(row);
          const text = range.getBoundingClientRect();
          return {glyphs: Array.from(row.textContent).length, left: text.left, right: text.right};
        });
        return {box: {left: box.left, right: box.right, top: box.top, bottom: box.bottom},
                controls: document.getElementById('controls').getBoundingClientRect().top,
                rows, page: document.documentElement.scrollWidth, window: innerWidth};
      });
      assert.equal(fit.rows.length, 25);
      for (const row of fit.rows) {
        assert.equal(row.glyphs, 80);
        assert.ok(row.left >= fit.box.left - 0.5 && row.right <= fit.box.right + 0.5,
                  'each row whole on the screen: ' + JSON.stringify(row) + ' in ' + JSON.stringify(fit.box));
      }
      assert.ok(fit.box.left >= 0 && fit.box.right <= width, 'the screen in the window: ' + JSON.stringify(fit.box));
      assert.ok(fit.page <= width, 'nothing wider than the window: ' + fit.page);
      assert.ok(fit.box.right - fit.box.left >= 0.7 * Math.min(width, 1.6 * height),
                'the screen uses the room it has: ' + JSON.stringify(fit.box));
      if (height > 500) {
        assert.ok(fit.box.bottom <= fit.controls, 'the whole screen above its controls and the fold: ' +
                  fit.box.bottom + ' ' + fit.controls);
      }
      fs.mkdirSync(path.join(OUT, 'screenshots'), {recursive: true});
      await page.screenshot({path: path.join(OUT, 'screenshots', `node-${width}x${height}.png`)});

      // The node list: on a phone one tap away; the 80-letter name cut with an ellipsis.
      if (phone(width, height)) await page.click('#show-nodes');
      // The list is drawn anew at every node update: read the name's entry as it stands in the
      // page (a detached one has no computed style).
      const cut = await (await page.waitForFunction(() => {
        const element = document.querySelector('#nodes li[data-node="3"] .caller');
        if (!element || !element.isConnected || element.clientWidth === 0) return null;
        return {
          cut: element.scrollWidth > element.clientWidth,
          ellipsis: getComputedStyle(element).textOverflow,
          right: element.getBoundingClientRect().right,
        };
      })).jsonValue();
      assert.ok(cut.right <= width, 'the name inside the window: ' + cut.right);
      assert.equal(cut.ellipsis, 'ellipsis');
      assert.equal(cut.cut, true, 'the long name is cut');
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width);
      await page.screenshot({path: path.join(OUT, 'screenshots', `list-${width}x${height}.png`)});
      if (phone(width, height)) {
        await page.locator('#nodes li button', {hasText: 'Node 2'}).click();  // back to its screen
        assert.equal(await page.locator('#node-list').isVisible(), false);
      }
    });
  }
});
