// What the web console's end-to-end tests share: a door directory, real doors with their callers
// on pseudo-terminals (util-linux `script` gives each door its own), and the built brellix-web.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const WEB = process.env.BRELLIX_WEB;
export const CALLDOOR = process.env.BRELLIX_CALLDOOR;
export const TUNES = process.env.BRELLIX_TUNES;
export const CONSOLE = process.env.BRELLIX_CONSOLE;
export const OUT = process.env.BRELLIX_E2E_OUT || os.tmpdir();
export const PASSWORD = 'sysop password 1994';
export const PROMPT = 'Please enter selection from 1 to 6 then press (ENTER)';

// A page's init script: every notification the page shows is kept in window.__notifications
// (title and body), for a test to read.
export const RECORDER = () => {
  window.__notifications = [];
  const Real = window.Notification;
  if (!Real) return;
  class Recorded extends Real {
    constructor(title, options) {
      super(title, options);
      window.__notifications.push({title, body: options && options.body});
    }
  }
  Object.defineProperty(Recorded, 'permission', {get: () => Real.permission});
  Recorded.requestPermission = (...args) => Real.requestPermission(...args);
  window.Notification = Recorded;
};

// A page's init script: the length in seconds of each sound the page starts is kept in
// window.__played, for a test to read.
export const SOUND_RECORDER = () => {
  window.__played = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function(...args) {
    window.__played.push(this.buffer && this.buffer.duration);
    return start.apply(this, args);
  };
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `condition()` is true; fails with `what` after `timeout` ms.
export async function waitFor(condition, what, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await sleep(20);
  }
}

function dropFile(name, location) {
  const lines = ['COM1:', '2400', '8', '1', 'N', 'Y', 'Y', 'Y', 'Y', name, location,
    '555 555-0100', '555 555-0101', 'SECRET', '10', '5', '01/01/94', '999', '60', 'NG', '23',
    'Y', '1,2,3', '1', '01/01/99', '1'];
  return lines.map((line) => line + '\r\n').join('');
}

// A door directory with paging on, the four tune programs and a drop file per caller.
export function makeDoorDir(callers = []) {
  fs.mkdirSync(OUT, {recursive: true});
  const dir = fs.mkdtempSync(path.join(OUT, 'door-'));
  fs.writeFileSync(path.join(dir, 'PAGE.DAT'), 'YES\r\n');
  fs.writeFileSync(path.join(dir, 'CONFIG.DAT'), 'BRELLIX\r\nDOOR.SYS\r\nUNUSED\r\nUNUSED\r\n');
  for (const name of ['SONGA.EXE', 'SONGB.EXE', 'SONGC.EXE', 'SONGD.EXE']) {
    fs.copyFileSync(path.join(TUNES, name), path.join(dir, name));
    fs.chmodSync(path.join(dir, name), 0o755);
  }
  callers.forEach(([name, location], i) => {
    fs.writeFileSync(path.join(dir, 'line' + (i + 1) + '.sys'), dropFile(name, location));
  });
  return dir;
}

export function setPassword(dir, password = PASSWORD) {
  const result = spawnSync(WEB, ['--dir', dir, '--set-password'],
                           {input: password + '\n' + password + '\n', encoding: 'utf8'});
  if (result.status !== 0) throw new Error('--set-password failed: ' + result.stderr);
}

// brellix-web on a free loopback port; resolves once it says where it listens.
export function startWeb(dir, extra = []) {
  const child = spawn(WEB, ['--dir', dir, '--listen', '127.0.0.1:0', ...extra],
                      {stdio: ['ignore', 'ignore', 'pipe']});
  let log = '';
  const web = {child, log: () => log, url: null, stop: () => stopChild(child)};
  return new Promise((resolve, reject) => {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      log += text;
      const match = log.match(/ at (https?:\/\/[^ ]+:\d+)\//);
      if (match && !web.url) {
        web.url = match[1];
        resolve(web);
      }
    });
    child.on('exit', (code) => { if (!web.url) reject(new Error('brellix-web ended (' + code + '): ' + log)); });
  });
}

// Ends a child with SIGTERM (SIGKILL 3 s later); resolves to its exit status (null after a
// signal).
export function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    child.once('exit', (code) => resolve(code));
    child.kill('SIGTERM');
    setTimeout(() => { if (child.exitCode === null) child.kill('SIGKILL'); }, 3000).unref();
  });
}

// A door started as a BBS starts it, the caller on its own pseudo-terminal; `as` names the
// account it runs as (root starts it so), when not this one; `options` are more of the door's
// options (such as --chat-log).
export class Caller {
  constructor(dir, node, {as, options = []} = {}) {
    this.node = node;
    this.output = '';
    const account = as ? 'setpriv --reuid=' + as + ' --regid=' + as + ' --clear-groups ' : '';
    const command = 'exec ' + account + CALLDOOR + ' --stdio --drop line' + node + '.sys --node ' + node +
        options.map((option) => ' ' + option).join('');
    this.child = spawn('script', ['-qfec', command, '/dev/null'], {cwd: dir, stdio: ['pipe', 'pipe', 'pipe']});
    this.child.stdout.setEncoding('latin1');
    this.child.stdout.on('data', (text) => { this.output += text; });
  }

  // The door's own process (script's child), to see when it waits for input.
  doorPid() {
    try {
      const children = fs.readFileSync('/proc/' + this.child.pid + '/task/' + this.child.pid + '/children', 'utf8');
      return children.trim().split(/\s+/)[0];
    } catch (error) {
      return undefined;
    }
  }

  async waitForOutput(text, timeout = 15000) {
    await waitFor(() => this.output.includes(text), 'the caller to receive ' + JSON.stringify(text) +
                  '; got ' + JSON.stringify(this.output.slice(-300)), timeout);
  }

  // True once the door sits in poll(): typed bytes then count, none thrown away by a new line.
  async waitUntilWaiting() {
    await waitFor(() => {
      const pid = this.doorPid();
      if (!pid) return false;
      try {
        const wchan = fs.readFileSync('/proc/' + pid + '/wchan', 'utf8');
        return wchan.includes('poll') || wchan.includes('select') || wchan === '0' || wchan === '';
      } catch (error) {
        return false;
      }
    }, 'the door to wait for input');
  }

  // Types as a caller does, a key at a time, each echoed before the next.
  async type(keys) {
    for (const key of keys) {
      await this.waitUntilWaiting();
      const before = this.output.length;
      this.child.stdin.write(key);
      if (key >= ' ') {
        const shown = key.toUpperCase();
        await waitFor(() => this.output.slice(before).includes(shown), 'the echo of ' + JSON.stringify(key));
      }
    }
  }

  // Waits for the door to end (a door that goes on fails the test after `timeout` ms).
  async waitForExit(timeout = 15000) {
    await waitFor(() => this.child.exitCode !== null || this.child.signalCode !== null,
                  'the door on node ' + this.node + ' to end; got ' + JSON.stringify(this.output.slice(-300)),
                  timeout);
  }

  async end() {
    await stopChild(this.child);
  }
}
