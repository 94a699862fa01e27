// The web console's page: the node list, the ring, and one node's screen and keyboard, over the
// console's WebSocket. Everything the server sends is shown as text (textContent), never as HTML.
'use strict';

const STATE_TEXT = {starting: 'starting', menu: 'at the menu', paging: 'PAGING', chat: 'in chat'};
const KEY_NAMES = {
  Enter: 'Enter', Backspace: 'Backspace', Tab: 'Tab', Escape: 'Escape',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  Home: 'Home', End: 'End', Insert: 'Insert', Delete: 'Delete',
  PageUp: 'PageUp', PageDown: 'PageDown',
  F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F5: 'F5', F6: 'F6',
  F7: 'F7', F8: 'F8', F9: 'F9', F10: 'F10', F11: 'F11', F12: 'F12',
};
const ROWS = 25;
const COLUMNS = 80;
// The most UTF-8 bytes the console takes in one message from the page (kMaxPageMessage in
// web/page_message.h); a longer chat line or paste goes as several messages.
const MAX_MESSAGE_BYTES = 4096;
const CONTROLS = /[\u0000-\u001f\u007f-\u009f]/g;
const STORED_OUTBOX = 'brellix-outbox';
const STORED_NODE = 'brellix-open-node';

const console_ = {
  socket: null,
  backoff: 1000,
  retry: 0,         // the timer of the next connection attempt
  openNode: 0,      // the node whose screen is shown (0: none)
  attached: false,
  nodes: [],
  received: false,  // a node list has come on this page
  alerting: new Set(),  // nodes whose page the SysOp has not yet seen (opened, answered, stopped)
  heard: new Map(),     // paging node -> its page's time (0: none given), rung for already
  rings: new Map(),     // node -> {url, source, started}: the sound each paging node plays
  soundFor: new Map(),  // answer -> the URL of its sound, as the page messages give it
  answering: 0,         // the node whose Answer was tapped, until its chat starts
  outbox: [],           // typed for a node while it could not be sent: {node, caller, message, shown}
  listShown: false,     // on a phone: the node list opened over the node's screen
  rows: [],         // per row: {text: [80 glyphs], colours: '160 hex digits'}
  cursor: [0, 0],
};

function $(id) { return document.getElementById(id); }

function send(message) {
  if (console_.socket && console_.socket.readyState === WebSocket.OPEN) {
    console_.socket.send(message);
    return true;
  }
  return false;
}

function utf8Length(text) { return new TextEncoder().encode(text).length; }

// Cuts `text` into pieces of at most `limit` UTF-8 bytes, whole characters each, at a space
// where one falls in the piece's second half.
function splitUtf8(text, limit) {
  const pieces = [];
  let piece = '';
  let bytes = 0;
  for (const glyph of text) {
    const size = utf8Length(glyph);
    if (bytes + size > limit) {
      const space = piece.lastIndexOf(' ');
      if (space > piece.length / 2) {
        pieces.push(piece.slice(0, space + 1));
        piece = piece.slice(space + 1);
      } else {
        pieces.push(piece);
        piece = '';
      }
      bytes = utf8Length(piece);
    }
    piece += glyph;
    bytes += size;
  }
  if (piece || pieces.length === 0) pieces.push(piece);
  return pieces;
}

// ---- connection ----------------------------------------------------------------------------

function setConnection(text, down) {
  const element = $('connection');
  element.textContent = text;
  element.classList.toggle('down', down);
}

