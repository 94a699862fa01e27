// The web console and the sockets in its door directory, in the browser: a socket another account
// planted is never listed, rung, shown or sent a key; sockets that never answer cost a real page
// nothing; a directory path longer than a socket address holds; and, run as root, the doors of
// the account that owns the directory. Planting as another account and making one need root:
// those tests skip with a message otherwise.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {chromium} from 'playwright-core';

import {Caller, PASSWORD, PROMPT, makeDoorDir, setPassword, startWeb, stopChild, waitFor} from './fixture.mjs';

const ROOT = process.getuid() === 0;
const NEEDS_ROOT = ROOT ? false : 'needs root (to plant a socket as nobody, or to make an account)';

// Console sockets that are no door's, served by one Node.js process (as `account` when given):
// 'paging' answers STATUS as a paging door, WAIT with a page at once and ATTACH with a screen of
// its own, recording every byte it is sent in `record` (the page's `time` when given, else now);
// 'silent' accepts and never answers.
function plantSockets(paths, {kind, record = '/dev/null', account, time = 0} = {}) {
  const code = `
    const net = require('node:net');
    const fs = require('node:fs');
    const [kind, record, time, ...paths] = process.argv.slice(1);
    let listening = 0;
    for (const where of paths) {
      const server = net.createServer((client) => {
        if (kind === 'silent') return;  // held open, never answered
        client.on('data', (bytes) => {
          fs.appendFileSync(record, bytes);
          const text = bytes.toString('latin1');
          if (text.includes('STATUS')) client.end('7\\tSYSOP\\tpaging\\n');
          else if (text.includes('WAIT') || text.includes('PAGING')) {
            client.end('PAGE\\t7\\tSYSOP\\t4\\t' + (Number(time) || Date.now()) + '\\n');
          } else if (text.includes('ATTACH')) {
            client.write('OK\\n\\x1b[2JPlease type your password and Enter: FAKE SCREEN');
          }
        });
        client.on('error', () => {});
      });
      server.listen(where, () => { if (++listening === paths.length) console.log('ready'); });
    }`;
  const words = ['-e', code, kind, record, String(time), ...paths];
  const command = account ? 'setpriv' : process.execPath;
  const group = account ? spawnSync('id', ['-g', account], {encoding: 'utf8'}).stdout.trim() : '';
  const args = account ? ['--reuid=' + account, '--regid=' + group, '--clear-groups', process.execPath, ...words]
                       : words;
  const child = spawn(command, args, {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (text) => { if (String(text).includes('ready')) resolve(child); });
    child.on('exit', (code) => reject(new Error('the planted sockets ended (' + code + ')')));
  });
}

// Logs in to `web` in a page of its own that records notifications and sounds.
async function loggedInPage(browser, web) {
  const context = await browser.newContext();
  await context.grantPermissions(['notifications'], {origin: web.url});
  await context.addInitScript(() => {
    window.__notifications = [];
    window.__played = [];
    const Real = window.Notification;
    if (Real) {
      class Recorded extends Real {
        constructor(title, options) {
          super(title, options);
          window.__notifications.push(title);
        }
      }
      Object.defineProperty(Recorded, 'permission', {get: () => Real.permission});
      Recorded.requestPermission = (...args) => Real.requestPermission(...args);
      window.Notification = Recorded;
    }
    document.addEventListener('playing', (event) => window.__played.push(event.target.currentSrc), true);
  });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  await page.goto(web.url + '/login');
  await page.fill('#password', PASSWORD);
  await page.click('button[type=submit]');
  await page.waitForURL(web.url + '/');
  await page.locator('#connection', {hasText: 'connected'}).waitFor();
  return page;
}

const listed = (page) => page.locator('#nodes li').allInnerTexts();

let browser;
before(async () => {
  browser = await chromium.launch({executablePath: process.env.CHROMIUM,
                                   args: ['--autoplay-policy=no-user-gesture-required']});
});
after(async () => { if (browser) await browser.close(); });

