// The KX-4410 in the browser. Everything drawn here comes from what the module sent to the
// hardware (and from the host's own models); a click only sends the hardware's message, and the
// page changes when the module answers.
'use strict';

const kindNumbers = { tracks: 0, auxes: 1, mains: 2, buses: 4 };
const page = {
  layout: null,
  state: null,
  built: false,
  unitCount: 0,
  leds: [],        // per unit: [{element, key}]
  faders: [],      // per unit: [{element, cell}] (cell -1: the master fader)
  monitorRows: 0,
  sending: Promise.resolve(),
};

const $ = (selector, root = document) => root.querySelector(selector);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Requests go out one after another, so a touch always reaches the module before its moves.
function post(path, body) {
  const request = page.sending.then(() =>
    fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
      .then((response) => {
        if (!response.ok) console.warn(path, response.status);
        return response;
      })
      .catch((error) => console.warn(path, error)));
  page.sending = request;
  return request;
}

function sendMidi(unit, messages) {
  return post('/api/input', { unit, midi: messages });
}

const cc = (channel, controller, value) => [0xB0 | (channel - 1), controller & 0x7F, value & 0x7F];

// ---- the hardware

function ledElement(unit, key, className, label) {
  const led = element('span', className || 'led', label);
  led.dataset.led = key;
  page.leds[unit].push({ element: led, key });
  return led;
}

function keyButton(unit, control) {
  const button = element('button', 'key', control.label);
  button.type = 'button';
  button.dataset.control = control.id;
  button.dataset.unit = unit;
  if (control.led) button.append(ledElement(unit, control.led));
  let down = false;
  const press = () => { down = true; button.classList.add('held'); sendMidi(unit, [cc(control.channel, control.controller, 127)]); };
  const release = () => { down = false; button.classList.remove('held'); sendMidi(unit, [cc(control.channel, control.controller, 0)]); };
  if (control.latches) {
    // Held as a finger holds it: one click presses, the next releases.
    button.addEventListener('pointerdown', (event) => { event.preventDefault(); (down ? release : press)(); });
  } else {
    button.addEventListener('pointerdown', (event) => { event.preventDefault(); button.setPointerCapture(event.pointerId); press(); });
    button.addEventListener('pointerup', () => { if (down) release(); });
    button.addEventListener('pointercancel', () => { if (down) release(); });
  }
  button.pressKey = press;
  button.releaseKey = release;
  button.isDown = () => down;
  return button;
}

// An endless encoder: each wheel notch (or 24 px of drag) is one step, sent as the hardware does.
function encoder(unit, control, className, stepsToValue) {
  const knob = element('div', className);
  knob.dataset.control = control.id;
  knob.title = control.label + ': turn with the wheel or drag up and down';
  knob.append(element('span', 'mark'));
  const label = element('div', 'encoder-label', control.label);
  const turn = (steps) => {
    if (steps === 0) return;
    sendMidi(unit, [cc(control.channel, control.controller, stepsToValue(steps))]);
  };
  knob.addEventListener('wheel', (event) => {
    event.preventDefault();
    turn(event.deltaY < 0 ? 1 : -1);
  }, { passive: false });
  let lastY = null;
  knob.addEventListener('pointerdown', (event) => { lastY = event.clientY; knob.setPointerCapture(event.pointerId); });
  knob.addEventListener('pointermove', (event) => {
    if (lastY === null) return;
    const steps = Math.trunc((lastY - event.clientY) / 24);
    if (steps !== 0) { lastY -= steps * 24; turn(Math.max(-63, Math.min(63, steps))); }
  });
  const end = () => { lastY = null; };
  knob.addEventListener('pointerup', end);
  knob.addEventListener('pointercancel', end);
  const wrap = element('div', 'encoder');
  wrap.append(knob, label);
  return wrap;
}

const twosComplement = (steps) => steps & 0x7F;
const jogValue = (steps) => (steps > 0 ? 1 : 65);

