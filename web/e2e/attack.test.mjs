// The web console under attack from the same machine: idle and slow connections from many
// addresses and from the SysOp's own, guessing floods, a proxy's X-Forwarded-For and a
// rebinding page's Host. The SysOp still gets in, and what an attacker does is not counted
// against the SysOp.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {chromium} from 'playwright-core';

import {Caller, PASSWORD, PROMPT, SOUND_RECORDER, makeDoorDir, setPassword, startWeb} from './fixture.mjs';
import {idleConnection, login, makeCertificate, request, sessionCookie, slowRequestLoop, upgrade} from
    './http_client.mjs';

const ATTACKERS = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5', '127.0.0.6', '127.0.0.7', '127.0.0.8',
                   '127.0.0.9'];

async function holdIdle(base, perAddress, addresses) {
  const held = [];
  for (const from of addresses) {
    for (let i = 0; i < perAddress; ++i) held.push(await idleConnection(base, from));
  }
  return held;
}

describe('idle and slow connections', () => {
  let dir;
  let web;
  let caller;
  let browser;
  let held = [];
  let loops = [];

  before(async () => {
    dir = makeDoorDir([['DORA DALE', 'Ogdenville']]);
    setPassword(dir);
    caller = new Caller(dir, 1);
    web = await startWeb(dir);
    await caller.waitForOutput(PROMPT);
    browser = await chromium.launch({executablePath: process.env.CHROMIUM,
                                     args: ['--autoplay-policy=no-user-gesture-required']});
  });

  after(async () => {
    loops.forEach((loop) => loop.stop());
    held.forEach((socket) => socket.destroy());
    if (browser) await browser.close();
    await caller.end();
    assert.equal(await web.stop(), 0, web.log());
  });

  test('the SysOp logs in, is rung and answers during the beeps while 72 idle connections and slow requests run',
       async () => {
    // 64 idle from eight other addresses, 8 from the SysOp's own, and slow requests from both.
    held = await holdIdle(web.url, 8, ATTACKERS);
    held.push(...await holdIdle(web.url, 8, ['127.0.0.1']));
    loops = [slowRequestLoop(web.url, '127.0.0.2').start(16), slowRequestLoop(web.url, '127.0.0.1').start(4)];

    const context = await browser.newContext();
    await context.addInitScript(SOUND_RECORDER);
    const page = await context.newPage();
    page.setDefaultTimeout(15000);
    await page.goto(web.url + '/login');
    await page.fill('#password', PASSWORD);
    await page.click('button[type=submit]');
    await page.waitForURL(web.url + '/');
    await page.locator('#connection', {hasText: 'connected'}).waitFor();

    // The caller chooses the beeps; the page rings, and one tap on Answer during them starts chat.
    await caller.type('2');
    await caller.waitUntilWaiting();
    await caller.type('\r');
    await page.locator('#nodes li.paging', {hasText: 'DORA DALE'}).waitFor();
    await page.waitForFunction(() => window.__played.length > 0);
    await page.locator('#nodes li button', {hasText: 'Node 1'}).click();
    await page.locator('#node-title', {hasText: 'Node 1'}).waitFor();
    await page.click('#answer');
    await caller.waitForOutput('The SysOp has brought you into chat!!', 30000);
    assert.ok(loops.every((loop) => loop.opened() > 0));
    await context.close();
  });
});

describe('over TLS, connections that never start TLS', () => {
  let web;
  let ca;
  const held = [];

  before(async () => {
    const dir = makeDoorDir();
    setPassword(dir);
    const certificate = makeCertificate(dir);
    ca = certificate.ca;
    web = await startWeb(dir, ['--tls-cert', certificate.cert, '--tls-key', certificate.key]);
  });

  after(async () => {
    held.forEach((socket) => socket.destroy());
    assert.equal(await web.stop(), 0, web.log());
  });

  test('do not keep the SysOp from logging in', async () => {
    held.push(...await holdIdle(web.url, 8, ATTACKERS), ...await holdIdle(web.url, 8, ['127.0.0.1']));
    const response = await login(web.url, PASSWORD, {ca});
    assert.equal(response.status, 200);
    const cookie = sessionCookie(response);
    assert.equal((await request(web.url, {path: '/', ca, headers: {Cookie: cookie}})).status, 200);
  });
});