describe('a socket another account planted', {skip: NEEDS_ROOT}, () => {
  let dir;
  let web;
  let caller;
  let planted;
  let record;

  before(async () => {
    dir = makeDoorDir([['ERIN EAST', 'Capital City']]);
    setPassword(dir);
    fs.chmodSync(dir, 0o777);  // a door directory others may write
    record = path.join(dir, 'RECEIVED');
    fs.writeFileSync(record, '', {mode: 0o666});
    fs.chmodSync(record, 0o666);
    planted = await plantSockets([path.join(dir, 'calldoor-node7.sock')],
                                 {kind: 'paging', record, account: 'nobody'});
    caller = new Caller(dir, 1);
    await caller.waitForOutput(PROMPT);
    web = await startWeb(dir);
  });

  after(async () => {
    await caller.end();
    await stopChild(planted);
    assert.equal(await web.stop(), 0, web.log());
  });

  test('is not listed, rings nothing, shows nothing and is sent no byte', async () => {
    const page = await loggedInPage(browser, web);
    await page.locator('#nodes li', {hasText: 'ERIN EAST'}).waitFor();
    await page.locator('#node-problems li', {hasText: /node 7: the console socket is held by nobody \(uid \d+\)/})
        .waitFor();
    // The SysOp (or a page made to) opens node 7 anyway and types at it.
    await page.evaluate(() => openNode(7));
    await page.locator('#node-status', {hasText: 'not trusted, nothing sent to it'}).waitFor();
    await page.locator('#screen').press('h');
    await page.fill('#chat-line', 'hunter2');
    await page.click('#chat button[type=submit]');
    // A real page rings; by then a page of node 7 would have rung too.
    await caller.type('4');
    await caller.type('\r');
    await waitFor(async () => (await page.evaluate(() => window.__notifications.length)) > 0, 'the real ring');
    assert.deepEqual(await page.evaluate(() => window.__notifications), ['Node 1 pages the SysOp']);
    const items = await listed(page);
    assert.equal(items.length, 1, items.join(' | '));
    assert.doesNotMatch(await page.locator('#screen').innerText(), /FAKE SCREEN|password/);
    assert.equal(fs.readFileSync(record, 'latin1'), '', 'bytes sent to the planted socket');
    assert.match(web.log(), /node 7: the console socket is held by nobody/);
    await page.context().close();
  });
});

describe('a door that tells the same page again and again', () => {
  let dir;
  let web;
  let repeating;

  before(async () => {
    dir = makeDoorDir();
    setPassword(dir);
    web = await startWeb(dir);
  });

  after(async () => {
    if (repeating) await stopChild(repeating);
    const status = await web.stop();
    assert.equal(status, 0, 'status ' + status + ' ' + web.child.signalCode + ': ' + web.log());
  });

  test('rings once', async () => {
    const page = await loggedInPage(browser, web);
    // Held by this very account, so trusted: every WAIT is answered at once with one page.
    const record = path.join(dir, 'RECEIVED');
    fs.writeFileSync(record, '');
    repeating = await plantSockets([path.join(dir, 'calldoor-node7.sock')], {kind: 'paging', record, time: 1700000000000});
    const waits = () => (fs.readFileSync(record, 'latin1').match(/WAIT/g) || []).length;
    await waitFor(async () => waits() >= 4, 'the door to be asked for its page four times');
    await page.locator('#nodes li.paging', {hasText: 'Node 7'}).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__notifications), ['Node 7 pages the SysOp']);
    await page.context().close();
  });
});