// A motor fader: dragging sends the touch, the 14-bit pairs while moving and the release. The
// cap shows where the module last put the motor; the hand shows where the pointer holds it.
function fader(unit, cell, label) {
  const touchController = cell < 0 ? 120 : 112 + cell;
  const high = cell < 0 ? 75 : 64 + (cell === 0 ? 15 : cell);
  const low = high + 16;
  const wrap = element('div', 'fader');
  wrap.dataset.control = cell < 0 ? 'master' : 'fader.' + cell;
  wrap.dataset.unit = unit;
  const track = element('div', 'fader-track');
  const cap = element('div', 'fader-cap');
  const hand = element('div', 'fader-hand');
  track.append(element('div', 'fader-slot'), hand, cap);
  const value = element('div', 'fader-value', '-');
  wrap.append(track, value, element('div', 'fader-label', label));
  page.faders[unit].push({ wrap, cap, value, cell });

  let dragging = false;
  let pending = null;
  let timer = null;
  const position = (event) => {
    const box = track.getBoundingClientRect();
    const travel = box.height - cap.offsetHeight;
    const y = event.clientY - box.top - cap.offsetHeight / 2;
    return Math.round(16383 * (1 - Math.max(0, Math.min(travel, y)) / travel));
  };
  const showHand = (v) => {
    hand.style.bottom = `calc(${(v / 16383) * 100}% - ${(v / 16383) * cap.offsetHeight}px)`;
  };
  const pair = (v) => [cc(16, high, v >> 7), cc(16, low, v & 0x7F)];
  const flush = () => {
    timer = null;
    if (pending === null) return;
    sendMidi(unit, pair(pending));
    pending = null;
  };
  track.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    track.setPointerCapture(event.pointerId);
    dragging = true;
    wrap.classList.add('touched');
    const v = position(event);
    showHand(v);
    sendMidi(unit, [cc(16, touchController, 127), ...pair(v)]);
  });
  track.addEventListener('pointermove', (event) => {
    if (!dragging) return;
    pending = position(event);
    showHand(pending);
    // At most one pair every 20 ms, as a motor fader's scan does.
    if (timer === null) timer = setTimeout(flush, 20);
  });
  const release = (event) => {
    if (!dragging) return;
    dragging = false;
    wrap.classList.remove('touched');
    if (timer !== null) { clearTimeout(timer); timer = null; }
    const v = event && event.type === 'pointerup' ? position(event) : pending;
    pending = null;
    sendMidi(unit, [...(v === null ? [] : pair(v)), cc(16, touchController, 0)]);
  };
  track.addEventListener('pointerup', release);
  track.addEventListener('pointercancel', release);
  return wrap;
}

function buildStrip(unit, cell) {
  const controls = page.layout.strip[cell];
  const byName = (name) => controls.find((c) => c.id === `${name}.${cell}`);
  const strip = element('div', 'strip');
  strip.dataset.cell = cell;
  strip.append(encoder(unit, byName('knob'), 'knob', twosComplement));
  const rec = byName('record');
  const recRow = element('div', 'rec-row');
  recRow.append(ledElement(unit, rec.led, 'lamp rec-lamp', 'REC'));
  strip.append(recRow);
  for (const name of ['solo', 'mute', 'select']) strip.append(keyButton(unit, byName(name)));
  strip.append(fader(unit, cell, String(cell + 1)));
  return strip;
}

function buildMainSection(unit) {
  const section = element('div', 'main-section');
  const groups = new Map();
  const titles = {
    modifiers: 'modifiers', assign: 'encoder assign', eq: 'EQ', bank: 'bank', function: 'function keys',
    command: 'command keys', cursor: 'cursor', transport: 'transport', master: 'master',
  };
  const group = (name) => {
    if (!groups.has(name)) {
      const box = element('div', `group group-${name}`);
      box.append(element('div', 'group-title', titles[name] || name));
      const body = element('div', 'group-body');
      box.append(body);
      groups.set(name, body);
    }
    return groups.get(name);
  };
  for (const control of page.layout.main) {
    const body = group(control.group);
    if (control.kind === 'key') body.append(keyButton(unit, control));
    else if (control.kind === 'lamp') body.append(ledElement(unit, control.led, 'lamp', control.label));
    else if (control.kind === 'encoder') body.append(encoder(unit, control, 'knob small', twosComplement));
    else if (control.kind === 'jog') body.append(encoder(unit, control, 'jog', jogValue));
    else if (control.kind === 'fader') body.append(fader(unit, -1, 'MASTER'));
  }
  for (const name of ['modifiers', 'assign', 'function', 'command', 'eq', 'bank', 'cursor', 'transport', 'master'])
    if (groups.has(name)) section.append(groups.get(name).parentElement);
  return section;
}

