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

function needle(bearing) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('width', '44');
  svg.setAttribute('height', '44');
  svg.setAttribute('viewBox', '-22 -22 44 44');
  const ring = document.createElementNS(ns, 'circle');
  ring.setAttribute('r', '17');
  ring.setAttribute('fill', 'none');
  ring.setAttribute('stroke', 'currentColor');
  svg.appendChild(ring);
  const n = document.createElementNS(ns, 'text');
  n.setAttribute('y', '-18');
  n.setAttribute('font-size', '7');
  n.setAttribute('text-anchor', 'middle');
  n.textContent = 'N';
  svg.appendChild(n);
  if (bearing !== undefined) {
    const p = document.createElementNS(ns, 'polygon');
    p.setAttribute('points', '0,-17 3,0 0,7 -3,0');
    p.setAttribute('fill', '#c02020');
    p.setAttribute('transform', 'rotate(' + bearing.toFixed(1) + ')');
    p.setAttribute('class', 'needle');
    svg.appendChild(p);
  }
  return svg;
}

function line(parent, cls, text) {
  const div = document.createElement('div');
  div.className = cls;
  div.textContent = text;
  div.title = text;
  parent.appendChild(div);
}

function button(parent, caption, cls, title, action) {
  const b = document.createElement('button');
  b.textContent = caption;
  b.className = cls;
  b.title = title;
  b.addEventListener('click', action);
  parent.appendChild(b);
  return b;
}

function tile(r) {
  const t = document.createElement('div');
  t.className = 'tile' + (!r.online || r.silent ? ' offline' : '') +
                (r.held || state.allHeld ? ' held' : '');
  t.dataset.robot = r.name;
  const top = document.createElement('div');
  top.className = 'top';
  top.appendChild(needle(r.bearing));
  const lines = document.createElement('div');
  lines.className = 'lines';
  line(lines, 'name', r.name + (r.held ? ' — held' : state.allHeld ? ' — held (all)' : ''));
  line(lines, 'link', r.link || 'link: not told');
  let scans = r.scansPerS !== undefined ? r.scansPerS.toFixed(1) + ' scans/s' : 'scans/s: not told';
  if (r.readingShare !== undefined) scans += ', ' + Math.round(r.readingShare * 100) + '% read';
  line(lines, 'scans', scans);
  line(lines, 'calibration', 'calibration: ' + (r.verdict ? r.verdict.replace(/-/g, ' ') : 'not told'));
  line(lines, 'driver', 'drives: ' + (r.driver || 'not told'));
  line(lines, 'automatic', 'automatic: ' + (r.automatic || 'none'));
  let heard = !r.online && r.neverHeard ? 'offline since before this view started'
            : (!r.online ? 'offline, last heard ' : r.silent ? 'silent, last heard ' : 'heard ') + r.heard;
  if (r.held && r.heldBy) heard = 'held by ' + r.heldBy + '; ' + heard;
  line(lines, 'heard', heard);
  top.appendChild(lines);
  t.appendChild(top);
  const buttons = document.createElement('div');
  buttons.className = 'buttons';
  const refused = state.refused;
  const rows = [
    ['Stop', 'stop', 'stop', 'Stop this robot'],
    ['Hold', 'hold' + (r.held ? ' on' : ''), 'hold', r.held ? 'Held: press to release' : 'Hold this robot'],
    ['Identify', 'identify', 'identify', 'Flash its window and show its name large, 5 s'],
  ];
  for (const [caption, cls, what, title] of rows) {
    const b = button(buttons, caption, cls, refused[what] || (loggedIn ? title : 'log in first'),
                     () => send({do: what, robot: r.name}));
    b.disabled = !loggedIn || !!refused[what];
    b.setAttribute('aria-pressed', what === 'hold' ? String(r.held) : 'false');
  }
  t.appendChild(buttons);
  return t;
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
  robots.replaceChildren(...state.robots.map(tile));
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
