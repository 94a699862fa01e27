// The web console in a real browser: headless Chromium driven by Playwright against the built
// brellix-web and two real doors whose callers sit on pseudo-terminals.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {chromium} from 'playwright-core';

import {CONSOLE, Caller, OUT, PASSWORD, PROMPT, makeDoorDir, setPassword, startWeb, stopChild, waitFor} from
    './fixture.mjs';

// Records what the page shows and plays: each notification made, each sound that starts.
const RECORDER = () => {
  window.__notifications = [];
  window.__played = [];
  const Real = window.Notification;
  if (Real) {
    class Recorded extends Real {
      constructor(title, options) {
        super(title, options);
        window.__notifications.push({title, body: options && options.body, at: Date.now()});
      }
    }
    Object.defineProperty(Recorded, 'permission', {get: () => Real.permission});
    Recorded.requestPermission = (...args) => Real.requestPermission(...args);
    window.Notification = Recorded;
  }
  // Each sound the page starts: its length in seconds and the URL the page rings it for.
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function(...args) {
    window.__played.push({duration: this.buffer && this.buffer.duration, at: performance.now()});
    return start.apply(this, args);
  };
};

let dir;
let web;
let browser;
let context;
let page;
const callers = [];

before(async () => {
  dir = makeDoorDir([['ALICE ANDERSON', 'Springfield, IL'], ['BOB BAKER', 'Shelbyville']]);
  setPassword(dir);
  callers.push(new Caller(dir, 1), new Caller(dir, 2));
  web = await startWeb(dir);
  await Promise.all(callers.map((caller) => caller.waitForOutput(PROMPT)));
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ['--autoplay-policy=no-user-gesture-required'],
  });
  context = await browser.newContext({viewport: {width: 1280, height: 800}});
  await context.grantPermissions(['notifications'], {origin: web.url});
  await context.addInitScript(RECORDER);
  page = await context.newPage();
  page.setDefaultTimeout(15000);
});

after(async () => {
  if (browser) await browser.close();
  for (const caller of callers) await caller.end();
  if (web) assert.equal(await web.stop(), 0, 'brellix-web ends cleanly on SIGTERM: ' + web.log());
});

const screenText = () => page.locator('#screen').innerText();

async function screenShows(text) {
  await waitFor(async () => (await screenText()).includes(text), 'the screen to show ' + text);
}

test('a wrong password is refused and the right one lets the SysOp in', async () => {
  await page.goto(web.url + '/');
  assert.match(page.url(), /\/login$/, 'without a session the console goes to the login form');
  await page.fill('#password', 'not the password');
  await page.click('button[type=submit]');
  await page.locator('#login-message', {hasText: 'Wrong password'}).waitFor();
  assert.equal(new URL(page.url()).pathname, '/login');
  await page.fill('#password', PASSWORD);
  await page.click('button[type=submit]');
  await page.waitForURL(web.url + '/');
  await page.locator('#connection', {hasText: 'connected'}).waitFor();
});

test('the list shows both doors with their callers', async () => {
  await page.locator('#nodes li').nth(1).waitFor();
  const items = await page.locator('#nodes li').allInnerTexts();
  assert.equal(items.length, 2);
  assert.match(items[0], /Node 1[\s\S]*ALICE ANDERSON[\s\S]*at the menu/);
  assert.match(items[1], /Node 2[\s\S]*BOB BAKER[\s\S]*at the menu/);
});

test("a caller's answer 4 rings: the warning tune plays and a notification is shown", async () => {
  await callers[0].type('4');
  await callers[0].waitUntilWaiting();
  const answered = Date.now();
  await callers[0].type('\r');
  await waitFor(async () => (await page.evaluate(() => window.__notifications.length)) > 0,
                'the notification');
  const [notification] = await page.evaluate(() => window.__notifications);
  assert.equal(notification.title, 'Node 1 pages the SysOp');
  assert.match(notification.body, /^ALICE ANDERSON chose Warning type of music$/);
  console.log('# answer to notification in the browser: ' + (notification.at - answered) + ' ms');
  await waitFor(async () => (await page.evaluate(() => window.__played.length)) > 0, 'the ring to play');
  const [played] = await page.evaluate(() => window.__played);
  assert.ok(played.duration > 0, 'a sound with samples starts');
  const ringing = await page.evaluate(() => ringingNodes().map((node) => [node, console_.rings.get(node).url]));
  assert.deepEqual(ringing.map(([node, url]) => [node, new URL(url, web.url).pathname]), [[1, '/sounds/4.wav']]);
  await page.locator('#nodes li.paging', {hasText: 'ALICE ANDERSON'}).waitFor();
  assert.match(await page.locator('#nodes li').first().innerText(), /PAGING \(Warning type of music, \d+ s\)/,
               "the menu's own words for the caller's choice");
});

