// The web console against a plain HTTP client: who is let in, what every response carries, and
// TLS with a certificate made for the test.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';

import {Caller, PASSWORD, PROMPT, WEB, makeDoorDir, setPassword, startWeb, waitFor} from './fixture.mjs';

// One request, as raw as the client allows: the path is sent exactly as given. `from` is the
// loopback address the request comes from (the throttle counts per address).
function request(base, {method = 'GET', path: target = '/', headers = {}, body, from = '127.0.0.1', ca} = {}) {
  const url = new URL(base);
  const client = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = client.request({
      host: url.hostname, port: url.port, method, path: target, headers, localAddress: from, ca,
      agent: false,
    });
    req.on('response', (response) => {
      let text = '';
      response.setEncoding('latin1');
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: text}));
    });
    req.on('upgrade', (response, socket) => {
      socket.destroy();
      resolve({status: response.statusCode, headers: response.headers, body: ''});
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function login(base, password, {from = '127.0.0.1', origin = base, ca} = {}) {
  return request(base, {
    method: 'POST', path: '/login', from, ca,
    headers: {'Origin': origin, 'Content-Type': 'application/x-www-form-urlencoded'},
    body: new URLSearchParams({password}).toString(),
  });
}

function upgrade(base, {cookie, origin = base, from = '127.0.0.1', target = '/ws'} = {}) {
  const headers = {
    'Connection': 'Upgrade', 'Upgrade': 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'),
  };
  if (origin) headers.Origin = origin;
  if (cookie) headers.Cookie = cookie;
  return request(base, {path: target, headers, from});
}

const sessionCookie = (response) => (response.headers['set-cookie'] || [])[0] || '';

function assertSecurityHeaders(response, isPrivate) {
  const policy = response.headers['content-security-policy'] || '';
  assert.match(policy, /frame-ancestors 'none'/);
  assert.match(policy, /script-src 'self'/);
  assert.doesNotMatch(policy, /unsafe-inline|unsafe-eval|\*/);
  assert.equal(response.headers['x-content-type-options'], 'nosniff');
  assert.equal(response.headers['referrer-policy'], 'no-referrer');
  if (isPrivate) assert.equal(response.headers['cache-control'], 'no-store');
}

describe('over plain HTTP', () => {
  let dir;
  let web;
  let cookie;
  let caller;

  before(async () => {
    dir = makeDoorDir([['CAROL CASTLE', 'Capital City']]);
    setPassword(dir);
    caller = new Caller(dir, 1);
    web = await startWeb(dir);
    await caller.waitForOutput(PROMPT);
    const response = await login(web.url, PASSWORD, {from: '127.0.0.9'});
    assert.equal(response.status, 200);
    cookie = sessionCookie(response).split(';')[0];
  });

  after(async () => {
    await caller.end();
    assert.equal(await web.stop(), 0, 'brellix-web ends cleanly on SIGTERM: ' + web.log());
  });

  test('every private path and the WebSocket are refused without a session', async () => {
    const home = await request(web.url, {path: '/'});
    assert.equal(home.status, 303);
    assert.equal(home.headers.location, '/login');
    for (const target of ['/app.js', '/sounds/1.wav', '/sounds/2.wav', '/sounds/4.wav']) {
      assert.equal((await request(web.url, {path: target})).status, 401, target);
      assert.equal((await request(web.url, {path: target, headers: {Cookie: 'brellix_session=' + 'a'.repeat(64)}})).status,
                   401, target + ' with a made-up session');
    }
    assert.equal((await upgrade(web.url)).status, 401);
    for (const target of ['/login', '/login.js', '/style.css']) {
      assert.equal((await request(web.url, {path: target})).status, 200, target);
    }
  });

  test('with a session the page, its sounds and the WebSocket are served', async () => {
    const page = await request(web.url, {path: '/', headers: {Cookie: cookie}});
    assert.equal(page.status, 200);
    assertSecurityHeaders(page, true);
    const ring = await request(web.url, {path: '/sounds/4.wav', headers: {Cookie: cookie}});
    assert.equal(ring.status, 200);
    assert.equal(ring.headers['content-type'], 'audio/wav');
    assert.equal(ring.body.slice(0, 4), 'RIFF');
    assert.equal((await upgrade(web.url, {cookie})).status, 101);
  });

  test('a WebSocket or POST from another origin is refused', async () => {
    for (const origin of ['http://evil.example', web.url.replace('127.0.0.1', 'localhost'), 'null', '']) {
      assert.equal((await upgrade(web.url, {cookie, origin})).status, 403, 'WebSocket from ' + origin);
    }
    const foreign = await login(web.url, PASSWORD, {origin: 'http://evil.example', from: '127.0.0.10'});
    assert.equal(foreign.status, 403);
    assert.equal(foreign.headers['set-cookie'], undefined);
    const logout = await request(web.url, {method: 'POST', path: '/logout',
                                           headers: {Cookie: cookie, Origin: 'http://evil.example'}});
    assert.equal(logout.status, 403);
    assert.equal((await request(web.url, {path: '/', headers: {Cookie: cookie}})).status, 200,
                 'the session lives on');
  });

  test('the sixth wrong password within the minute is refused without being checked', async () => {
    const from = '127.0.0.20';
    for (let i = 0; i < 5; ++i) {
      assert.equal((await login(web.url, 'wrong ' + i, {from})).status, 401, 'try ' + (i + 1));
    }
    const sixth = await login(web.url, PASSWORD, {from});
    assert.equal(sixth.status, 429, 'even the right password is not checked now');
    assert.equal(sixth.headers['set-cookie'], undefined);
    assert.equal((await login(web.url, PASSWORD, {from: '127.0.0.21'})).status, 200,
                 'another address is not held back');
    assert.match(web.log(), /wrong password from 127\.0\.0\.20/);
    assert.doesNotMatch(web.log(), new RegExp(PASSWORD));
  });

  test('paths that climb out or are not in the table give 404', async () => {
    for (const target of ['/../../etc/passwd', '/%2e%2e/', '/%2e%2e/%2e%2e/etc/passwd', '/..%2f..%2fetc%2fpasswd',
                          '//etc/passwd', '/index.html', '/app.js/', '/sounds/../app.js', '/sounds/7.wav',
                          '/brellix-web.pass', '/PAGE.DAT', '/calldoor-node1.sock']) {
      const response = await request(web.url, {path: target, headers: {Cookie: cookie}});
      assert.equal(response.status, 404, target);
      assert.doesNotMatch(response.body, /root:|argon2/, target);
    }
  });

  test('every response carries the security headers and the cookie its flags', async () => {
    for (const target of ['/login', '/', '/nothing', '/app.js']) {
      assertSecurityHeaders(await request(web.url, {path: target}), target !== '/login');
    }
    const response = await login(web.url, PASSWORD, {from: '127.0.0.30'});
    const flags = sessionCookie(response);
    assert.match(flags, /^brellix_session=[0-9a-f]{64};/);
    for (const flag of ['HttpOnly', 'SameSite=Strict', 'Path=/']) assert.ok(flags.includes(flag), flag);
    assert.ok(!flags.includes('Secure'), 'no Secure flag over plain HTTP');
  });

  test('connections past the limit are closed, and the console serves again once they go', async () => {
    const url = new URL(web.url);
    const open = (from) => new Promise((resolve, reject) => {
      const socket = net.connect({host: url.hostname, port: url.port, localAddress: from});
      socket.on('connect', () => resolve(socket));
      socket.on('error', reject);
    });
    const held = [];
    for (let i = 0; i < 64; ++i) held.push(await open('127.0.0.40'));
    const extra = await open('127.0.0.41');
    await new Promise((resolve) => { extra.on('close', resolve); extra.resume(); });
    held.forEach((socket) => socket.destroy());
    await waitFor(async () => (await request(web.url, {path: '/login'}).catch(() => ({}))).status === 200,
                  'the console to serve again');
  });

  test('logging out ends the session', async () => {
    const response = await login(web.url, PASSWORD, {from: '127.0.0.31'});
    const own = sessionCookie(response).split(';')[0];
    const logout = await request(web.url, {method: 'POST', path: '/logout', headers: {Cookie: own, Origin: web.url}});
    assert.equal(logout.status, 200);
    assert.equal((await request(web.url, {path: '/app.js', headers: {Cookie: own}})).status, 401);
  });
});

describe('over TLS', () => {
  let web;
  let ca;

  before(async () => {
    const dir = makeDoorDir();
    setPassword(dir);
    const key = path.join(dir, 'test-key.pem');
    const cert = path.join(dir, 'test-cert.pem');
    const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
                                       '-nodes', '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=localhost',
                                       '-addext', 'subjectAltName=IP:127.0.0.1'], {encoding: 'utf8'});
    assert.equal(made.status, 0, made.stderr);
    ca = fs.readFileSync(cert);
    web = await startWeb(dir, ['--tls-cert', cert, '--tls-key', key]);
  });

  after(async () => { assert.equal(await web.stop(), 0, web.log()); });

  test('HTTPS is served with the certificate, and the cookie is Secure', async () => {
    assert.match(web.url, /^https:/);
    const home = await request(web.url, {path: '/', ca});
    assert.equal(home.status, 303);
    assert.match(home.headers['strict-transport-security'] || '', /max-age=\d+/);
    assertSecurityHeaders(home, true);
    const response = await login(web.url, PASSWORD, {ca});
    assert.equal(response.status, 200);
    assert.ok(sessionCookie(response).includes('Secure'));
    const page = await request(web.url, {path: '/', ca, headers: {Cookie: sessionCookie(response).split(';')[0]}});
    assert.equal(page.status, 200);
  });

  test('a client that does not trust the certificate gets no page', async () => {
    await assert.rejects(request(web.url, {path: '/'}), /self.signed|certificate/i);
  });
});

test('without a password brellix-web refuses to start and says how to set one', () => {
  const dir = makeDoorDir();
  const result = spawnSync(WEB, ['--dir', dir, '--listen', '127.0.0.1:0'], {encoding: 'utf8', timeout: 10000});
  assert.equal(result.status, 1);
  assert.match(result.stderr, /--set-password/);
});

test('a password file others can read is refused', () => {
  const dir = makeDoorDir();
  setPassword(dir);
  fs.chmodSync(path.join(dir, 'brellix-web.pass'), 0o644);
  const result = spawnSync(WEB, ['--dir', dir, '--listen', '127.0.0.1:0'], {encoding: 'utf8', timeout: 10000});
  assert.equal(result.status, 1);
  assert.match(result.stderr, /mode 0600/);
});
