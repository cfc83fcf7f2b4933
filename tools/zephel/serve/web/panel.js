// The page of `zephel serve`. The server owns the module, the tick loop and
// the one renderer; this page shows the pictures it pushes, sends controls
// and presses, and keeps the key-event log.
'use strict';

const $ = (id) => document.getElementById(id);

// What the tests and the benchmark read: per gauge, the canvas holding its
// last picture (as the server drew it), the tick it shows, and the times of
// its last change: when the server's tick began and it was sent (ticked,
// sent; ms since the epoch), and when this page received it, drew it on its
// canvases and showed it at the next frame (received, drawnAt, shownAt; the
// page's clock, performance.now()). lastPress: the last press on a gauge,
// when it happened (time, the page's clock) and when the server took it
// (taken, ms since the epoch).
const zephel = (window.zephel = {
  panel: null, pictures: {}, status: null, ready: false, streamOpen: false, patches: { whole: 0, part: 0 },
});

let scale = 3;            // screen pixels per panel millimetre
const images = {};        // gauge name -> its <canvas>es (a panel.cfg may place a gauge twice)
const tokenRows = {};     // token number -> {range, box}
const logRows = new Map(); // run id -> <tr>

function showMessage(text) {
  $('message').textContent = text || '';
}

async function post(path, body) {
  const res = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body || {}),
  });
  const answer = await res.json().catch(() => ({ error: `${res.status} ${res.statusText}` }));
  if (!res.ok) {
    showMessage(answer.error || `${res.status}`);
    throw new Error(answer.error);
  }
  showMessage('');
  return answer;
}

// ---- the panel ----------------------------------------------------------------

const cursorCss = {
  '-1': 'default',
  0: 'default',
  1: `url("data:image/svg+xml,${encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><path d="M10 1 L18 11 H13 V19 H7 V11 H2 Z" fill="white" stroke="black"/></svg>')}") 10 1, n-resize`,
  2: `url("data:image/svg+xml,${encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><path d="M10 19 L18 9 H13 V1 H7 V9 H2 Z" fill="white" stroke="black"/></svg>')}") 10 19, s-resize`,
  5: 'pointer',
};

// The gauge pixel under a pointer event; the picture may be scaled.
function gaugePoint(gauge, img, event) {
  const box = img.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) * gauge.width) / box.width);
  const y = Math.floor(((event.clientY - box.top) * gauge.height) / box.height);
  return { x: Math.min(Math.max(x, 0), gauge.width - 1), y: Math.min(Math.max(y, 0), gauge.height - 1) };
}

// The child row under a point: the first in table order, as the simulator looks.
function rowAt(gauge, p) {
  return gauge.rows.find((r) => p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height);
}

// The line and the cursor change only when they differ: the browser moves
// the pointer again after every layout under it, and each change would lay
// the page out again.
function hoverLine(text) {
  const line = text || '\u00a0';
  if ($('hover').textContent !== line) $('hover').textContent = line;
}

const cursorShown = new WeakMap();  // element -> the cursor code it shows (the style reads back rewritten)

function setCursor(element, code) {
  if (cursorShown.get(element) === code) return;
  cursorShown.set(element, code);
  element.style.cursor = cursorCss[code] || 'default';
}

function rowText(g, p, row) {
  const what = row ? `, row at (${row.x}, ${row.y}) ${row.width} × ${row.height}, cursor ${row.cursor}` +
    (row.repeats ? ', repeats while held' : '') + (row.calls ? '' : ', calls nothing') : '';
  return `${g.name} (${p.x}, ${p.y}): help id ${g.help_id || 'none'}${what}`;
}

// Pointer down sends a press, up (or a lost capture) lets go.
// The release waits for the press's answer: the two go on connections of
// their own, and a release the server took first would leave the press held
// (a knob that repeats while held would turn on).
function pressable(element, sendPress) {
  let held = false;
  let pressed = Promise.resolve();
  element.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    element.setPointerCapture(e.pointerId);
    held = true;
    pressed = sendPress(e);
  });
  const up = () => {
    if (!held) return;
    held = false;
    pressed.then(() => post('/api/release', {})).catch(() => {});
  };
  element.addEventListener('pointerup', up);
  element.addEventListener('pointercancel', up);
  element.addEventListener('lostpointercapture', up);
}

