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

const console_ = {
  socket: null,
  backoff: 1000,
  openNode: 0,      // the node whose screen is shown (0: none)
  attached: false,
  nodes: [],
  ringing: new Set(),
  rows: [],         // per row: {text: [80 glyphs], colours: '160 hex digits'}
  cursor: [0, 0],
};

function $(id) { return document.getElementById(id); }

function send(message) {
  if (console_.socket && console_.socket.readyState === WebSocket.OPEN) {
    console_.socket.send(message);
  }
}

// ---- connection ----------------------------------------------------------------------------

function setConnection(text, down) {
  const element = $('connection');
  element.textContent = text;
  element.classList.toggle('down', down);
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  const socket = new WebSocket(scheme + location.host + '/ws');
  console_.socket = socket;
  let expired = false;
  socket.addEventListener('open', () => {
    console_.backoff = 1000;
    setConnection('connected', false);
    if (console_.openNode) send('open\t' + console_.openNode);  // redraws the whole screen
  });
  socket.addEventListener('message', (event) => {
    let message;
    try { message = JSON.parse(event.data); } catch (error) { return; }
    if (message.t === 'expired') expired = true;
    handle(message);
  });
  socket.addEventListener('close', async () => {
    console_.attached = false;
    if (expired || await sessionEnded()) {
      location.assign('/login');
      return;
    }
    const wait = console_.backoff;
    console_.backoff = Math.min(console_.backoff * 2, 30000);
    setConnection('connection lost: trying again in ' + Math.round(wait / 1000) + ' s', true);
    setTimeout(connect, wait);
  });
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
    case 'page': ring(message); break;
    case 'screen': if (console_.openNode) drawScreen(message); break;
    case 'attached':
      if (message.node !== console_.openNode) break;
      console_.attached = true;
      nodeStatus('');
      break;
    case 'busy':
      nodeStatus(message.by === 'web'
        ? 'Node ' + message.node + "'s console is open in another of your browser pages."
        : 'Node ' + message.node + "'s console is held by " + message.holder +
            ' (pid ' + message.pid + ').');
      break;
    case 'refused': nodeStatus(message.why); break;
    case 'ended':
      console_.attached = false;
      nodeStatus('The door on node ' + message.node + ' has ended.');
      break;
    case 'left': console_.attached = false; break;
    case 'expired': break;
    case 'error': nodeStatus(message.why); break;
  }
}

// ---- node list -----------------------------------------------------------------------------

function pagedFor(node) {
  if (node.paged_ms === undefined) return '';
  const seconds = Math.round((node.paged_ms + (Date.now() - node.received)) / 1000);
  return seconds < 60 ? seconds + ' s' : Math.floor(seconds / 60) + ' min ' + (seconds % 60) + ' s';
}

function stateText(node) {
  let text = STATE_TEXT[node.state] || node.state;
  if (node.state === 'paging' && node.answer) {
    text += ' (answer ' + node.answer + ', ' + pagedFor(node) + ')';
  }
  return text;
}

function showNodes(nodes) {
  const now = Date.now();
  console_.nodes = nodes.map((node) => Object.assign({received: now}, node));
  for (const number of [...console_.ringing]) {
    const node = console_.nodes.find((n) => n.node === number);
    if (!node || node.state !== 'paging') console_.ringing.delete(number);
  }
  drawNodes();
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
    item.classList.toggle('paging', node.state === 'paging' || console_.ringing.has(node.node));
    item.classList.toggle('open', node.node === console_.openNode);
    const button = document.createElement('button');
    button.type = 'button';
    const number = document.createElement('span');
    number.className = 'number';
    number.textContent = 'Node ' + node.node;
    const caller = document.createElement('span');
    caller.className = 'caller';
    caller.textContent = node.caller || '(no caller yet)';
    const state = document.createElement('span');
    state.className = 'state';
    state.textContent = stateText(node);
    button.append(number, caller, state);
    button.addEventListener('click', () => openNode(node.node));
    item.append(button);
    list.append(item);
  }
}

// ---- the ring ------------------------------------------------------------------------------

function ring(page) {
  console_.ringing.add(page.node);
  drawNodes();
  const audio = $('ring');
  if (page.sound) {
    audio.src = page.sound;
    audio.play().catch(() => { $('alerts').hidden = false; });
  }
  const title = 'Node ' + page.node + ' pages the SysOp';
  const body = (page.caller || 'A caller') + ' chose ' + page.answer;
  if ('Notification' in window && Notification.permission === 'granted') {
    const notification = new Notification(title, {body: body, tag: 'brellix-node-' + page.node});
    notification.addEventListener('click', () => { window.focus(); openNode(page.node); });
  }
  document.title = '(!) ' + title;
}

function askForAlerts() {
  const button = $('alerts');
  const needed = 'Notification' in window && Notification.permission === 'default';
  button.hidden = !needed;
  button.addEventListener('click', async () => {
    if ('Notification' in window && Notification.permission === 'default') {
      await Notification.requestPermission();
    }
    const audio = $('ring');  // a play inside a tap lets later rings play on a phone
    audio.muted = true;
    audio.play().catch(() => {}).finally(() => { audio.pause(); audio.muted = false; });
    button.hidden = true;
  });
}

// ---- one node's screen ---------------------------------------------------------------------

function nodeStatus(text) { $('node-status').textContent = text || ''; }

function openNode(number) {
  console_.openNode = number;
  console_.attached = false;
  console_.ringing.delete(number);
  document.title = 'Brellix web console';
  $('node-view').hidden = false;
  const node = console_.nodes.find((n) => n.node === number);
  $('node-title').textContent = 'Node ' + number + (node && node.caller ? ': ' + node.caller : '');
  nodeStatus('Attaching...');
  blankScreen();
  drawNodes();
  send('open\t' + number);
  $('screen').focus();
}

function leaveNode() {
  send('leave');
  console_.openNode = 0;
  console_.attached = false;
  $('node-view').hidden = true;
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
    send('key\t' + KEY_NAMES[event.key]);
  } else if (Array.from(event.key).length === 1) {
    event.preventDefault();
    send('text\t' + event.key);
  }
}

// ---- wiring --------------------------------------------------------------------------------

document.addEventListener('DOMContentLoaded', () => {
  $('screen').addEventListener('keydown', screenKey);
  $('screen').addEventListener('paste', (event) => {
    const text = (event.clipboardData.getData('text') || '').replace(/[\u0000-\u001f\u007f-\u009f]/g, '');
    event.preventDefault();
    if (text) send('text\t' + text.slice(0, 900));
  });
  $('answer').addEventListener('click', () => send('answer'));
  $('leave').addEventListener('click', leaveNode);
  $('chat').addEventListener('submit', (event) => {
    event.preventDefault();
    const line = $('chat-line');
    const text = line.value.replace(/[\u0000-\u001f\u007f-\u009f]/g, '');
    send('chat\t' + text.slice(0, 900));
    line.value = '';
  });
  $('logout').addEventListener('click', async () => {
    await fetch('/logout', {method: 'POST', credentials: 'same-origin'}).catch(() => {});
    location.assign('/login');
  });
  if (window.visualViewport) {  // keep the chat line above a phone's keyboard
    const fit = () => { document.body.style.minHeight = window.visualViewport.height + 'px'; };
    window.visualViewport.addEventListener('resize', fit);
  }
  setInterval(() => { if (console_.nodes.some((n) => n.state === 'paging')) drawNodes(); }, 1000);
  askForAlerts();
  connect();
});