function connect() {
  clearTimeout(console_.retry);
  console_.retry = 0;
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  const socket = new WebSocket(scheme + location.host + '/ws');
  console_.socket = socket;
  let expired = '';  // why the console ended this page's session, once it says so
  socket.addEventListener('open', () => {
    console_.backoff = 1000;
    setConnection('connected', false);
    drawOutbox();
    if (console_.openNode) send('open\t' + console_.openNode);  // redraws the whole screen
  });
  socket.addEventListener('message', (event) => {
    let message;
    try { message = JSON.parse(event.data); } catch (error) { return; }
    if (message.t === 'expired') expired = typeof message.why === 'string' ? message.why : 'ended';
    handle(message);
  });
  socket.addEventListener('close', async () => {
    console_.attached = false;
    drawOutbox();
    if (expired || await sessionEnded()) {
      // A new password ended every session: the login form says so.
      location.assign(expired && expired !== 'ended' ? '/login?password' : '/login?ended');
      return;
    }
    const wait = console_.backoff;
    console_.backoff = Math.min(console_.backoff * 2, 15000);
    setConnection('connection lost: trying again in ' + Math.round(wait / 1000) + ' s', true);
    console_.retry = setTimeout(connect, wait);
  });
}

// A network that comes back, or a page brought to the front, tries at once.
function connectNow() {
  if (console_.retry) connect();
}

async function sessionEnded() {
  try {
    const response = await fetch('/app.js', {method: 'GET', cache: 'no-store'});
    return response.status === 401;
  } catch (error) {
    return false;  // the console cannot be reached: try again later
  }
}

function handle(message) {
  switch (message.t) {
    case 'nodes':
      showNodes(message.nodes);
      showProblems(message.problems || []);
      break;
    case 'page': if (!(message.late && console_.heard.has(message.node))) ring(message); break;
    case 'notes': showNotes(message); break;
    case 'screen': if (console_.openNode) drawScreen(message); break;
    case 'attached':
      if (message.node !== console_.openNode) break;
      console_.attached = true;
      nodeStatus('');
      showAnswerState();
      sendOutbox(message.node);
      break;
    case 'busy':
      nodeStatus(message.by === 'web'
        ? 'Node ' + message.node + "'s console is open in another of your browser pages."
        : 'Node ' + message.node + "'s console is held by " + message.holder +
            ' (pid ' + message.pid + ').');
      break;
    case 'refused': nodeStatus(message.why); break;
    case 'paging': showPaging(message.on); break;
    case 'history': showHistory(message); break;
    case 'chat-log': showChatLog(message); break;
    case 'call-ended':
      console_.endedCall = message.node;
      nodeStatus('The call on node ' + message.node + ' was ended.');
      break;
    case 'ended':
      console_.attached = false;
      nodeStatus(console_.endedCall === message.node
        ? 'The call on node ' + message.node + ' was ended; the door has ended.'
        : 'The door on node ' + message.node + ' has ended.');
      markOutbox(message.node, 'the door on node ' + message.node + ' has ended');
      break;
    case 'left': console_.attached = false; break;
    case 'expired': break;
    case 'error':
      nodeStatus(message.why);
      if (!$('history').hidden) $('history-status').textContent = message.why;  // seen there too
      break;
    case 'answering':
      // What the console does to answer (cuts the tune, waits out the beeps, ...).
      if (message.node === console_.openNode && typeof message.what === 'string') {
        nodeStatus(message.what);
      }
      break;
  }
}

// ---- node list -----------------------------------------------------------------------------

function pagedFor(node) {
  if (node.paged_ms === undefined) return '';
  const seconds = Math.round((node.paged_ms + (Date.now() - node.received)) / 1000);
  return seconds < 60 ? seconds + ' s' : Math.floor(seconds / 60) + ' min ' + (seconds % 60) + ' s';
}

