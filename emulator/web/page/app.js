// The web console's page: follows the emulator's events and shows its paper, state and trace.
'use strict';

const $ = (selector) => document.querySelector(selector);
const CONTROL_HEADER = 'X-Norvex-Emu';
const MAX_PNG_HEIGHT = 32000;   // browsers refuse larger canvases

let state = null;
let paperLines = 0;             // lines of the register's paper already shown
const tapeItems = [];           // every item shown, for the PNG
let busy = false;
let again = false;

function money(kopecks) {
  const a = Math.abs(kopecks);
  return (kopecks < 0 ? '-' : '') + Math.floor(a / 100) + '.' + String(a % 100).padStart(2, '0');
}

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

function message(text, isError) {
  const m = $('#message');
  m.textContent = text;
  m.className = isError ? 'error' : '';
}

async function getJson(path) {
  const r = await fetch(path, {cache: 'no-store'});
  if (!r.ok) throw new Error(path + ': HTTP ' + r.status);
  return r.json();
}

async function control(path, params) {
  try {
    const r = await fetch(path, {
      method: 'POST',
      headers: {[CONTROL_HEADER]: '1', 'Content-Type': 'application/x-www-form-urlencoded'},
      body: new URLSearchParams(params),
    });
    const answer = await r.json();
    message(answer.ok ? 'done' : answer.error, !answer.ok);
  } catch (e) {
    message(String(e), true);
  }
}

// One refresh at a time; events arriving meanwhile ask for one more.
async function refresh() {
  if (busy) { again = true; return; }
  busy = true;
  try {
    do {
      again = false;
      const [s, paper, trace] = await Promise.all([
        getJson('/state'), getJson('/paper?from=' + paperLines), getJson('/trace?limit=200')]);
      showState(s);
      addPaper(paper);
      showTrace(trace);
    } while (again);
  } catch (e) {
    message(String(e), true);
  }
  busy = false;
}

// ---- state and controls --------------------------------------------------------------------

function duration(seconds) {
  const h = Math.floor(seconds / 3600), m = Math.floor(seconds % 3600 / 60);
  return h + ' h ' + String(m).padStart(2, '0') + ' min';
}

function showState(s) {
  state = s;
  $('#model').textContent = 'model ' + s.model + ', ' + s.lineWidth + ' characters a line, factory number ' +
      (s.serial || 'not set');
  $('#paper').style.width = s.lineWidth + 'ch';
  const c = s.counters;
  const rows = [
    ['Clock', s.clock],
    ['Mode', s.mode + ' ' + s.modeName + (s.operator ? ', operator ' + s.operator : '') +
        (s.modeByte !== s.mode ? ' (mode byte 0x' + s.modeByte.toString(16) + ')' : '')],
    ['Shift', s.shift.open ? 'open, number ' + s.shift.number + ', for ' + duration(s.shift.ageSeconds)
                           : 'closed, last ' + s.shift.lastClosed],
    ['Receipt', s.receipt.type ? s.receipt.title + ', total ' + money(s.receipt.total) : 'none open'],
    ['Next receipt / document', s.receipt.nextNumber + ' / ' + s.nextDocument],
    ['Sales', money(c.sales.sum) + ' in ' + c.sales.receipts],
    ['Returns', money(c.returns.sum) + ' in ' + c.returns.receipts],
    ['Purchases', money(c.purchases.sum) + ' in ' + c.purchases.receipts],
    ['Cancelled receipts', String(c.cancelled)],
    ['Cash in / out', money(c.cashIn.sum) + ' / ' + money(c.cashOut.sum)],
    ['Drawer', money(s.drawer)],
    ['Grand total', money(c.grandTotal)],
    ['Paper', s.paper],
    ['Line', s.line.plugged ? 'plugged in: ' + s.line.device : 'unplugged'],
    ['Commands', String(s.commands)],
  ];
  const table = $('#state');
  table.replaceChildren(...rows.map(([k, v]) => {
    const tr = element('tr');
    const alarm = (k === 'Paper' && v === 'out') || (k === 'Line' && v === 'unplugged');
    tr.append(element('td', k), element('td', v, alarm ? 'paper-out' : ''));
    return tr;
  }));
  showFaults(s.faults);
}

function showFaults(faults) {
  const table = $('#faults');
  if (!table.childElementCount) {
    for (const name of Object.keys(faults)) {
      const tr = element('tr');
      tr.dataset.fault = name;
      const input = element('input');
      input.type = 'number';
      input.min = '0';
      input.value = name === 'delay' ? '500' : '1';
      input.title = name === 'delay' ? 'milliseconds' : 'exchanges';
      const set = element('button', 'Set');
      set.type = 'button';
      set.addEventListener('click', () => control('/control/fault', {name, value: input.value}));
      const cells = [element('td', name), element('td', '', 'pending'), element('td'), element('td')];
      cells[2].append(input);
      cells[3].append(set);
      tr.append(...cells);
      table.append(tr);
    }
  }
  for (const tr of table.querySelectorAll('tr')) {
    const v = faults[tr.dataset.fault];
    tr.querySelector('.pending').textContent = tr.dataset.fault === 'delay' ? v + ' ms' : v + ' left';
  }
}