test("opening the node shows its screen with the caller's name", async () => {
  await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
  await page.locator('#node-title', {hasText: 'Node 1'}).waitFor();
  // The tune's own screen shows until it has played; the menu then names the caller.
  await screenShows('ALICE ANDERSON');
  await callers[0].waitForOutput(PROMPT);
  // The PC's sixteen colours: each cell's pair is a class the style sheet paints.
  const painted = await page.evaluate(() => {
    const probe = document.createElement('span');
    probe.className = 'fe b1';
    document.getElementById('screen').append(probe);
    const style = getComputedStyle(probe);
    const result = [style.color, style.backgroundColor];
    probe.remove();
    return result;
  });
  assert.deepEqual(painted, ['rgb(255, 255, 85)', 'rgb(0, 0, 170)'], 'yellow on blue');
});

test('Answer brings the caller into chat, and chat goes both ways', async () => {
  const before = callers[0].output.length;
  await page.click('#answer');
  await callers[0].waitForOutput('The SysOp has brought you into chat!!');
  assert.ok(callers[0].output.slice(before).includes('May I help you?'));
  await screenShows('EXIT');

  await page.fill('#chat-line', 'hello from the web');
  await page.click('#chat button[type=submit]');
  await callers[0].waitForOutput('HELLO FROM THE WEB');

  // Letters beyond ASCII typed in the browser reach the caller's line as their CP437 bytes.
  const from = callers[0].output.length;
  await page.fill('#chat-line', 'é ü ß ½ end');
  await page.click('#chat button[type=submit]');
  await waitFor(() => callers[0].output.slice(from).includes('\x82 \x81 \xe1 \xab END'),
                'the CP437 bytes on the line; got ' + JSON.stringify(callers[0].output.slice(from)));
  await screenShows('é ü ß ½ END');  // and the door's screen shows them as the page typed them

  await callers[0].type('hi sysop');
  await callers[0].type('\r');
  await screenShows('HI SYSOP');

  // Keys typed on the screen are the local keyboard.
  await page.locator('#screen').press('k');
  await callers[0].waitForOutput('K');
  await page.locator('#screen').press('Backspace');
  await page.locator('#screen').press('Enter');

  fs.mkdirSync(path.join(OUT, 'screenshots'), {recursive: true});
  await page.screenshot({path: path.join(OUT, 'screenshots', 'chat-desktop.png'), fullPage: true});
  await page.setViewportSize({width: 390, height: 844});
  const width = await page.locator('#screen').evaluate((screen) => screen.getBoundingClientRect().width);
  assert.ok(width <= 390, 'the 80-column screen fits the phone: ' + width);
  await page.screenshot({path: path.join(OUT, 'screenshots', 'chat-phone.png')});
  await page.setViewportSize({width: 1280, height: 800});
});

test('Leave lets go of the console and the door goes on', async () => {
  await page.click('#leave');
  await page.locator('#node-view').waitFor({state: 'hidden'});
  await callers[0].type('still here');
  await callers[0].type('\r');
  assert.equal(callers[0].child.exitCode, null, 'the door still runs');
  assert.equal(await page.locator('#nodes li').count(), 2);
});

test('a node held by a terminal console says who holds it', async () => {
  const terminal = spawn('script', ['-qfec', 'exec ' + CONSOLE + ' --dir ' + dir + ' 2', '/dev/null'],
                         {stdio: ['pipe', 'pipe', 'pipe']});
  let shown = '';
  terminal.stdout.on('data', (text) => { shown += text; });
  try {
    await waitFor(() => shown.includes('BOB BAKER'), 'brellix-console to attach to node 2');
    await page.locator('#nodes li button', {hasText: 'Node 2'}).click();
    await page.locator('#node-status', {hasText: /held by \S+ \(pid \d+\)/}).waitFor();
  } finally {
    await stopChild(terminal);
  }
  await page.click('#leave');
});

test('a door that ends leaves the list', async () => {
  await callers[1].type('6');
  await callers[1].type('\r');
  await callers[1].waitForExit();
  await waitFor(async () => (await page.locator('#nodes li').count()) === 1, 'node 2 to leave the list');
  assert.match(await page.locator('#nodes li').first().innerText(), /ALICE ANDERSON[\s\S]*in chat/);
});

test('a dropped connection comes back with back-off and redraws the whole screen', async () => {
  await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
  await screenShows('STILL HERE');
  await page.evaluate(() => { blankScreen(); console_.socket.close(); });
  await page.locator('#connection', {hasText: 'trying again'}).waitFor();
  await page.locator('#connection', {hasText: 'connected'}).waitFor();
  await screenShows('STILL HERE');
});
