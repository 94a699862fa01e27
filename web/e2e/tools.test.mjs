// The SysOp's tools in the browser: a page made before the console started, paging off and on
// (PAGE.DAT, and what the next caller sees), the page history with its kept chats, and ending a
// call.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {chromium} from 'playwright-core';

import {Caller, OUT, PASSWORD, PROMPT, SOUND_RECORDER, makeDoorDir, setPassword, startWeb, waitFor} from
    './fixture.mjs';

const UNAVAILABLE = 'I am sorry but the SysOp is UNAVAILABLE';

let dir;
let web;
let browser;
let page;
const callers = [];

before(async () => {
  dir = makeDoorDir([['FRANK FINCH', 'Cypress Creek'], ['GINA GRAY', 'Brockway'], ['HUGO HILL', 'Ogdenville']]);
  setPassword(dir);
  browser = await chromium.launch({executablePath: process.env.CHROMIUM,
                                   args: ['--autoplay-policy=no-user-gesture-required']});
});

after(async () => {
  if (browser) await browser.close();
  for (const caller of callers) await caller.end();
  if (web) assert.equal(await web.stop(), 0, web.log());
});

test('a page made before the console started is shown with the menu\'s words, and rings', async () => {
  const frank = new Caller(dir, 1, {options: ['--chat-log']});
  callers.push(frank);
  await frank.waitForOutput(PROMPT);
  await frank.type('2');
  await frank.type('\r');
  await frank.waitForOutput('I am now beeping the SysOp');
  web = await startWeb(dir);
  const context = await browser.newContext();
  await context.addInitScript(SOUND_RECORDER);
  page = await context.newPage();
  page.setDefaultTimeout(15000);
  await page.goto(web.url + '/login');
  await page.fill('#password', PASSWORD);
  await page.click('button[type=submit]');
  await page.waitForURL(web.url + '/');
  await page.locator('#nodes li.paging', {hasText: 'Beep the SysOp'}).waitFor();
  assert.match(await page.locator('#nodes li').first().innerText(), /FRANK FINCH[\s\S]*PAGING \(Beep the SysOp, \d+ s\)/);
  assert.doesNotMatch(await page.locator('#nodes li').first().innerText(), /answer 2/, 'words, not the number');
  assert.match(await page.locator('#nodes li').first().innerText(), /Cypress Creek, on for \d+ min/,
               "the caller's location and time on, from the history");
  await page.waitForFunction(() => window.__played.length > 0 && console_.rings.has(1) &&
                                   console_.rings.get(1).url.endsWith('/sounds/2.wav'));
});

test('paging off and on from the page: PAGE.DAT changes, and the next caller sees it', async () => {
  const button = page.locator('#paging');
  await button.filter({hasText: 'Paging is on'}).waitFor();
  await button.click();
  await button.filter({hasText: 'Paging is off'}).waitFor();
  assert.equal(fs.readFileSync(path.join(dir, 'PAGE.DAT'), 'latin1'), 'NO\r\n');
  const gina = new Caller(dir, 2);
  callers.push(gina);
  await gina.waitForOutput(UNAVAILABLE);
  await gina.waitForExit();
  assert.match(web.log(), /paging switched off from the web page/);

  await button.click();
  await button.filter({hasText: 'Paging is on'}).waitFor();
  assert.equal(fs.readFileSync(path.join(dir, 'PAGE.DAT'), 'latin1'), 'YES\r\n');
  const hugo = new Caller(dir, 3);
  callers.push(hugo);
  await hugo.waitForOutput(PROMPT);
  assert.ok(!hugo.output.includes(UNAVAILABLE));
});

test("the page history shows each page with the caller's name", async () => {
  await page.click('#history-button');
  const rows = page.locator('#history-rows');
  await rows.filter({hasText: 'FRANK FINCH'}).waitFor();
  assert.match(await rows.innerText(), /FRANK FINCH\s+2\b/);
});

test("a page's kept chat opens from its row of the history, as the door kept it", async () => {
  const frank = callers[0];
  await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
  await page.locator('#node-title', {hasText: 'Node 1'}).waitFor();
  await page.click('#answer');
  await frank.waitForOutput('The SysOp has brought you into chat!!');
  await page.fill('#chat-line', 'é from the web');
  await page.click('#chat button[type=submit]');
  await frank.waitForOutput('\x82 FROM THE WEB');
  await frank.type('hello sysop');
  await frank.type('\r');
  const chats = path.join(dir, 'chats');
  await waitFor(() => fs.existsSync(chats) && fs.readdirSync(chats).some((name) =>
    fs.readFileSync(path.join(chats, name), 'latin1').includes('CALLER: HELLO SYSOP')), 'the chat kept');
  await page.click('#history-button');
  const row = page.locator('#history-rows .history-row', {hasText: 'FRANK FINCH'});
  await row.locator('button', {hasText: 'Read the chat'}).click();
  const log = page.locator('#chat-log-lines');
  await log.filter({hasText: 'CALLER: HELLO SYSOP'}).waitFor();
  const text = await log.innerText();
  assert.match(text, /chat with FRANK FINCH of Cypress Creek on node 1/);
  assert.match(text, /\d\d:\d\d:\d\d SYSOP: é FROM THE WEB\n/, 'CP437 shown as its letter');
  assert.match(await page.locator('#chat-log-title').innerText(),
               /^The chat answering the page of \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(chats\/\d{8}-\d{6}-node1\.txt\)$/);
  assert.equal(await page.locator('#history-rows .history-row button').count(), 1,
               'only the page a kept chat answered offers one');
  fs.mkdirSync(path.join(OUT, 'screenshots'), {recursive: true});
  await page.screenshot({path: path.join(OUT, 'screenshots', 'history-chat.png'), fullPage: true});
  // A kept chat gone since the history was shown: the page says so, the server logs it.
  const [kept] = fs.readdirSync(chats);
  fs.renameSync(path.join(chats, kept), path.join(dir, 'moved-away.txt'));
  await row.locator('button', {hasText: 'Read the chat'}).click();
  await page.locator('#history-status', {hasText: 'The kept chat cannot be read'}).waitFor();
  await waitFor(() => /cannot show a kept chat: .*No such file/.test(web.log()), 'the failure logged');
  await page.click('#leave');
});

test('ending a call from the page ends the door as at a hang-up, "by the SysOp"', async () => {
  const hugo = callers[2];
  await page.locator('#nodes li button', {hasText: 'Node 3'}).click();
  await page.locator('#node-title', {hasText: 'Node 3'}).waitFor();
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#end-call');
  await hugo.waitForExit();
  await page.locator('#node-status', {hasText: 'The call on node 3 was ended'}).waitFor();
  await waitFor(() => /\t3\tend\tHUGO HILL\t[^\t]*\tby the SysOp\n/.test(
    fs.readFileSync(path.join(dir, 'calldoor.history'), 'latin1')), 'the history to say who ended it');
  assert.match(web.log(), /the call on node 3 ended by the SysOp from the web page/);
});
