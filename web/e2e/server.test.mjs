// What the server does for the SysOp beyond the basics: the login form without its script, a
// session that ended with a restart, one-tap Answer while a tune plays, an over-long chat line,
// a second tab, the password read again, an unsafe TLS key, and the signals it documents.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {chromium} from 'playwright-core';

import {Caller, PASSWORD, PROMPT, WEB, makeDoorDir, setPassword, startWeb, waitFor} from './fixture.mjs';
import {login, makeCertificate, request, sessionCookie} from './http_client.mjs';

let browser;

before(async () => {
  browser = await chromium.launch({executablePath: process.env.CHROMIUM});
});

after(async () => {
  if (browser) await browser.close();
});

async function logIn(page, url) {
  await page.goto(url + '/login');
  await page.fill('#password', PASSWORD);
  await page.click('button[type=submit]');
  await page.waitForURL(url + '/');
}

describe('logging in', () => {
  let dir;
  let web;

  before(async () => {
    dir = makeDoorDir();
    setPassword(dir);
    web = await startWeb(dir);
  });

  after(async () => { assert.equal(await web.stop(), 0, web.log()); });

  test('the form works with JavaScript off', async () => {
    const context = await browser.newContext({javaScriptEnabled: false});
    const page = await context.newPage();
    await page.goto(web.url + '/login');
    await page.fill('#password', 'not it');
    await page.click('button[type=submit]');
    await page.locator('#login-message', {hasText: 'Wrong password'}).waitFor();
    await page.fill('#password', PASSWORD);
    await page.click('button[type=submit]');
    await page.waitForURL(web.url + '/');
    assert.equal(await page.locator('#screen').count(), 1, 'the console page itself');
    assert.match(web.log(), /SysOp logged in from 127\.0\.0\.1/);
    await context.close();
  });

  test('a form posted from elsewhere is still refused', async () => {
    for (const headers of [{'Origin': 'null', 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'navigate'},
                           {'Origin': 'null'},
                           {'Origin': 'http://evil.example', 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'navigate'}]) {
      const response = await login(web.url, PASSWORD, {from: '127.0.0.40', origin: headers.Origin, headers});
      assert.equal(response.status, 403, JSON.stringify(headers));
    }
  });

  test('after a restart the login page says the session ended', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await logIn(page, web.url);
    const cookie = sessionCookie(await login(web.url, PASSWORD));
    await web.stop();
    web = await startWeb(dir);
    const shown = await request(web.url, {path: '/login', headers: {Cookie: cookie}});
    assert.equal(shown.status, 200);
    assert.match(shown.body, /session has ended/);
    assert.doesNotMatch((await request(web.url, {path: '/login'})).body, /session has ended/,
                        'not for a browser that had no session');
    await page.goto(web.url + '/');
    await page.locator('#login-message', {hasText: 'session has ended'}).waitFor();
    await context.close();
  });

  test('a new password counts at once, SIGHUP reads it again and the server goes on', async () => {
    setPassword(dir, 'the second password');
    assert.equal((await login(web.url, 'the second password', {from: '127.0.0.41'})).status, 200);
    assert.equal((await login(web.url, PASSWORD, {from: '127.0.0.41'})).status, 401);
    assert.match(web.log(), /the password file changed/);
    web.child.kill('SIGHUP');
    await waitFor(() => /the password file is unchanged/.test(web.log()), 'the reload to be logged');
    assert.equal(web.child.exitCode, null, 'SIGHUP does not stop it');
    assert.equal((await request(web.url, {path: '/login'})).status, 200);
    setPassword(dir);
  });

  // However the server comes to read the new password, every session made with the old one
  // ends: the open page is closed with the reason and its login form says it; the old cookie
  // no longer opens anything.
  const rereads = [
    {how: 'SIGHUP', reread: () => web.child.kill('SIGHUP')},
    {how: 'a login with the new password', reread: async (password) => {
      assert.equal((await login(web.url, password, {from: '127.0.0.43'})).status, 200);
    }},
  ];
  for (const [index, {how, reread}] of rereads.entries()) {
    test(`a new password read at ${how} ends the open page's session, which says why`, async () => {
      const context = await browser.newContext();
      const page = await context.newPage();
      await logIn(page, web.url);
      await page.locator('#connection', {hasText: 'connected'}).waitFor();
      const [cookie] = await context.cookies();
      // The close's reason, kept in the tab's storage across the page's way to the login form.
      await page.evaluate(() => console_.socket.addEventListener('close', (event) => {
        sessionStorage.setItem('close-reason', event.reason);
      }));
      const password = 'password number ' + (index + 3);
      setPassword(dir, password);
      await reread(password);
      await page.waitForURL(/\/login\?password$/);
      assert.equal(await page.evaluate(() => sessionStorage.getItem('close-reason')),
                   'The password was changed; log in again');
      await page.locator('#login-message', {hasText: 'The password was changed; log in again.'}).waitFor();
      const old = {Cookie: cookie.name + '=' + cookie.value};
      assert.equal((await request(web.url, {path: '/app.js', headers: old})).status, 401);
      assert.match((await request(web.url, {path: '/login', headers: old})).body,
                   /The password was changed; log in again\./, 'the form says it without the script too');
      await page.fill('#password', password);
      await page.click('button[type=submit]');
      await page.waitForURL(web.url + '/');
      await page.locator('#connection', {hasText: 'connected'}).waitFor();
      await context.close();
      setPassword(dir);
      assert.equal((await login(web.url, PASSWORD, {from: '127.0.0.44'})).status, 200);
    });
  }

  test('a sound carries its tag, and asked again with it comes back 304 without its bytes', async () => {
    const cookie = sessionCookie(await login(web.url, PASSWORD, {from: '127.0.0.42'}));
    const first = await request(web.url, {path: '/sounds/4.wav', headers: {Cookie: cookie}});
    assert.equal(first.status, 200);
    assert.match(first.headers.etag || '', /^"[0-9a-f]{32}"$/);
    const again = await request(web.url, {path: '/sounds/4.wav',
                                          headers: {Cookie: cookie, 'If-None-Match': first.headers.etag}});
    assert.equal(again.status, 304);
    assert.equal(again.body, '');
    const other = await request(web.url, {path: '/sounds/1.wav', headers: {Cookie: cookie}});
    assert.notEqual(other.headers.etag, first.headers.etag, 'each sound its own tag');
    assert.equal((await request(web.url, {path: '/sounds/4.wav', headers: {'If-None-Match': first.headers.etag}})).status,
                 401, 'still only with a session');
  });

  test('a sound goes gzip-compressed to a browser that takes it, a representation with its own tag', async () => {
    const cookie = sessionCookie(await login(web.url, PASSWORD, {from: '127.0.0.45'}));
    const get = (answer, headers = {}) => request(web.url, {path: '/sounds/' + answer + '.wav', binary: true,
                                                            headers: {Cookie: cookie, ...headers}});
    for (const answer of ['1', '2', '3', '4', '5']) {
      const plain = await get(answer);
      const packed = await get(answer, {'Accept-Encoding': 'gzip, deflate, br'});
      assert.equal(plain.headers['content-encoding'], undefined);
      assert.equal(packed.headers['content-encoding'], 'gzip');
      for (const response of [plain, packed]) {
        assert.equal(response.status, 200);
        assert.match(response.headers.vary || '', /Accept-Encoding/i);
        assert.equal(response.headers['accept-ranges'], 'none');
      }
      assert.deepEqual(zlib.gunzipSync(packed.body), plain.body, 'the same bytes once unpacked');
      assert.notEqual(packed.headers.etag, plain.headers.etag, 'each form its own tag');
      console.log(`# sound ${answer}: ${plain.body.length} bytes, ${packed.body.length} gzip-compressed`);
      // Each tag answers 304 for its own form only; a Range gets the whole form.
      const cases = [
        {headers: {'If-None-Match': packed.headers.etag, 'Accept-Encoding': 'gzip'}, status: 304},
        {headers: {'If-None-Match': 'W/' + packed.headers.etag, 'Accept-Encoding': 'gzip'}, status: 304},
        {headers: {'If-None-Match': plain.headers.etag}, status: 304},
        {headers: {'If-None-Match': plain.headers.etag, 'Accept-Encoding': 'gzip'}, status: 200, body: packed.body},
        {headers: {'If-None-Match': packed.headers.etag}, status: 200, body: plain.body},
        {headers: {'If-None-Match': packed.headers.etag, 'Accept-Encoding': 'gzip;q=0'}, status: 200, body: plain.body},
        {headers: {'Range': 'bytes=0-99', 'Accept-Encoding': 'gzip'}, status: 200, body: packed.body},
      ];
      for (const {headers, status, body} of cases) {
        const got = await get(answer, headers);
        assert.equal(got.status, status, JSON.stringify(headers));
        assert.deepEqual(got.body, body || Buffer.alloc(0), JSON.stringify(headers));
        assert.match(got.headers.vary || '', /Accept-Encoding/i, JSON.stringify(headers));
      }
    }
  });

  test('log lines carry their time', () => {
    for (const line of web.log().trim().split('\n')) {
      assert.match(line, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ brellix-web: /, line);
    }
  });
});

