'use strict';
// The fleet view in the browser: the state comes over the WebSocket, the buttons go back
// over it once logged in. Every text goes in as text (never as markup).
let socket = null;
let loggedIn = false;
let state = null;
const $ = (id) => document.getElementById(id);

function send(object) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(object));
}

// A tile is made once per robot and then only updated in place: a tile made anew between a
// button's press and its release would lose the click.
const tiles = new Map();
const ns = 'http://www.w3.org/2000/svg';

function svgElement(name, attributes) {
  const e = document.createElementNS(ns, name);
  for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, value);
  return e;
}

function makeTile(name) {
  const t = document.createElement('div');
  t.dataset.robot = name;
  const top = document.createElement('div');
  top.className = 'top';
  const svg = svgElement('svg', {width: '44', height: '44', viewBox: '-22 -22 44 44'});
  svg.appendChild(svgElement('circle', {r: '17', fill: 'none', stroke: 'currentColor'}));
  const n = svgElement('text', {y: '-18', 'font-size': '7', 'text-anchor': 'middle'});
  n.textContent = 'N';
  svg.appendChild(n);
  const needle = svgElement('polygon', {points: '0,-17 3,0 0,7 -3,0', fill: '#c02020', class: 'needle'});
  svg.appendChild(needle);
  top.appendChild(svg);
  const lines = document.createElement('div');
  lines.className = 'lines';
  const line = {};
  for (const key of ['name', 'link', 'scans', 'calibration', 'driver', 'automatic', 'heard']) {
    line[key] = document.createElement('div');
    line[key].className = key;
    lines.appendChild(line[key]);
  }
  top.appendChild(lines);
  t.appendChild(top);
  const row = document.createElement('div');
  row.className = 'buttons';
  const buttons = {};
  for (const [caption, what] of [['Stop', 'stop'], ['Hold', 'hold'], ['Identify', 'identify']]) {
    const b = document.createElement('button');
    b.textContent = caption;
    b.className = what;
    b.addEventListener('click', () => send({do: what, robot: name}));
    row.appendChild(b);
    buttons[what] = b;
  }
  t.appendChild(row);
  return {element: t, needle: needle, line: line, buttons: buttons};
}

function setText(element, text) {
  if (element.textContent !== text) {
    element.textContent = text;
    element.title = text;
  }
}

function showTile(tile, r) {
  tile.element.className = 'tile' + (!r.online || r.silent ? ' offline' : '') +
                           (r.held || state.allHeld ? ' held' : '');
  if (r.bearing !== undefined) {
    tile.needle.setAttribute('transform', 'rotate(' + r.bearing.toFixed(1) + ')');
    tile.needle.style.display = '';
  } else {
    tile.needle.style.display = 'none';
  }
  const line = tile.line;
  setText(line.name, r.name + (r.held ? ' — held' : state.allHeld ? ' — held (all)' : ''));
  setText(line.link, r.link || 'link: not told');
  let scans = r.scansPerS !== undefined ? r.scansPerS.toFixed(1) + ' scans/s' : 'scans/s: not told';
  if (r.readingShare !== undefined) scans += ', ' + Math.round(r.readingShare * 100) + '% read';
  setText(line.scans, scans);
  setText(line.calibration, 'calibration: ' + (r.verdict ? r.verdict.replace(/-/g, ' ') : 'not told'));
  setText(line.driver, 'drives: ' + (r.driver || 'not told'));
  setText(line.automatic, 'automatic: ' + (r.automatic || 'none'));
  let heard = !r.online && r.neverHeard ? 'offline since before this view started'
            : (!r.online ? 'offline, last heard ' : r.silent ? 'silent, last heard ' : 'heard ') + r.heard;
  if (r.held && r.heldBy) heard = 'held by ' + r.heldBy + '; ' + heard;
  setText(line.heard, heard);
  const titles = {
    stop: 'Stop this robot',
    hold: r.held ? 'Held: press to release' : 'Hold this robot',
    identify: 'Flash its window and show its name large, 5 s',
  };
  for (const [what, b] of Object.entries(tile.buttons)) {
    b.disabled = !loggedIn || !!state.refused[what];
    b.title = state.refused[what] || (loggedIn ? titles[what] : 'log in first');
  }
  tile.buttons.hold.classList.toggle('on', r.held);
  tile.buttons.hold.setAttribute('aria-pressed', String(r.held));
}

function show() {
  if (!state) return;
  $('broker').textContent = 'Broker ' + state.broker;
  $('count').textContent = state.robots.length + ' robot(s) on the broker';
  $('message').textContent = state.message || '';
  const refused = Object.entries(state.refused).filter(([, why]) => why)
                        .map(([what, why]) => what + ': ' + why);
  $('refused').textContent = refused.length ? 'Off — ' + refused.join('; ') : '';
  $('stopAll').disabled = !loggedIn || !!state.refused.stop;
  $('stopAll').title = state.refused.stop || (loggedIn ? 'Stop every robot on the broker (robot-compass/all/stop) — Space' : 'log in first');
  const robots = $('robots');
  // In the state's order (by name); a new robot's tile goes in its place.
  let previous = null;
  for (const r of state.robots) {
    let tile = tiles.get(r.name);
    if (!tile) {
      tile = makeTile(r.name);
      tiles.set(r.name, tile);
    }
    showTile(tile, r);
    const next = previous ? previous.nextSibling : robots.firstChild;
    if (next !== tile.element) robots.insertBefore(tile.element, next);
    previous = tile.element;
  }
}

function connect() {
  socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
  socket.addEventListener('open', () => {
    const token = sessionStorage.getItem('fleet-token');
    if (token) send({token: token});
  });
  socket.addEventListener('message', (event) => {
    const m = JSON.parse(event.data);
    if (m.type === 'state') {
      state = m;
    } else if (m.type === 'login') {
      loggedIn = m.ok;
      if (m.ok) {
        sessionStorage.setItem('fleet-token', m.token);
        $('loginNote').textContent = 'Logged in.';
        $('login').querySelector('#password').value = '';
      } else {
        sessionStorage.removeItem('fleet-token');
        $('loginNote').textContent = m.text;
      }
    } else if (m.type === 'refused') {
      $('message').textContent = m.text;
      return;
    }
    show();
  });
  socket.addEventListener('close', () => {
    loggedIn = false;
    $('broker').textContent = 'the view has gone; trying again…';
    setTimeout(connect, 2000);
  });
}

$('login').addEventListener('submit', (event) => {
  event.preventDefault();
  send({login: {user: $('user').value, password: $('password').value}});
});
$('stopAll').addEventListener('click', () => send({do: 'stopAll'}));
document.addEventListener('keydown', (event) => {
  if (event.code === 'Space' && !(event.target instanceof HTMLInputElement)) {
    event.preventDefault();
    if (!$('stopAll').disabled) send({do: 'stopAll'});
  }
});
connect();
