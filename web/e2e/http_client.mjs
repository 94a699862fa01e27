// A plain HTTP client as an attacker or a script uses one: requests sent exactly as given from a
// chosen loopback address, idle and slow connections, and a test certificate.
import {spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';

// One request; `from` is the loopback address it comes from. Resolves to {status, headers, body}
// (the body as text, or with `binary` its bytes as they came, in a Buffer).
export function request(base, {method = 'GET', path: target = '/', headers = {}, body, from = '127.0.0.1', ca,
                               binary = false} = {}) {
  const url = new URL(base);
  const client = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = client.request({
      host: url.hostname, port: url.port, method, path: target, headers, localAddress: from, ca,
      agent: false, setHost: !Object.keys(headers).some((name) => name.toLowerCase() === 'host'),
    });
    req.on('response', (response) => {
      const chunks = [];
      response.on('data', (chunk) => { chunks.push(chunk); });
      response.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({status: response.statusCode, headers: response.headers, body: binary ? bytes : bytes.toString('utf8')});
      });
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

// The login as the page's script posts it.
export function login(base, password, {from = '127.0.0.1', origin = base, headers = {}, ca} = {}) {
  return request(base, {
    method: 'POST', path: '/login', from, ca,
    headers: {'Origin': origin, 'Content-Type': 'application/x-www-form-urlencoded', ...headers},
    body: new URLSearchParams({password}).toString(),
  });
}

export function upgrade(base, {cookie, origin = base, from = '127.0.0.1', headers = {}} = {}) {
  return request(base, {path: '/ws', from, headers: {
    'Connection': 'Upgrade', 'Upgrade': 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'), 'Origin': origin,
    ...(cookie ? {Cookie: cookie} : {}), ...headers,
  }});
}

export const sessionCookie = (response) => ((response.headers['set-cookie'] || [])[0] || '').split(';')[0];

// A TCP connection that sends nothing; resolves once connected. The server may close it.
export function idleConnection(base, from) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const socket = net.connect({host: url.hostname, port: url.port, localAddress: from});
    socket.on('connect', () => resolve(socket));
    socket.on('error', () => {});
    socket.once('error', reject);
    socket.resume();
  });
}

// Slow requests, one after another from `from`, each a byte at a time every `gap` ms, until
// stop() is called; each one the server closes is followed by the next. Counts what it opened.
export function slowRequestLoop(base, from, gap = 100) {
  const url = new URL(base);
  const text = 'GET /login HTTP/1.1\r\nHost: ' + url.host + '\r\nX-Padding: ' + 'x'.repeat(4000) + '\r\n\r\n';
  const state = {opened: 0, stopped: false, sockets: new Set()};
  const one = () => {
    if (state.stopped) return;
    ++state.opened;
    const socket = net.connect({host: url.hostname, port: url.port, localAddress: from});
    state.sockets.add(socket);
    let sent = 0;
    let timer;
    const next = () => {
      if (state.stopped || socket.destroyed) return;
      socket.write(text[sent++]);
      if (sent < text.length) timer = setTimeout(next, gap);
    };
    socket.on('connect', next);
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      state.sockets.delete(socket);
      setTimeout(one, 10);
    });
    socket.resume();
  };
  return {
    start(count) { for (let i = 0; i < count; ++i) one(); return this; },
    opened: () => state.opened,
    stop() {
      state.stopped = true;
      for (const socket of state.sockets) socket.destroy();
    },
  };
}

// A self-signed certificate for 127.0.0.1 in `dir`: {cert, key, ca}.
export function makeCertificate(dir) {
  const key = path.join(dir, 'test-key.pem');
  const cert = path.join(dir, 'test-cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
                                     '-nodes', '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=localhost',
                                     '-addext', 'subjectAltName=IP:127.0.0.1'], {encoding: 'utf8'});
  if (made.status !== 0) throw new Error('openssl: ' + made.stderr);
  fs.chmodSync(key, 0o600);
  return {cert, key, ca: fs.readFileSync(cert)};
}
