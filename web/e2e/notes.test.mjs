// The callers' notes in the console page, in headless Chromium: the count of unread notes in the
// node list's heading, a notification when one arrives, the notes shown (as text, never as
// markup) when the count is opened, which marks them read for this account only in its marker
// file, never by changing calldoor.notes.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {chromium} from 'playwright-core';

import {PASSWORD, RECORDER, makeDoorDir, setPassword, startWeb, waitFor} from './fixture.mjs';

let dir;
let web;
let browser;
let page;

before(async () => {
  dir = makeDoorDir();
  setPassword(dir);
  // A note left before the console was opened: unread, but no notification for it.
  fs.writeFileSync(path.join(dir, 'calldoor.notes'),
                   '2026-12-24T10:00:00+0100\t1\tANN LEE\tDover\t2\tCALL ME BACK\n', {mode: 0o640});
  web = await startWeb(dir);
  browser = await chromium.launch({executablePath: process.env.CHROMIUM});
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  await context.grantPermissions(['notifications'], {origin: web.url});
  await context.addInitScript(RECORDER);
  page = await context.newPage();
  page.setDefaultTimeout(15000);
  await page.goto(web.url + '/');
  await page.fill('#password', PASSWORD);
  await page.click('button[type=submit]');
  await page.waitForURL(web.url + '/');
  await page.locator('#connection', {hasText: 'connected'}).waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (web) assert.equal(await web.stop(), 0, 'brellix-web ends cleanly on SIGTERM: ' + web.log());
});

test('a new note is counted and notified; opening the count shows and marks them read', async () => {
  await page.locator('#notes-count', {hasText: '1 unread note'}).waitFor();
  const notes = path.join(dir, 'calldoor.notes');
  const hostile = '2026-12-24T11:00:00+0100\t3\tBOB <img src=x onerror=alert(1)>\tKent\t4\t' +
                  'SEE YOU\t<b>NOT BOLD</b>\n';
  fs.appendFileSync(notes, hostile);
  await page.locator('#notes-count', {hasText: '2 unread notes'}).waitFor();
  await waitFor(async () => (await page.evaluate(() => window.__notifications.length)) === 1,
                'one notification for the new note');
  const [shown] = await page.evaluate(() => window.__notifications);
  assert.equal(shown.title, 'Note from BOB <img src=x onerror=alert(1)>');
  assert.equal(shown.body, 'SEE YOU\n<b>NOT BOLD</b>');

  await page.click('#notes-count');
  const items = page.locator('#notes-list li');
  await items.nth(1).waitFor();
  const texts = (item) => item.evaluate((li) => [...li.children].map((p) => p.textContent));
  assert.deepEqual(await texts(items.nth(0)), [
    '2026-12-24 11:00:00  node 3  BOB <img src=x onerror=alert(1)> (Kent)  paged with 4',
    'SEE YOU', '<b>NOT BOLD</b>']);
  assert.deepEqual(await texts(items.nth(1)),
                   ['2026-12-24 10:00:00  node 1  ANN LEE (Dover)  paged with 2', 'CALL ME BACK']);
  assert.equal(await page.locator('#notes-list img, #notes-list b').count(), 0, 'text, not markup');
  await page.locator('#notes-count').waitFor({state: 'hidden'});

  const marker = fs.readdirSync(dir).find((name) => name.startsWith('calldoor.notes.seen-'));
  assert.ok(marker, 'a marker file beside the notes');
  assert.equal(fs.readFileSync(path.join(dir, marker), 'utf8'), String(fs.statSync(notes).size));
  assert.equal(fs.readFileSync(notes, 'utf8'),
               '2026-12-24T10:00:00+0100\t1\tANN LEE\tDover\t2\tCALL ME BACK\n' + hostile,
               'the notes file is never rewritten');
  await page.screenshot({path: path.join(process.env.BRELLIX_E2E_OUT || '/tmp', 'notes.png')});
});