// A press on `gauge` by pointer event `e`, noted in zephel.lastPress.
function sendPress(gauge, e, path, body) {
  const press = (zephel.lastPress = { gauge, time: e.timeStamp });
  return post(path, body).then((answer) => { press.taken = answer.taken; }, () => {});
}

// A canvas shows its gauge's picture as the page holds it (pictures[name].canvas).
function addImage(name, canvas) {
  (images[name] ||= []).push(canvas);
  const shown = zephel.pictures[name];
  if (shown) {
    copyPicture(shown.canvas, canvas, 0, 0, shown.canvas.width, shown.canvas.height);
    canvas.classList.toggle('blank', !!shown.blank);
  }
}

function gaugeCanvas() {
  const canvas = document.createElement('canvas');
  canvas.width = 0;
  canvas.height = 0;
  return canvas;
}

// Pixels are replaced, never blended: the rectangle is cleared, and drawing
// onto transparent pixels leaves the source's own (premultiplied) values.
function copyPicture(from, to, x, y, w, h) {
  if (to.width !== from.width || to.height !== from.height) {
    to.width = from.width;
    to.height = from.height;
  }
  const cx = to.getContext('2d');
  cx.imageSmoothingEnabled = false;
  cx.clearRect(x, y, w, h);
  cx.drawImage(from, x, y, w, h, x, y, w, h);
}

// Only the panel, as large as the window allows (the labels go too).
const panelOnly = () => document.body.classList.contains('panel-only');

function fitScale(width, height, most) {
  if (panelOnly()) return Math.min(window.innerWidth / width, window.innerHeight / height);
  const room = Math.max(400, document.documentElement.clientWidth - $('side').offsetWidth - 60);
  return Math.min(most, room / width);
}

function buildPanel(panel) {
  if (panel.screen) return buildScreen(panel);
  $('windows-area').hidden = true;
  const area = $('panel');
  area.replaceChildren();
  for (const k of Object.keys(images)) delete images[k];
  scale = fitScale(panel.width, panel.height, 4);
  area.style.width = `${Math.round(panel.width * scale)}px`;
  area.style.height = `${Math.round(panel.height * scale)}px`;
  for (const g of panel.gauges) {
    const img = gaugeCanvas();
    img.setAttribute('aria-label', g.name);
    img.dataset.gauge = g.name;
    Object.assign(img.style, {
      left: `${g.x * scale}px`, top: `${g.y * scale}px`,
      width: `${g.size_x * scale}px`, height: `${g.size_y * scale}px`,
    });
    img.title = g.help_id ? `${g.name}: help id ${g.help_id}` : g.name;
    pressable(img, (e) => sendPress(g.name, e, '/api/press', { gauge: g.name, ...gaugePoint(g, img, e) }));
    img.addEventListener('pointermove', (e) => {
      const p = gaugePoint(g, img, e);
      const row = rowAt(g, p);
      setCursor(img, row ? row.cursor : -1);
      hoverLine(rowText(g, p, row));
    });
    img.addEventListener('pointerleave', () => hoverLine(''));
    area.append(img);
    addImage(g.name, img);
    const label = document.createElement('div');
    label.className = 'label';
    label.textContent = g.name;
    Object.assign(label.style, {
      left: `${g.x * scale}px`, top: `${(g.y + g.size_y) * scale + 1}px`, width: `${g.size_x * scale}px`,
    });
    area.append(label);
  }
}

// ---- an aircraft's panel.cfg: the screen in layers ---------------------------------
// The outside view, then window by window in drawing order its unchanging
// part (background, other modules' gauges; all drawn by the server) with the
// module's gauges laid over it. Later windows lie on top, so a press lands
// where the simulator would send it; the server resolves it once more.