// Where the caller is and how long the call has lasted (from the page history's record).
function whereText(node) {
  const parts = [];
  if (node.location) parts.push(node.location);
  const since = node.on_since ? Date.parse(node.on_since) : NaN;
  if (!Number.isNaN(since)) {
    const minutes = Math.max(0, Math.floor((Date.now() - since) / 60000));
    parts.push('on for ' + (minutes < 60 ? minutes + ' min' : Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min'));
  }
  return parts.join(', ');
}

// What the caller chose, in the menu's own words ("Warning type of music"); "answer N" only for
// an answer the menu has no words for.
function choiceText(page) {
  if (typeof page.choice === 'string' && page.choice) return page.choice;
  return 'answer ' + page.answer;
}

function stateText(node) {
  let text = STATE_TEXT[node.state] || node.state;
  if (node.state === 'paging' && node.answer) {
    text += ' (' + choiceText(node) + ', ' + pagedFor(node) + ')';
  }
  return text;
}

function nodeOf(number) { return console_.nodes.find((n) => n.node === number); }

function showNodes(nodes) {
  const now = Date.now();
  const first = !console_.received;
  console_.received = true;
  console_.nodes = nodes.map((node) => Object.assign({received: now}, node));
  for (const number of [...console_.heard.keys(), ...console_.alerting, ...console_.rings.keys()]) {
    const node = nodeOf(number);
    if (!node || node.state !== 'paging') {  // answered, back at the menu, or gone
      console_.heard.delete(number);
      console_.alerting.delete(number);
      stopRing(number);
    }
  }
  if (console_.answering && !nodeOf(console_.answering)) console_.answering = 0;
  // A page this page has not rung for yet (it came before the page was opened): ring now.
  for (const node of console_.nodes) {
    if (node.state === 'paging' && node.answer && !console_.heard.has(node.node)) {
      ring({node: node.node, caller: node.caller, answer: node.answer, choice: node.choice,
            sound: node.sound, time: node.time});
    }
  }
  if (first) reopen();
  drawNodes();
  showAnswerState();
  if (console_.openNode) {
    const node = nodeOf(console_.openNode);
    $('node-title').textContent =
        'Node ' + console_.openNode + (node && node.caller ? ': ' + node.caller : '');
  }
}

// What the console could not list or trust (a socket another account holds, a directory it
// cannot read), one line each, as the server wrote them.
function showProblems(problems) {
  const list = $('node-problems');
  list.replaceChildren(...problems.map((problem) => {
    const item = document.createElement('li');
    item.textContent = problem;
    return item;
  }));
}

function drawNodes() {
  const list = $('nodes');
  list.replaceChildren();
  $('no-nodes').hidden = console_.nodes.length > 0;
  for (const node of console_.nodes) {
    const item = document.createElement('li');
    item.dataset.node = node.node;
    item.classList.toggle('paging', node.state === 'paging');
    item.classList.toggle('open', node.node === console_.openNode);
    const button = document.createElement('button');
    button.type = 'button';
    const number = document.createElement('span');
    number.className = 'number';
    number.textContent = 'Node ' + node.node;
    const caller = document.createElement('span');
    caller.className = 'caller';
    caller.textContent = node.caller || '(no caller yet)';
    button.title = node.caller || '';
    const state = document.createElement('span');
    state.className = 'state';
    state.textContent = stateText(node);
    button.append(number, caller, state);
    const where = whereText(node);
    if (where) {
      const place = document.createElement('span');
      place.className = 'where';
      place.textContent = where;
      button.append(place);
    }
    button.addEventListener('click', () => openNode(node.node));
    item.append(button);
    list.append(item);
  }
  const paging = console_.nodes.filter((n) => n.state === 'paging' && n.node !== console_.openNode);
  const toggle = $('show-nodes');
  toggle.textContent = console_.listShown ? 'Hide the nodes' :
      'Nodes (' + console_.nodes.length + (paging.length ? ', ' + paging.length + ' paging' : '') + ')';
  toggle.classList.toggle('paging', paging.length > 0);
  const alerting = [...console_.alerting].sort((a, b) => a - b);
  document.title = alerting.length ? '(!) Node ' + alerting[0] + ' pages the SysOp' :
      'Brellix web console';
}

// ---- the ring ------------------------------------------------------------------------------

// The sounds play through one audio context; each paging node has a source of its own, so two
// pages at once both sound and stopping one leaves the other. Each sound is downloaded once and
// kept.
const audio = {context: null, bytes: new Map()};

function audioContext() {
  if (!audio.context) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    audio.context = new Context();
  }
  return audio.context;
}

function soundBytes(url) {
  if (!audio.bytes.has(url)) {
    const loading = fetch(url, {credentials: 'same-origin'}).then((response) => {
      if (!response.ok) throw new Error(url + ': ' + response.status);
      return response.arrayBuffer();
    });
    loading.catch(() => audio.bytes.delete(url));  // tried again at the next ring
    audio.bytes.set(url, loading);
  }
  return audio.bytes.get(url);
}

function soundOf(page) {
  if (page.sound) return page.sound;
  if (page.sound === null) return null;
  if (console_.soundFor.has(page.answer)) return console_.soundFor.get(page.answer);
  return /^[1-5]$/.test(page.answer || '') ? '/sounds/' + page.answer + '.wav' : null;
}

async function playRing(node, url) {
  stopRing(node);
  const context = audioContext();
  if (!url || !context) return;
  const entry = {url, source: null, started: false};
  console_.rings.set(node, entry);
  drawStop();
  try {
    if (context.state !== 'running') context.resume().catch(() => {});
    const bytes = await soundBytes(url);
    const buffer = await context.decodeAudioData(bytes.slice(0));
    if (console_.rings.get(node) !== entry) return;  // stopped while it loaded
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.addEventListener('ended', () => {
      if (console_.rings.get(node) === entry) {
        console_.rings.delete(node);
        drawStop();
      }
    });
    entry.source = source;
    source.start();
    entry.started = true;
    // A browser that wants a tap first holds the sound until the button below is tapped.
    if (context.state !== 'running') $('alerts').hidden = false;
  } catch (error) {
    if (console_.rings.get(node) === entry) console_.rings.delete(node);
  }
  drawStop();
}

function stopRing(node) {
  const entry = console_.rings.get(node);
  if (!entry) return;
  console_.rings.delete(node);
  if (entry.source) {
    try { entry.source.stop(); } catch (error) { /* not started yet */ }
    entry.source.disconnect();
  }
  drawStop();
}

function stopAllRings() {
  for (const node of [...console_.rings.keys()]) stopRing(node);
  console_.alerting.clear();
  drawNodes();
}

// The nodes whose sound is playing now.
function ringingNodes() {
  return [...console_.rings].filter(([, entry]) => entry.started).map(([node]) => node);
}

function drawStop() { $('stop-ring').hidden = console_.rings.size === 0; }

function ring(page) {
  if (typeof page.node !== 'number') return;
  const time = typeof page.time === 'number' ? page.time : 0;
  if (time && console_.heard.get(page.node) === time) return;  // the same page told again
  if (page.sound && page.answer) console_.soundFor.set(page.answer, page.sound);
  console_.heard.set(page.node, time);
  console_.alerting.add(page.node);
  playRing(page.node, soundOf(page));
  const title = 'Node ' + page.node + ' pages the SysOp';
  const body = (page.caller || 'A caller') + ' chose ' + choiceText(page);
  notify(page.node, title, body);
  drawNodes();
}

// A notification: `new Notification` where the browser has it, else through the service worker
// (Chrome for Android shows notifications only that way; its `new Notification` throws).
async function notify(node, title, body) {
  const options = {body: body, tag: 'brellix-node-' + node, renotify: true, data: {node: node}};
  const Shown = window.Notification;
  if (Shown && Shown.permission !== 'granted') return;
  if (Shown) {
    try {
      const notification = new Shown(title, options);
      notification.addEventListener('click', () => { window.focus(); openNode(node); });
      return;
    } catch (error) {
      // Only a service worker may show it here.
    }
  }
  const registration = await workerRegistration();
  if (registration) await registration.showNotification(title, options).catch(() => {});
}

// The callers' notes this account was not shown yet (calldoor --leave-note): a count in the
// node list's heading, a notification when one arrives, the notes when the count is opened,
// which marks them read. What the notes say is only ever set as text.
const notes_ = {unread: -1, list: [], shown: []};

function showNotes(message) {
  const before = notes_.unread;
  notes_.unread = message.unread;
  notes_.list = message.notes || [];
  const count = $('notes-count');
  count.hidden = notes_.unread === 0;
  count.textContent = notes_.unread === 1 ? '1 unread note' : notes_.unread + ' unread notes';
  if (before >= 0 && notes_.unread > before && notes_.list.length > 0) {
    const newest = notes_.list[0];
    notifyNote('Note from ' + newest.caller, newest.lines.join('\n'));
  }
}

function drawNotes() {
  const list = $('notes-list');
  list.replaceChildren();
  for (const note of notes_.shown) {
    const item = document.createElement('li');
    const head = document.createElement('p');
    head.className = 'note-head';
    head.textContent = note.time.slice(0, 19).replace('T', ' ') + '  node ' + note.node + '  ' +
        note.caller + (note.location ? ' (' + note.location + ')' : '') + '  paged with ' +
        note.answer;
    item.append(head);
    for (const line of note.lines) {
      const text = document.createElement('p');
      text.className = 'note-line';
      text.textContent = line;
      item.append(text);
    }
    list.append(item);
  }
}

function openNotes() {
  notes_.shown = notes_.list.concat(notes_.shown.filter((old) => !notes_.list.some(
      (note) => note.time === old.time && note.node === old.node && note.caller === old.caller)));
  $('notes').hidden = false;
  drawNotes();
  send('notes-read');
}

async function notifyNote(title, body) {
  const options = {body: body, tag: 'brellix-notes', renotify: true, data: {notes: true}};
  const Shown = window.Notification;
  if (Shown && Shown.permission !== 'granted') return;
  if (Shown) {
    try {
      const notification = new Shown(title, options);
      notification.addEventListener('click', () => { window.focus(); openNotes(); });
      return;
    } catch (error) {
      // Only a service worker may show it here.
    }
  }
  const registration = await workerRegistration();
  if (registration) await registration.showNotification(title, options).catch(() => {});
}

let worker = null;

function workerRegistration() {
  if (!('serviceWorker' in navigator)) return Promise.resolve(null);
  if (!worker) {
    worker = navigator.serviceWorker.register('/sw.js')
        .then(() => navigator.serviceWorker.ready)
        .catch(() => { worker = null; return null; });
  }
  return worker;
}

// The page history as brellix-console --history shows it, a row a line; a row whose page a kept
// chat answered has a button that asks for that chat by its row (the console finds the file).
function showHistory(message) {
  const list = $('history-rows');
  const rows = Array.isArray(message.rows) ? message.rows : [];
  const logs = Array.isArray(message.logs) ? message.logs : [];
  list.replaceChildren(...rows.map((row, index) => {
    const line = document.createElement('div');
    line.className = 'history-row';
    line.textContent = String(row);
    if (logs[index] === true) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Read the chat';
      button.addEventListener('click', () => send('chat-log\t' + index));
      line.append(button);
    }
    return line;
  }));
  if (rows.length === 0) list.textContent = 'No page yet.';
  $('history-status').textContent = '';
  $('chat-log').hidden = true;
  $('history').hidden = false;
}