describe('ten sockets that never answer', () => {
  let dir;
  let web;
  let caller;
  let silent;

  before(async () => {
    dir = makeDoorDir([['FRED FINCH', 'Ogdenville']]);
    setPassword(dir);
    // Held by this very account, as doors that hang would hold them: trusted, asked, silent.
    silent = await plantSockets(Array.from({length: 10}, (_, i) => path.join(dir, 'calldoor-node' + (i + 2) + '.sock')),
                                {kind: 'silent'});
    caller = new Caller(dir, 1);
    await caller.waitForOutput(PROMPT);
    web = await startWeb(dir);
  });

  after(async () => {
    await caller.end();
    await stopChild(silent);
    assert.equal(await web.stop(), 0, web.log());
  });

  test('cost the list and a real page no more than one answer wait', async () => {
    const page = await loggedInPage(browser, web);
    // One answer wait is 2 s; asked one after another, ten would take 20.
    await page.locator('#nodes li', {hasText: 'FRED FINCH'}).waitFor({timeout: 8000});
    await page.locator('#node-problems li', {hasText: 'node 11: no answer within 2 seconds'}).waitFor({timeout: 8000});
    await caller.type('4');
    await caller.type('\r');
    await waitFor(async () => (await page.evaluate(() => window.__notifications.length)) > 0, 'the ring', 8000);
    await page.context().close();
  });
});

describe('a door directory whose socket path is longer than a socket address holds', () => {
  let dir;
  let web;
  let caller;

  before(async () => {
    const top = makeDoorDir();
    dir = path.join(top, 'd'.repeat(60), 'e'.repeat(60));
    fs.mkdirSync(dir, {recursive: true});
    for (const name of fs.readdirSync(top)) {
      if (fs.statSync(path.join(top, name)).isFile()) fs.copyFileSync(path.join(top, name), path.join(dir, name));
    }
    for (const name of ['SONGA.EXE', 'SONGB.EXE', 'SONGC.EXE', 'SONGD.EXE']) fs.chmodSync(path.join(dir, name), 0o755);
    assert.ok(path.join(dir, 'calldoor-node1.sock').length > 108);
    fs.writeFileSync(path.join(dir, 'line1.sys'),
                     fs.readFileSync(path.join(makeDoorDir([['GRACE GREEN', 'Springfield']]), 'line1.sys')));
    setPassword(dir);
    caller = new Caller(dir, 1);
    await caller.waitForOutput(PROMPT);
    web = await startWeb(dir);
  });

  after(async () => {
    await caller.end();
    assert.equal(await web.stop(), 0, web.log());
  });

  test('lists its door, rings and shows its screen', async () => {
    const page = await loggedInPage(browser, web);
    await page.locator('#nodes li', {hasText: 'GRACE GREEN'}).waitFor();
    await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
    await waitFor(async () => (await page.locator('#screen').innerText()).includes('GRACE GREEN'), 'the screen');
    await caller.type('4');
    await caller.type('\r');
    await waitFor(async () => (await page.evaluate(() => window.__notifications.length)) > 0, 'the ring');
    await page.context().close();
  });
});

describe("root's web console and the doors of the account that owns the directory", {skip: NEEDS_ROOT}, () => {
  const account = 'brxweb' + (process.pid % 100000);
  let dir;
  let web;
  let caller;

  before(async () => {
    const made = spawnSync('useradd', ['--system', '--user-group', '--no-create-home', '--shell',
                                       '/usr/sbin/nologin', account], {encoding: 'utf8'});
    assert.equal(made.status, 0, 'useradd: ' + made.stderr);
    dir = makeDoorDir([['HANK HILL', 'Arlen']]);
    fs.chmodSync(dir, 0o750);
    assert.equal(spawnSync('chown', ['-R', account + ':' + account, dir]).status, 0);
    setPassword(dir);  // root's, as root's brellix-web takes it
    caller = new Caller(dir, 1, {as: account});
    await caller.waitForOutput(PROMPT);
    web = await startWeb(dir);
  });

  after(async () => {
    if (caller) await caller.end();
    if (web) assert.equal(await web.stop(), 0, web.log());
    spawnSync('userdel', [account]);
  });

  test('lists them, rings for their page and attaches', async () => {
    const page = await loggedInPage(browser, web);
    await page.locator('#nodes li', {hasText: 'HANK HILL'}).waitFor();
    await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
    await waitFor(async () => (await page.locator('#screen').innerText()).includes('HANK HILL'), 'the screen');
    await caller.type('4');
    await caller.type('\r');
    await waitFor(async () => (await page.evaluate(() => window.__notifications.length)) > 0, 'the ring');
    assert.equal(await page.locator('#node-problems li').count(), 0);
    await page.context().close();
  });
});