function buildUnits(count) {
  const units = $('#units');
  units.textContent = '';
  page.leds = [];
  page.faders = [];
  for (let unit = 0; unit < count; ++unit) {
    page.leds.push([]);
    page.faders.push([]);
    const box = element('section', unit === 0 ? 'unit main-unit' : 'unit expansion-unit');
    box.dataset.unit = unit;
    box.append(element('h2', null, unit === 0 ? 'Main unit' : `Expansion unit ${unit}`));
    const display = element('div', 'display');
    display.append(element('div', 'line upper'), element('div', 'line lower'));
    box.append(display);
    const strips = element('div', 'strips');
    for (let cell = 0; cell < 8; ++cell) strips.append(buildStrip(unit, cell));
    const body = element('div', 'unit-body');
    body.append(strips);
    if (unit === 0) body.append(buildMainSection(unit));
    box.append(body);
    units.append(box);
  }
  page.unitCount = count;
}

function renderUnits(state) {
  state.units.forEach((unit, index) => {
    const box = document.querySelector(`.unit[data-unit="${index}"]`);
    $('.line.upper', box).textContent = unit.upper;
    $('.line.lower', box).textContent = unit.lower;
    for (const { element: led, key } of page.leds[index]) {
      const value = unit.leds[key];
      led.classList.toggle('lit', value > 0);
      led.classList.toggle('never', value === undefined);
    }
    for (const { wrap, cap, value, cell } of page.faders[index]) {
      const position = cell < 0 ? unit.master : unit.faders[cell];
      wrap.dataset.value = position;
      cap.classList.toggle('never', position < 0);
      const at = Math.max(0, position) / 16383;
      cap.style.bottom = `calc(${at * 100}% - ${at * cap.offsetHeight}px)`;
      value.textContent = position < 0 ? '-' : String(position);
    }
  });
}

// ---- the host

function hostChange(body) {
  return post('/api/host', body);
}

function renderMixer(state) {
  const kindName = $('#mixer-kind').value;
  const kind = kindNumbers[kindName];
  const strips = state.mixer[kindName] || [];
  const rows = $('#mixer-rows');
  if (rows.children.length !== strips.length || rows.dataset.kind !== kindName) {
    rows.textContent = '';
    rows.dataset.kind = kindName;
    strips.forEach((_, index) => {
      const row = element('tr');
      row.dataset.strip = index;
      const name = element('input', 'name');
      name.maxLength = 32;
      name.addEventListener('change', () => hostChange({ op: 'rename', kind, strip: index, name: name.value }));
      const volume = element('input', 'volume');
      volume.type = 'range';
      volume.min = 0; volume.max = 1; volume.step = 0.001;
      volume.addEventListener('input', () => hostChange({ op: 'param', kind, strip: index, type: 0, value: Number(volume.value) }));
      const flag = (type, label) => {
        const button = element('button', `flag flag-${label}`, label);
        button.type = 'button';
        button.addEventListener('click', () => hostChange({ op: 'param', kind, strip: index, type, value: button.classList.contains('on') ? 0 : 1 }));
        return button;
      };
      const cells = [element('td', 'number', String(index + 1)), element('td'), element('td'), element('td', 'volume-text'),
        element('td', 'pan-text'), element('td'), element('td'), element('td')];
      cells[1].append(name);
      cells[2].append(volume);
      cells[5].append(flag(2, 'M'));
      cells[6].append(flag(3, 'S'));
      cells[7].append(flag(5, 'R'));
      row.append(...cells);
      rows.append(row);
    });
  }
  strips.forEach((strip, index) => {
    const row = rows.children[index];
    const name = $('input.name', row);
    if (document.activeElement !== name) name.value = strip.name;
    const volume = $('input.volume', row);
    if (document.activeElement !== volume) volume.value = strip.volume;
    $('.volume-text', row).textContent = strip.volumeText;
    $('.pan-text', row).textContent = strip.panText;
    $('.flag-M', row).classList.toggle('on', strip.mute);
    $('.flag-S', row).classList.toggle('on', strip.solo);
    $('.flag-R', row).classList.toggle('on', strip.arm);
  });
}