function showChatLog(message) {
  const row = (($('history-rows').children[message.row] || {}).firstChild || {}).textContent || '';
  $('chat-log-title').textContent = 'The chat answering the page of ' + row.slice(0, 19).trim() +
      ' (chats/' + String(message.name) + ')';
  $('chat-log-lines').textContent = (Array.isArray(message.lines) ? message.lines : []).join('\n');
  $('chat-log').hidden = false;
  $('history-status').textContent = '';
}

// Paging on or off, as BELLUP and BELLDOWN switch it; the button switches it the other way.
function showPaging(on) {
  const button = $('paging');
  button.hidden = false;
  button.dataset.on = on ? 'yes' : 'no';
  button.textContent = on ? 'Paging is on: switch off' : 'Paging is off: switch on';
}

function askForAlerts() {
  const button = $('alerts');
  const needed = 'Notification' in window && Notification.permission === 'default';
  button.hidden = !needed;
  button.addEventListener('click', async () => {
    const context = audioContext();  // a sound started inside a tap lets later rings sound
    if (context) context.resume().catch(() => {});
    button.hidden = true;
    if ('Notification' in window && Notification.permission === 'default') {
      await Notification.requestPermission();
    }
  });
}

// ---- keys and chat lines typed for a node --------------------------------------------------