const two = (n) => String(n).padStart(2, '0');

// The screen pixel under a pointer event; the screen may be scaled.
function screenPixel(event) {
  const s = zephel.panel.screen;
  const box = $('screen').getBoundingClientRect();
  const clamp = (v, hi) => Math.min(Math.max(v, 0), hi - 1);
  return {
    x: clamp(Math.floor(((event.clientX - box.left) * s.width) / box.width), s.width),
    y: clamp(Math.floor(((event.clientY - box.top) * s.height) / box.height), s.height),
  };
}

// The gauge pixel a screen pixel's centre falls on, as the server finds it.
function placedPoint(g, facts, p) {
  return {
    x: Math.floor(((p.x + 0.5 - g.x) * facts.width) / g.width),
    y: Math.floor(((p.y + 0.5 - g.y) * facts.height) / g.height),
  };
}

function placeAt(element, r, origin, scale) {
  Object.assign(element.style, {
    left: `${(r.x - origin.x) * scale}px`, top: `${(r.y - origin.y) * scale}px`,
    width: `${r.width * scale}px`, height: `${r.height * scale}px`,
  });
}

function buildScreen(panel) {
  const s = panel.screen;
  const area = $('panel');
  area.replaceChildren();
  for (const k of Object.keys(images)) delete images[k];
  scale = fitScale(s.width, s.height, 1.5);
  const screen = document.createElement('div');
  screen.id = 'screen';
  Object.assign(screen.style, { width: `${s.width * scale}px`, height: `${s.height * scale}px` });
  area.style.width = screen.style.width;
  area.style.height = screen.style.height;
  area.append(screen);
  const origin = { x: 0, y: 0 };
  const version = `?v=${zephel.status?.module?.reloads ?? 0}.${zephel.status?.panel?.reloads ?? 0}`;
  const outside = Object.assign(document.createElement('img'), { src: `/api/screen/outside.png${version}`, alt: 'outside' });
  outside.className = 'layer';
  placeAt(outside, { x: 0, y: 0, width: s.width, height: s.height }, origin, scale);
  screen.append(outside);

  for (const w of s.windows) {
    const div = document.createElement('div');
    div.className = 'window';
    div.dataset.window = w.number;
    div.hidden = !w.visible;
    placeAt(div, w, origin, scale);
    const back = Object.assign(document.createElement('img'), {
      src: `/api/screen/window/${two(w.number)}.png${version}`, alt: w.name, draggable: false,
    });
    back.className = 'layer';
    placeAt(back, w, w, scale);
    div.append(back);
    // The window's background, or another module's gauge, takes a press: nothing is sent.
    back.addEventListener('pointermove', (e) => {
      const p = screenPixel(e);
      const other = [...w.gauges].reverse().find((g) =>
        p.x >= g.x && p.y >= g.y && p.x < g.x + g.width && p.y < g.y + g.height);
      hoverLine(`${w.name}, screen (${p.x}, ${p.y})` +
        (other ? `: gauge${two(other.number)} ${other.label}, not this module's` : ': its background'));
    });
    back.addEventListener('pointerleave', () => hoverLine(''));
    for (const g of w.gauges) {
      if (!g.gauge) continue;
      const facts = panel.gauges.find((k) => k.name === g.gauge);
      const img = gaugeCanvas();
      img.setAttribute('aria-label', g.gauge);
      img.dataset.gauge = g.gauge;
      img.dataset.window = w.number;
      img.dataset.number = g.number;
      img.title = facts.help_id ? `${g.gauge}: help id ${facts.help_id}` : g.gauge;
      placeAt(img, g, w, scale);
      pressable(img, (e) => sendPress(g.gauge, e, '/api/screen/press', screenPixel(e)));
      img.addEventListener('pointermove', (e) => {
        const sp = screenPixel(e);
        const p = placedPoint(g, facts, sp);
        const row = rowAt(facts, p);
        setCursor(img, row ? row.cursor : -1);
        hoverLine(`${w.name} gauge${two(g.number)}, screen (${sp.x}, ${sp.y}): ${rowText(facts, p, row)}`);
      });
      img.addEventListener('pointerleave', () => hoverLine(''));
      div.append(img);
      addImage(g.gauge, img);
    }
    screen.append(div);
  }
  buildWindows(s);
}