function renderTransport(state) {
  const transport = state.transport;
  const stateText = transport.recording ? 'recording' : transport.playing ? 'playing' : 'stopped';
  const shown = $('#transport-state');
  shown.textContent = stateText;
  shown.dataset.state = stateText;
  $('#transport-position').textContent = String(transport[$('#time-format').value]);
}

function render() {
  const state = page.state;
  if (!state || !page.layout) return;
  if (!page.built || page.unitCount !== state.units.length) {
    buildUnits(state.units.length);
    page.built = true;
  }
  $('#status').textContent = state.status;
  renderUnits(state);
  renderMixer(state);
  renderTransport(state);
}

// ---- the MIDI monitor

function addMonitorEntries(entries) {
  const list = $('#monitor');
  for (const entry of entries) {
    const row = element('li', `monitor-${entry.dir}`);
    row.append(element('span', 'monitor-dir', entry.dir === 'in' ? `in ${entry.unit}` : `out ${entry.unit}`),
      element('span', 'monitor-hex', entry.hex), element('span', 'monitor-meaning', entry.meaning));
    row.title = `${entry.ms} ms`;
    list.prepend(row);
  }
  while (list.children.length > 200) list.lastChild.remove();
}

// ---- keyboard shortcuts: the transport keys of the main unit

function transportKey(id) {
  return document.querySelector(`.unit[data-unit="0"] button[data-control="${id}"]`);
}

function playLampLit() {
  const lamp = transportKey('play');
  return lamp && $('.led', lamp).classList.contains('lit');
}

document.addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement || event.ctrlKey || event.metaKey || event.altKey) return;
  const held = { ArrowLeft: 'rewind', ArrowRight: 'forward' }[event.key];
  let id = held;
  if (event.key === ' ') id = playLampLit() ? 'stop' : 'play';
  if (event.key === 's' || event.key === 'S') id = 'stop';
  if (event.key === 'r' || event.key === 'R') id = 'record';
  const key = id && transportKey(id);
  if (!key) return;
  event.preventDefault();
  if (event.repeat) return;
  key.pressKey();
  if (!held) key.releaseKey();
});

document.addEventListener('keyup', (event) => {
  const id = { ArrowLeft: 'rewind', ArrowRight: 'forward' }[event.key];
  const key = id && transportKey(id);
  if (key && key.isDown()) key.releaseKey();
});

// ---- start

async function start() {
  page.layout = await (await fetch('/api/layout')).json();
  $('#mixer-kind').addEventListener('change', () => { $('#mixer-rows').textContent = ''; render(); });
  $('#time-format').addEventListener('change', render);
  $('#add-strip').addEventListener('click', () => hostChange({ op: 'add', kind: kindNumbers[$('#mixer-kind').value] }));
  const events = new EventSource('/api/events');
  events.addEventListener('open', () => { $('#connection').textContent = 'live'; $('#connection').dataset.live = '1'; });
  events.addEventListener('error', () => { $('#connection').textContent = 'reconnecting'; delete $('#connection').dataset.live; });
  events.addEventListener('state', (event) => {
    const message = JSON.parse(event.data);
    page.state = message.state;
    document.body.dataset.seq = message.seq;
    render();
  });
  events.addEventListener('midi', (event) => addMonitorEntries(JSON.parse(event.data)));
}

start();