// Sends a message for the open node now, or keeps it (shown as not sent) until its console is
// attached again: nothing typed while the connection is down is lost.
function sendForNode(message, shown) {
  const node = console_.openNode;
  if (!node) return;
  const waiting = console_.outbox.some((item) => item.node === node);
  if (console_.attached && !waiting && send(message)) return;
  const caller = (nodeOf(node) || {}).caller || '';
  console_.outbox.push({node, caller, message, shown, why: ''});
  saveOutbox();
  drawOutbox();
}

// Sends what was kept for `node`, now attached, while it has the caller it was typed for.
function sendOutbox(node) {
  const caller = (nodeOf(node) || {}).caller || '';
  const kept = [];
  for (const item of console_.outbox) {
    if (item.node !== node) {
      kept.push(item);
    } else if (item.caller !== caller) {
      item.why = 'node ' + node + ' has another caller now';
      kept.push(item);
    } else if (!send(item.message)) {
      kept.push(item);
    }
  }
  console_.outbox = kept;
  saveOutbox();
  drawOutbox();
}

function markOutbox(node, why) {
  for (const item of console_.outbox) if (item.node === node) item.why = why;
  saveOutbox();
  drawOutbox();
}

function saveOutbox() {
  try {
    sessionStorage.setItem(STORED_OUTBOX, JSON.stringify(console_.outbox));
  } catch (error) { /* private browsing: kept in this page only */ }
}