function buildWindows(s) {
  $('windows-area').hidden = false;
  const list = $('windows');
  list.replaceChildren();
  for (const w of s.windows) {
    const label = document.createElement('label');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', checked: w.visible });
    box.dataset.window = w.number;
    box.addEventListener('change', () => {
      post('/api/screen/window', { window: w.number, visible: box.checked }).catch(() => { box.checked = !box.checked; });
    });
    label.append(box, ` ${w.name}`);
    list.append(label);
  }
  const warnings = $('cfg-warnings');
  warnings.replaceChildren(...s.warnings.map((t) => Object.assign(document.createElement('li'), { textContent: t })));
  $('cfg-file').textContent = `${s.file}, ${s.width} × ${s.height} screen` +
    (s.warnings.length ? `, ${s.warnings.length} warning${s.warnings.length > 1 ? 's' : ''}:` : ', no warnings');
}

function showWindows(shown) {
  for (const [number, visible] of Object.entries(shown || {})) {
    const div = document.querySelector(`#screen .window[data-window="${number}"]`);
    if (div) div.hidden = !visible;
    const box = document.querySelector(`#windows input[data-window="${number}"]`);
    if (box && document.activeElement !== box) box.checked = visible;
  }
}

// A gauge's picture arrives whole (a page's first, or a new size) or as the
// rectangle that changed, which replaces its part of the picture or, when
// every changed pixel is opaque, is drawn over it with the unchanged pixels
// clear. The pictures are patched in the order they came; decoding runs in
// promise reactions (png.js), so each is drawn before the page's next task.
const patching = {};  // gauge name -> the promise of its last patch
let overlay = null;   // a canvas to lay a patch on before drawing it over the picture

function base64Bytes(text) {
  const chars = atob(text);
  const bytes = new Uint8Array(chars.length);
  for (let i = 0; i < chars.length; ++i) bytes[i] = chars.charCodeAt(i);
  return bytes;
}

// putImageData takes straight alpha without colour management: the canvas
// holds the server's pixels as an image element would (the browser test
// compares them).
function drawPatch(cx, data, pixels) {
  if (!data.over) {
    cx.putImageData(pixels, data.x, data.y);
    return;
  }
  // putImageData replaces pixels; drawn over, the patch's clear ones keep the old.
  overlay ||= document.createElement('canvas');
  if (overlay.width < data.w || overlay.height < data.h) {
    overlay.width = Math.max(overlay.width, data.w);
    overlay.height = Math.max(overlay.height, data.h);
  }
  overlay.getContext('2d').putImageData(pixels, 0, 0);
  cx.drawImage(overlay, 0, 0, data.w, data.h, data.x, data.y, data.w, data.h);
}

function showPicture(data, received) {
  const decoded = data.w > 0 && data.h > 0 ? decodePng(base64Bytes(data.png)) : Promise.resolve(null);
  const last = patching[data.gauge] || Promise.resolve();
  patching[data.gauge] = last.then(() => decoded).then((pixels) => {
    const old = zephel.pictures[data.gauge];
    const canvas = old?.canvas || document.createElement('canvas');
    if (canvas.width !== data.width || canvas.height !== data.height) {
      canvas.width = data.width;
      canvas.height = data.height;
    }
    const cx = canvas.getContext('2d');
    cx.imageSmoothingEnabled = false;
    if (pixels) {
      ++zephel.patches[data.w === data.width && data.h === data.height ? 'whole' : 'part'];
      drawPatch(cx, data, pixels);
    }
    for (const shown of images[data.gauge] || []) {
      copyPicture(canvas, shown, data.x, data.y, data.w, data.h);
      shown.classList.toggle('blank', !!data.blank);
    }
    const picture = {
      canvas, tick: data.tick, blank: data.blank, ticked: data.ticked, sent: data.sent, received,
      drawnAt: performance.now(), shownAt: old?.shownAt,
    };
    zephel.pictures[data.gauge] = picture;
    requestAnimationFrame(() => { picture.shownAt = performance.now(); });
  }, () => {});
}