describe('a node paged with a tune', () => {
  let dir;
  let web;
  let caller;
  let context;
  let page;

  before(async () => {
    dir = makeDoorDir([['EDNA ELLIS', 'North Haverbrook']]);
    setPassword(dir);
    caller = new Caller(dir, 1);
    web = await startWeb(dir);
    await caller.waitForOutput(PROMPT);
    context = await browser.newContext();
    page = await context.newPage();
    page.setDefaultTimeout(15000);
    await logIn(page, web.url);
  });

  after(async () => {
    await context.close();
    await caller.end();
    assert.equal(await web.stop(), 0, web.log());
  });

  test('one tap on Answer while the tune plays cuts it and starts the chat', async () => {
    await caller.type('1');
    await caller.type('\r');
    await caller.waitForOutput('I am now playing William Tell Overture');
    await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
    await page.locator('#node-title', {hasText: 'Node 1'}).waitFor();
    await waitFor(async () => !(await page.locator('#screen').innerText()).includes("SYSOP: PRESS 'A'") &&
                              (await page.locator('#screen').innerText()).trim() !== '',
                  "the tune's own screen");
    await page.click('#answer');
    await caller.waitForOutput('The SysOp has brought you into chat!!', 30000);
  });

  test('a chat line of 600 × "ж" keeps the connection, and the next line goes too', async () => {
    let closed = 0;
    page.on('websocket', (socket) => socket.on('close', () => ++closed));
    await page.fill('#chat-line', 'ж'.repeat(600));
    await page.click('#chat button[type=submit]');
    await page.fill('#chat-line', 'after the long one');
    await page.click('#chat button[type=submit]');
    await caller.waitForOutput('AFTER THE LONG ONE');
    assert.equal(closed, 0, 'the WebSocket stayed open');
    assert.match(await page.locator('#connection').innerText(), /connected/);
  });

  test('a second tab names the other holder as one of the SysOp\'s own pages', async () => {
    const second = await context.newPage();
    await second.goto(web.url + '/');
    await second.locator('#nodes li button', {hasText: 'Node 1'}).click();
    await second.locator('#node-status', {hasText: 'open in another of your browser pages'}).waitFor();
    await second.close();
  });
});

describe('starting', () => {
  test('a TLS key others can read is refused', () => {
    const dir = makeDoorDir();
    setPassword(dir);
    const certificate = makeCertificate(dir);
    fs.chmodSync(certificate.key, 0o644);
    const result = spawnSync(WEB, ['--dir', dir, '--listen', '127.0.0.1:0', '--tls-cert', certificate.cert,
                                   '--tls-key', certificate.key], {encoding: 'utf8', timeout: 10000});
    assert.equal(result.status, 1);
    assert.match(result.stderr, /open to other accounts: make it mode 0600/);
    assert.ok(result.stderr.includes(path.basename(certificate.key)));
  });

  test('--help names every signal and exit status', () => {
    const result = spawnSync(WEB, ['--help'], {encoding: 'utf8'});
    assert.equal(result.status, 0);
    for (const word of ['SIGTERM', 'SIGINT', 'SIGHUP', 'Exit status', '--trust-proxy']) {
      assert.ok(result.stdout.includes(word), word);
    }
  });
});