function loadOutbox() {
  try {
    const stored = JSON.parse(sessionStorage.getItem(STORED_OUTBOX) || '[]');
    if (!Array.isArray(stored)) return;
    console_.outbox = stored.filter((item) => item && typeof item.node === 'number' &&
        typeof item.message === 'string' && typeof item.shown === 'string')
        .map((item) => ({node: item.node, caller: String(item.caller || ''), message: item.message,
                         shown: item.shown, why: String(item.why || '')}));
  } catch (error) { /* nothing kept */ }
}

function drawOutbox() {
  const list = $('outbox');
  list.replaceChildren();
  const connected = console_.socket && console_.socket.readyState === WebSocket.OPEN;
  for (const [index, item] of console_.outbox.entries()) {
    const waiting = connected ? "waiting for node " + item.node + "'s console" :
        'waiting for the connection';
    const entry = document.createElement('li');
    const text = document.createElement('span');
    text.textContent = 'Not sent' + (item.node !== console_.openNode ? ' (node ' + item.node + ')' : '') +
        ': ' + item.shown + ' (' + (item.why || waiting) + ')';
    const discard = document.createElement('button');
    discard.type = 'button';
    discard.textContent = 'Discard';
    discard.addEventListener('click', () => {
      console_.outbox.splice(index, 1);
      saveOutbox();
      drawOutbox();
    });
    entry.append(text, discard);
    list.append(entry);
  }
  $('outbox-box').hidden = console_.outbox.length === 0;
}

function sendChat(text) {
  const limit = MAX_MESSAGE_BYTES - utf8Length('chat\t');
  const pieces = splitUtf8(text, limit);
  for (const piece of pieces) sendForNode('chat\t' + piece, piece);
  if (pieces.length > 1) {
    nodeStatus('The line was longer than the console takes at once: sent as ' + pieces.length +
               ' lines.');
  }
}

function sendText(text) {
  const limit = MAX_MESSAGE_BYTES - utf8Length('text\t');
  for (const piece of splitUtf8(text, limit)) sendForNode('text\t' + piece, 'typed ' + piece);
}