// ---- controls -------------------------------------------------------------------

function formatValue(v) {
  return typeof v === 'number' ? String(Math.round(v * 1000) / 1000) : String(v);
}

function buildTokens(tokens) {
  const table = $('tokens');
  table.replaceChildren();
  for (const t of tokens) {
    const tr = document.createElement('tr');
    tr.dataset.token = t.name;
    const range = Object.assign(document.createElement('input'), {
      type: 'range', min: t.min, max: t.max, step: 'any', value: t.min, disabled: t.owned,
    });
    range.setAttribute('aria-label', `${t.name} slider`);
    const box = Object.assign(document.createElement('input'), { type: 'text', value: '0', disabled: t.owned });
    box.setAttribute('aria-label', `${t.name} value`);
    box.title = 'a number, or nan, inf, -inf; Enter sends it';
    const name = document.createElement('td');
    name.className = 'name';
    name.innerHTML = `${t.name} <span class="unit">(${t.token}) ${t.unit}; ${t.min} to ${t.max}</span>`;
    if (t.owned) name.title = t.hint;
    const cells = [name, document.createElement('td'), document.createElement('td')];
    cells[1].append(range);
    cells[2].append(box);
    tr.append(...cells);
    table.append(tr);
    let pending = null;
    range.addEventListener('input', () => {
      box.value = range.value;
      if (pending) return;
      pending = requestAnimationFrame(() => {
        pending = null;
        post('/api/token', { token: t.name, value: Number(range.value) }).catch(() => {});
      });
    });
    const send = () => {
      post('/api/token', { token: t.name, value: box.value.trim() })
        .then(() => box.classList.remove('bad'), () => box.classList.add('bad'));
    };
    box.addEventListener('keydown', (e) => { if (e.key === 'Enter') send(); });
    box.addEventListener('change', send);
    tokenRows[t.token] = { range, box };
  }
  if (zephel.tokens) showTokens(zephel.tokens);
}

function showTokens(values) {
  zephel.tokens = { ...zephel.tokens, ...values };
  for (const [token, v] of Object.entries(values)) {
    const row = tokenRows[token];
    if (!row) continue;
    if (document.activeElement !== row.box) row.box.value = formatValue(v);
    if (document.activeElement !== row.range && typeof v === 'number') row.range.value = v;
  }
}

function buildFailures(keys) {
  const div = $('failures');
  div.replaceChildren();
  for (const key of keys) {
    const label = document.createElement('label');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox' });
    box.dataset.key = key;
    box.addEventListener('change', () => {
      post('/api/failure', { key, active: box.checked }).catch(() => { box.checked = !box.checked; });
    });
    label.append(box, ` key ${key}`);
    div.append(label);
  }
}

// ---- the log --------------------------------------------------------------------

// The status line and the log change on every tick. Drawn at most five
// times a second, they leave the page's thread, and the machine's cores, to
// the pictures and to the server's ticks; zephel.status is current at once.
const SLOW_REDRAW_MS = 200;
let slowRedraw = null;
let statusToDraw = null;
let logToDraw = { all: false, lines: new Map() };  // run id -> its newest line

function redrawSoon() {
  slowRedraw ||= setTimeout(() => {
    slowRedraw = null;
    if (statusToDraw) drawStatus(statusToDraw);
    statusToDraw = null;
    if (logToDraw.all || logToDraw.lines.size) drawLog(logToDraw.all, logToDraw.lines.values());
    logToDraw = { all: false, lines: new Map() };
  }, SLOW_REDRAW_MS);
}

function showLog(data) {
  if (data.all) logToDraw = { all: true, lines: new Map() };
  for (const line of data.lines) logToDraw.lines.set(line.id, line);
  redrawSoon();
}