// ---- paper ---------------------------------------------------------------------------------

function drawPicture(ctx, picture, x0, y0) {
  const hexRow = picture.widthBytes * 2;
  ctx.fillStyle = '#000';
  for (let r = 0; r < picture.rows; r++) {
    for (let b = 0; b < picture.widthBytes; b++) {
      const v = parseInt(picture.bits.substr(r * hexRow + b * 2, 2), 16);
      for (let k = 0; k < 8; k++) {
        if (v & (0x80 >> k)) ctx.fillRect(x0 + picture.offset + b * 8 + k, y0 + r * picture.repeat, 1, picture.repeat);
      }
    }
  }
}

function paperElement(item) {
  if (item.text !== undefined) return element('div', item.text, 'line');
  if (item.cut) return element('div', undefined, 'cut ' + item.cut);
  const canvas = element('canvas');
  canvas.width = state.dotWidth;
  canvas.height = Math.max(1, item.picture.rows * item.picture.repeat);
  drawPicture(canvas.getContext('2d'), item.picture, 0, 0);
  return canvas;
}

function addPaper(paper) {
  if (paper.lines < paperLines) {   // another register behind the same address
    tapeItems.length = 0;
    $('#paper').replaceChildren();
    paperLines = 0;
    return refresh();
  }
  const wrap = $('#paper-wrap');
  const atEnd = wrap.scrollTop + wrap.clientHeight >= wrap.scrollHeight - 4;
  const box = $('#paper');
  for (const item of paper.items) {
    tapeItems.push(item);
    box.append(paperElement(item));
  }
  paperLines = paper.lines;
  if (atEnd) wrap.scrollTop = wrap.scrollHeight;
}

// The paper drawn at the printer's dot size: text in a monospace font as wide as the line.
function tapeCanvas() {
  const width = state.dotWidth, margin = 16;
  const probe = document.createElement('canvas').getContext('2d');
  probe.font = '20px "DejaVu Sans Mono", monospace';
  const fontPx = 20 * (width / state.lineWidth) / probe.measureText('0').width;
  const font = fontPx.toFixed(2) + 'px "DejaVu Sans Mono", monospace';
  const lineHeight = Math.ceil(fontPx * 1.3);
  const height = (item) => item.picture ? item.picture.rows * item.picture.repeat : lineHeight;
  let first = tapeItems.length, total = 2 * margin;
  while (first > 0 && total + height(tapeItems[first - 1]) <= MAX_PNG_HEIGHT) total += height(tapeItems[--first]);
  const canvas = document.createElement('canvas');
  canvas.width = width + 2 * margin;
  canvas.height = total;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.textBaseline = 'top';
  let y = margin;
  for (const item of tapeItems.slice(first)) {
    if (item.picture) {
      drawPicture(ctx, item.picture, margin, y);
    } else if (item.cut) {
      ctx.strokeStyle = '#000';
      ctx.setLineDash(item.cut === 'partial' ? [8, 6] : []);
      ctx.beginPath();
      ctx.moveTo(0, y + lineHeight / 2);
      ctx.lineTo(canvas.width, y + lineHeight / 2);
      ctx.stroke();
    } else {
      ctx.fillStyle = '#000';
      ctx.font = font;
      ctx.fillText(item.text, margin, y);
    }
    y += height(item);
  }
  return canvas;
}

$('#save-png').addEventListener('click', () => {
  if (!state) return;
  tapeCanvas().toBlob((blob) => {
    const a = element('a');
    a.href = URL.createObjectURL(blob);
    a.download = 'tape.png';
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }, 'image/png');
});

// ---- trace ---------------------------------------------------------------------------------

function showTrace(entries) {
  $('#trace tbody').replaceChildren(...entries.map((e) => {
    const tr = element('tr', undefined, e.fault ? 'fault' : e.error ? 'error' : '');
    const command = e.code ? e.name + ' (' + e.code + ')' : '—';
    let answer = e.answer;
    if (e.error) answer += '  error ' + e.error;
    if (e.fault) answer += '  [' + e.fault + ']';
    tr.append(element('td', String(e.number)), element('td', e.time), element('td', command),
              element('td', e.arguments || ''), element('td', answer));
    return tr;
  }));
}

// ---- wiring --------------------------------------------------------------------------------

for (const b of document.querySelectorAll('[data-paper]')) {
  b.addEventListener('click', () => control('/control/paper', {state: b.dataset.paper}));
}
for (const b of document.querySelectorAll('[data-line]')) {
  b.addEventListener('click', () => control('/control/line', {state: b.dataset.line}));
}
$('#script').addEventListener('submit', (ev) => {
  ev.preventDefault();
  control('/control/script', {line: $('#script-line').value});
});

const events = new EventSource('/events');
events.addEventListener('change', refresh);
events.onopen = () => { $('#link').textContent = 'live'; $('#link').className = 'badge live'; };
events.onerror = () => { $('#link').textContent = 'reconnecting…'; $('#link').className = 'badge'; };
refresh();