// ---- one node's screen ---------------------------------------------------------------------

function nodeStatus(text) { $('node-status').textContent = text || ''; }

function openNode(number) {
  console_.openNode = number;
  console_.attached = false;
  console_.alerting.delete(number);
  console_.listShown = false;
  stopRing(number);
  try { sessionStorage.setItem(STORED_NODE, String(number)); } catch (error) { /* kept here */ }
  $('node-view').hidden = false;
  document.body.classList.add('node-open');
  document.body.classList.remove('list-shown');
  const node = nodeOf(number);
  $('node-title').textContent = 'Node ' + number + (node && node.caller ? ': ' + node.caller : '');
  nodeStatus('Attaching...');
  blankScreen();
  drawNodes();
  drawOutbox();
  showAnswerState();
  send('open\t' + number);
  $('screen').focus();
}

// After a reload or a new login: the node that was open, or the one a notification named.
function reopen() {
  const asked = Number(new URLSearchParams(location.search).get('node'));
  let stored = 0;
  try { stored = Number(sessionStorage.getItem(STORED_NODE)); } catch (error) { /* none */ }
  const number = asked || stored || (console_.outbox[0] || {}).node;
  if (number && nodeOf(number)) openNode(number);
}

function leaveNode() {
  send('leave');
  console_.openNode = 0;
  console_.attached = false;
  console_.answering = 0;
  try { sessionStorage.removeItem(STORED_NODE); } catch (error) { /* kept here */ }
  $('node-view').hidden = true;
  document.body.classList.remove('node-open', 'list-shown');
  console_.listShown = false;
  drawNodes();
}

function answer() {
  const number = console_.openNode;
  if (!number) return;
  stopRing(number);
  console_.alerting.delete(number);
  console_.answering = number;
  const node = nodeOf(number);
  sendForNode('answer', 'Answer');
  nodeStatus('Answering: bringing ' + ((node && node.caller) || 'the caller') + ' into chat...');
  drawNodes();
}

// Answer while the door pages or shows its menu; hidden during chat. Once the chat starts the
// status line says so.
function showAnswerState() {
  const node = nodeOf(console_.openNode);
  const inChat = Boolean(node && node.state === 'chat');
  $('answer').hidden = inChat;
  if (inChat && console_.answering === console_.openNode) {
    console_.answering = 0;
    nodeStatus('In chat with ' + (node.caller || 'the caller') + '.');
  }
}

function toggleList() {
  console_.listShown = !console_.listShown;
  document.body.classList.toggle('list-shown', console_.listShown);
  drawNodes();
}

function blankScreen() {
  console_.rows = [];
  const screen = $('screen');
  screen.replaceChildren();
  for (let row = 0; row < ROWS; ++row) {
    console_.rows.push({text: Array(COLUMNS).fill(' '), colours: '70'.repeat(COLUMNS)});
    const element = document.createElement('span');
    element.className = 'row';
    screen.append(element);
  }
  for (let row = 0; row < ROWS; ++row) drawRow(row);
}

function drawScreen(message) {
  if (console_.rows.length !== ROWS) blankScreen();
  const [oldRow] = console_.cursor;
  for (const [row, text, colours] of message.rows) {
    if (row < 0 || row >= ROWS || typeof text !== 'string' || typeof colours !== 'string') continue;
    const glyphs = Array.from(text);
    if (glyphs.length !== COLUMNS || colours.length !== 2 * COLUMNS) continue;
    console_.rows[row] = {text: glyphs, colours: colours};
  }
  console_.cursor = message.cursor;
  const redraw = new Set(message.rows.map((r) => r[0]));
  redraw.add(oldRow);
  redraw.add(message.cursor[0]);
  for (const row of redraw) if (row >= 0 && row < ROWS) drawRow(row);
}