function drawLog(all, lines) {
  const body = $('log').tBodies[0];
  if (all) {
    body.replaceChildren();
    logRows.clear();
  }
  for (const line of lines) {
    let tr = logRows.get(line.id);
    if (!tr) {
      tr = document.createElement('tr');
      logRows.set(line.id, tr);
      body.prepend(tr);
    }
    tr.dataset.event = line.event;
    tr.dataset.count = line.count;
    const ticks = line.count > 1 ? `${line.tick}..${line.last_tick}` : `${line.tick}`;
    const times = line.count > 1 ? ` (${line.count}×)` : '';
    // Where a flight model's feed took it, if one runs.
    const gauge = line.note ? `${line.gauge}: ${line.note}` : line.gauge;
    const cells = [ticks, `${line.time.toFixed(2)} s`, `${line.event} ${line.name}${times}`, line.parameter, gauge];
    tr.replaceChildren(...cells.map((c) => Object.assign(document.createElement('td'), { textContent: c, title: c })));
  }
  while (body.rows.length > 300) {
    const last = body.rows[body.rows.length - 1];
    for (const [id, tr] of logRows) if (tr === last) logRows.delete(id);
    last.remove();
  }
}

// ---- status ---------------------------------------------------------------------

let reloadsSeen = null;
let panelReloadsSeen = null;

function showStatus(s) {
  zephel.status = s;
  statusToDraw = s;
  redrawSoon();
}

function drawStatus(s) {
  $('clock').textContent = `tick ${s.tick}, ${s.time.toFixed(1)} s${s.paused ? ' (paused)' : ''}`;
  $('pause').textContent = s.paused ? 'Run' : 'Pause';
  $('speed').value = String(s.speed);
  const m = s.module;
  $('module').textContent = `module: ${m.path}, loaded ${m.loaded_at}` +
    (m.reloads ? `, reloaded ${m.reloads} time${m.reloads > 1 ? 's' : ''}` : '');
  $('module-error').textContent = m.error;
  const p = s.panel;
  $('panel-file').textContent = p ? `panel: ${p.file}, read ${p.loaded_at}` +
    (p.reloads ? `, read again ${p.reloads} time${p.reloads > 1 ? 's' : ''}` : '') : '';
  $('panel-error').textContent = p ? p.error : '';
  const panelChanged = p && panelReloadsSeen !== null && p.reloads !== panelReloadsSeen;
  // The new module, or the edited panel.cfg, may lay out differently.
  if ((reloadsSeen !== null && m.reloads !== reloadsSeen) || panelChanged) loadPanel();
  reloadsSeen = m.reloads;
  panelReloadsSeen = p ? p.reloads : null;
  const sc = s.scenario;
  for (const id of ['scenario-play', 'scenario-pause', 'scenario-seek', 'scenario-close']) $(id).disabled = !sc;
  if (sc) {
    $('caption').textContent = `${sc.name || 'scenario'} ${sc.time.toFixed(1)} / ${sc.duration.toFixed(1)} s` +
      (sc.note ? `: ${sc.note}` : '');
    const seek = $('scenario-seek');
    seek.max = sc.duration;
    if (document.activeElement !== seek) seek.value = sc.time;
  } else {
    $('caption').textContent = '';
  }
  showFeed(s.feed);
  const rec = $('record');
  rec.classList.toggle('on', !!s.recording);
  rec.textContent = s.recording ? `Stop recording (${s.recording.time.toFixed(1)} s)` : 'Record';
  $('recording').hidden = !s.has_recording;
  $('recording').textContent = s.recording_note ? `Save recording (${s.recording_note})` : 'Save recording';
  showWindows(s.windows);
}