describe('guessing', () => {
  let dir;
  let web;

  before(async () => {
    dir = makeDoorDir();
    setPassword(dir);
    web = await startWeb(dir);
  });

  after(async () => { assert.equal(await web.stop(), 0, web.log()); });

  test('from 127.0.0.2-9 is throttled across addresses, and the SysOp still logs in', async () => {
    assert.equal((await login(web.url, PASSWORD)).status, 200, 'the SysOp logged in before');
    const statuses = [];
    for (let round = 0; round < 4; ++round) {
      for (const from of ATTACKERS) statuses.push((await login(web.url, 'guess ' + round, {from})).status);
    }
    assert.ok(statuses.every((status) => status === 401 || status === 429), statuses.join(' '));
    assert.ok(statuses.filter((status) => status === 401).length <= 24, 'at most the budget was checked');
    assert.ok(statuses.includes(429), 'no address reached its own five, yet tries were held back');
    const fresh = await login(web.url, 'guess', {from: '127.0.0.11'});
    assert.equal(fresh.status, 429, 'a new address is held back too');
    assert.match(fresh.body, /lately/);
    assert.match(web.log(), /refused: too many wrong passwords from everywhere/);
    const sysop = await login(web.url, PASSWORD);
    assert.equal(sysop.status, 200, 'the address that logged in before gets in: ' + sysop.body);
  });

  test('X-Forwarded-For is not believed without --trust-proxy', async () => {
    const other = makeDoorDir();
    setPassword(other);
    const direct = await startWeb(other);
    try {
      for (let i = 0; i < 5; ++i) {
        const response = await login(direct.url, 'wrong', {from: '127.0.0.12',
                                                           headers: {'X-Forwarded-For': '192.0.2.' + (i + 1)}});
        assert.equal(response.status, 401);
      }
      const sixth = await login(direct.url, 'wrong', {from: '127.0.0.12', headers: {'X-Forwarded-For': '192.0.2.99'}});
      assert.equal(sixth.status, 429, 'the five counted against the connection\'s own address');
      assert.match(direct.log(), /wrong password from 127\.0\.0\.12/);
      assert.doesNotMatch(direct.log(), /192\.0\.2\./);
    } finally {
      await direct.stop();
    }
  });

  test('X-Forwarded-For names the client behind the --trust-proxy address, and only there', async () => {
    const other = makeDoorDir();
    setPassword(other);
    const proxied = await startWeb(other, ['--trust-proxy', '127.0.0.13']);
    try {
      const via = (client, password = 'wrong') => login(proxied.url, password,
                                                       {from: '127.0.0.13', headers: {'X-Forwarded-For': client}});
      for (let i = 0; i < 5; ++i) assert.equal((await via('10.1.1.1, 192.0.2.1')).status, 401);
      assert.equal((await via('192.0.2.1')).status, 429, 'the client behind the proxy is held back');
      assert.equal((await via('192.0.2.2')).status, 401, 'another client behind the same proxy is not');
      assert.equal((await via('192.0.2.3', PASSWORD)).status, 200);
      assert.match(proxied.log(), /wrong password from 192\.0\.2\.1\b/);
      assert.match(proxied.log(), /SysOp logged in from 192\.0\.2\.3/);
      const spoofed = await login(proxied.url, 'wrong', {from: '127.0.0.14', headers: {'X-Forwarded-For': '192.0.2.7'}});
      assert.equal(spoofed.status, 401);
      assert.match(proxied.log(), /wrong password from 127\.0\.0\.14/, 'from elsewhere the header is ignored');
    } finally {
      await proxied.stop();
    }
  });

  test('another Host without --origin gets 403, and its tries are not counted', async () => {
    const port = new URL(web.url).port;
    const foreign = {Host: 'rebound.example:' + port};
    for (let i = 0; i < 8; ++i) {
      const response = await login(web.url, 'wrong', {from: '127.0.0.15', origin: 'http://rebound.example:' + port,
                                                      headers: foreign});
      assert.equal(response.status, 403);
    }
    assert.equal((await request(web.url, {path: '/login', headers: foreign})).status, 403);
    assert.equal((await upgrade(web.url, {origin: 'http://rebound.example:' + port, headers: foreign})).status, 403);
    assert.doesNotMatch(web.log(), /from 127\.0\.0\.15/, 'nothing was checked');
    const byName = await login(web.url, PASSWORD, {from: '127.0.0.1', origin: 'http://localhost:' + port,
                                                   headers: {Host: 'localhost:' + port}});
    assert.equal(byName.status, 200, 'localhost is the console\'s own name');
  });
});