// A row as runs of one colour pair, each a span of text.
function drawRow(row) {
  const element = $('screen').children[row];
  const {text, colours} = console_.rows[row];
  const [cursorRow, cursorColumn] = console_.cursor;
  const runs = [];
  let start = 0;
  for (let column = 1; column <= COLUMNS; ++column) {
    const breaks = column === COLUMNS ||
        colours.substr(2 * column, 2) !== colours.substr(2 * start, 2) ||
        (row === cursorRow && (column === cursorColumn || column === cursorColumn + 1));
    if (!breaks) continue;
    const span = document.createElement('span');
    span.className = 'f' + colours[2 * start] + ' b' + colours[2 * start + 1];
    if (row === cursorRow && start === cursorColumn) span.classList.add('cursor');
    span.textContent = text.slice(start, column).join('');
    runs.push(span);
    start = column;
  }
  element.replaceChildren(...runs);
}

function screenKey(event) {
  if (event.ctrlKey && event.key === ']') {
    event.preventDefault();
    leaveNode();
    return;
  }
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (KEY_NAMES[event.key]) {
    event.preventDefault();
    sendForNode('key\t' + KEY_NAMES[event.key], KEY_NAMES[event.key]);
  } else if (Array.from(event.key).length === 1) {
    event.preventDefault();
    sendText(event.key);
  }
}

// ---- wiring --------------------------------------------------------------------------------

document.addEventListener('DOMContentLoaded', () => {
  $('screen').addEventListener('keydown', screenKey);
  $('screen').addEventListener('paste', (event) => {
    const text = (event.clipboardData.getData('text') || '').replace(CONTROLS, '');
    event.preventDefault();
    if (text) sendText(text);
  });
  $('answer').addEventListener('click', answer);
  $('notes-count').addEventListener('click', openNotes);
  $('leave').addEventListener('click', leaveNode);
  $('stop-ring').addEventListener('click', stopAllRings);
  $('show-nodes').addEventListener('click', toggleList);
  $('paging').addEventListener('click', () => {
    send('paging\t' + ($('paging').dataset.on === 'yes' ? 'off' : 'on'));
  });
  $('history-button').addEventListener('click', () => send('history'));
  $('end-call').addEventListener('click', () => {
    const node = console_.openNode;
    if (node && confirm('End the call on node ' + node + '? The caller goes back to the BBS.')) {
      send('end\t' + node);
    }
  });
  $('chat').addEventListener('submit', (event) => {
    event.preventDefault();
    const line = $('chat-line');
    const text = line.value.replace(CONTROLS, '');
    line.value = '';
    if (text) sendChat(text);
  });
  $('logout').addEventListener('click', async () => {
    await fetch('/logout', {method: 'POST', credentials: 'same-origin'}).catch(() => {});
    try { sessionStorage.clear(); } catch (error) { /* nothing kept */ }
    location.assign('/login');
  });
  if (window.visualViewport) {  // keep the chat line above a phone's keyboard
    const fit = () => { document.body.style.minHeight = window.visualViewport.height + 'px'; };
    window.visualViewport.addEventListener('resize', fit);
  }
  if ('serviceWorker' in navigator) {
    workerRegistration();
    navigator.serviceWorker.addEventListener('message', (event) => {  // a notification tapped
      const data = event.data || {};
      if (data.t === 'open' && typeof data.node === 'number' && nodeOf(data.node)) openNode(data.node);
    });
  }
  // A phone plays sound only once a tap has allowed it: the first tap anywhere does.
  const allowSound = () => {
    const context = audioContext();
    if (context) context.resume().catch(() => {});
  };
  document.addEventListener('pointerdown', allowSound, {once: true});
  document.addEventListener('keydown', allowSound, {once: true});
  window.addEventListener('online', connectNow);
  document.addEventListener('visibilitychange', () => { if (!document.hidden) connectNow(); });
  setInterval(() => { if (console_.nodes.some((n) => n.state === 'paging')) drawNodes(); }, 1000);
  loadOutbox();
  drawOutbox();
  askForAlerts();
  connect();
});