// The feed's source, rate and the age of its last line; silent once lines stop
// (the values hold).
function showFeed(f) {
  const el = $('feed');
  el.hidden = !f;
  document.body.classList.toggle('feed-silent', !!f && f.silent);
  if (!f) return;
  el.classList.toggle('silent', f.silent);
  const age = f.seconds_since_line;
  const skipped = f.skipped ? `, ${f.skipped} line${f.skipped > 1 ? 's' : ''} skipped` : '';
  el.textContent = age === null
    ? `${f.source}: no line yet${skipped}`
    : f.silent
      ? `${f.source}: silent for ${age.toFixed(1)} s, values held${skipped}`
      : `${f.source}: ${f.lines_per_second.toFixed(1)} lines/s, last ${(age * 1000).toFixed(0)} ms ago${skipped}`;
  el.title = f.last_skip ? `last line skipped: ${f.last_skip}` : '';
}

function setPanelOnly(on) {
  document.body.classList.toggle('panel-only', on);
  const url = new URL(window.location.href);
  if (on) url.searchParams.set('view', 'panel');
  else url.searchParams.delete('view');
  history.replaceState(null, '', url);
  if (zephel.panel) buildPanel(zephel.panel);
}

// ---- start ----------------------------------------------------------------------

async function loadPanel() {
  const panel = await (await fetch('/api/panel')).json();
  zephel.panel = panel;
  buildPanel(panel);
  buildTokens(panel.tokens);
  buildFailures(panel.failure_keys);
}

function connect() {
  const events = new EventSource('/api/events');
  events.onopen = () => { zephel.streamOpen = true; };
  events.onerror = () => { zephel.streamOpen = false; };
  events.addEventListener('gauge', (e) => {
    const received = performance.now();  // before parsing: the message's own work counts as decoding
    showPicture(JSON.parse(e.data), received);
  });
  events.addEventListener('tokens', (e) => showTokens(JSON.parse(e.data).values));
  events.addEventListener('log', (e) => showLog(JSON.parse(e.data)));
  events.addEventListener('status', (e) => showStatus(JSON.parse(e.data)));
}

function wireControls() {
  $('panel-only').addEventListener('click', () => setPanelOnly(true));
  $('panel-exit').addEventListener('click', () => setPanelOnly(false));
  // A long press on a gauge is a held button, never a context menu.
  $('panel').addEventListener('contextmenu', (e) => e.preventDefault());
  let resizing = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => { if (panelOnly() && zephel.panel) buildPanel(zephel.panel); }, 150);
  });
  $('pause').addEventListener('click', () => post('/api/loop', { paused: !zephel.status?.paused }).catch(() => {}));
  $('step').addEventListener('click', () => post('/api/step', {}).catch(() => {}));
  $('speed').addEventListener('change', () => post('/api/loop', { speed: Number($('speed').value) }).catch(() => {}));
  $('reset').addEventListener('click', () => post('/api/reset', {}).catch(() => {}));
  $('scenario-file').addEventListener('change', async () => {
    const file = $('scenario-file').files[0];
    if (file) await post('/api/scenario', await file.text()).catch(() => {});
    $('scenario-file').value = '';
  });
  $('scenario-play').addEventListener('click', () => post('/api/scenario/play', {}).catch(() => {}));
  $('scenario-pause').addEventListener('click', () => post('/api/scenario/pause', {}).catch(() => {}));
  $('scenario-close').addEventListener('click', () => post('/api/scenario/close', {}).catch(() => {}));
  $('scenario-seek').addEventListener('change', () =>
    post('/api/scenario/seek', { at: Number($('scenario-seek').value) }).catch(() => {}));
  $('record').addEventListener('click', async () => {
    if (zephel.status?.recording) {
      zephel.lastRecording = await post('/api/record/stop', {}).catch(() => null);
    } else {
      await post('/api/record/start', {}).catch(() => {});
    }
  });
}

window.addEventListener('DOMContentLoaded', async () => {
  // The server has given this page its token as a cookie (sent with every
  // fetch and the event stream); the address bar need not show it.
  if (new URLSearchParams(location.search).has('token')) history.replaceState(null, '', location.pathname);
  if (new URLSearchParams(window.location.search).get('view') === 'panel') document.body.classList.add('panel-only');
  wireControls();
  await loadPanel();
  connect();
  zephel.ready = true;
});
