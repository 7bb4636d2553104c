'use strict';
// The exporter's live page: draws the devices from /api/devices at once and
// 2 s after each answer, with text nodes only, so that no name or reason a
// device sends can become markup. The page's one renderer: the HTML that
// loads this script holds no rows.

const kSvg = 'http://www.w3.org/2000/svg';
const kUnits = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];
const kRedrawMs = 2000;
// A sparkline is 60 units wide: more points than this draw nothing more.
const kMaxPoints = 300;
// Memory and disk lines span at least this share of the total, so that a
// change of a few bytes draws flat rather than as a cliff.
const kLeastUsageSpan = 0.05;
// Down rows first, then stale ones: those are what a reader looks for.
const kOrder = {down: 0, stale: 1, up: 2};

function bytes(b) {
  if (typeof b !== 'number') return '-';
  let i = 0;
  while (Math.abs(b) >= 1024 && i < kUnits.length - 1) { b /= 1024; i++; }
  return i === 0 ? b.toFixed(0) + ' B' : b.toFixed(1) + ' ' + kUnits[i];
}

function usage(u) {
  if (!u) return '-';
  let text = bytes(u.used_bytes) + ' / ' + bytes(u.total_bytes);
  if (u.total_bytes > 0) text += ' (' + (u.used_bytes / u.total_bytes * 100).toFixed(0) + ' %)';
  return text;
}

// The points that carry numbers, at most kMaxPoints of them (every n-th).
function drawable(points) {
  const kept = [];
  if (!Array.isArray(points)) return kept;
  const step = Math.max(1, Math.ceil(points.length / kMaxPoints));
  for (let i = 0; i < points.length; i += step) {
    const p = points[i];
    if (Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number') kept.push(p);
  }
  return kept;
}

// [lowest, highest] value, by a loop: no call whose stack grows with the
// points.
function extent(points) {
  let low = Infinity, high = -Infinity;
  for (const p of points) {
    if (p[1] < low) low = p[1];
    if (p[1] > high) high = p[1];
  }
  return [low, high];
}

// The values a usage line spans: its own, widened about their middle to at
// least kLeastUsageSpan of `total`, inside [0, total].
function usageScale(points, total) {
  const [low, high] = extent(points);
  if (!(total > 0)) return [low, high];
  const span = Math.max(high - low, total * kLeastUsageSpan);
  const bottom = Math.max(0, Math.min((low + high) / 2 - span / 2, total - span));
  return [bottom, bottom + span];
}

// The minute as a line 60 wide and 16 high, `low` at the bottom and `high`
// at the top.
function spark(points, now, [low, high]) {
  const svg = document.createElementNS(kSvg, 'svg');
  svg.setAttribute('class', 'spark');
  svg.setAttribute('viewBox', '0 0 60 16');
  svg.setAttribute('width', '90');
  svg.setAttribute('height', '16');
  const line = document.createElementNS(kSvg, 'polyline');
  line.setAttribute('points', points.map(p => {
    const x = Math.min(60, Math.max(0, 60 - (now - p[0])));
    const share = high > low ? Math.min(1, Math.max(0, (p[1] - low) / (high - low))) : 0.5;
    return x.toFixed(1) + ',' + (15 - 14 * share).toFixed(1);
  }).join(' '));
  svg.appendChild(line);
  return svg;
}

function text(parent, tag, className, content) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  element.textContent = content;
  parent.appendChild(element);
  return element;
}

function deviceCell(row, d) {
  const td = text(row, 'td', 'device', '');
  if (typeof d.name === 'string' && d.name !== '') text(td, 'div', 'name', d.name).title = d.name;
  text(td, 'div', 'address', d.device);
}

function stateCell(row, d) {
  const td = text(row, 'td', 'state', '');
  text(td, 'span', 'word', d.state);
  if (d.reason) {
    text(td, 'span', 'reason', d.reason);
    td.title = d.reason;
  }
}

function valueCell(row, content, points, now, scale) {
  const td = text(row, 'td', 'value', content);
  if (points.length > 0) td.appendChild(spark(points, now, scale(points)));
}

function cpuText(cpu) {
  if (!cpu) return '-';
  const used = typeof cpu.used_percent === 'number' ? cpu.used_percent.toFixed(1) : 'nan';
  return used + ' % of ' + cpu.cpu_count;
}

function drawRow(body, d, now) {
  const row = document.createElement('tr');
  row.className = d.state;
  deviceCell(row, d);
  stateCell(row, d);
  const minute = d.minute || {};
  valueCell(row, cpuText(d.cpu), drawable(minute.cpu), now, () => [0, 100]);
  for (const kind of ['memory', 'disk']) {
    const total = d[kind] ? d[kind].total_bytes : null;
    valueCell(row, usage(d[kind]), drawable(minute[kind]), now,
              points => usageScale(points, total));
  }
  text(row, 'td', 'age', d.age_seconds === null ? '-' : d.age_seconds + ' s');
  text(row, 'td', 'query', d.query_ms.toFixed(1) + ' ms');
  body.appendChild(row);
}

// "18 up · 2 down · 0 stale", each count in its state's colour.
function drawSummary(devices) {
  const counts = {up: 0, down: 0, stale: 0};
  for (const d of devices) if (d.state in counts) counts[d.state]++;
  const summary = document.getElementById('summary');
  summary.textContent = '';
  ['up', 'down', 'stale'].forEach((state, i) => {
    if (i > 0) summary.appendChild(document.createTextNode(' · '));
    text(summary, 'span', state, counts[state] + ' ' + state);
  });
}

function draw(answer) {
  const devices = answer.devices.slice();
  // Stable: within a state, the order of the exporter's device list.
  devices.sort((a, b) => (kOrder[a.state] ?? 3) - (kOrder[b.state] ?? 3));
  const body = document.createElement('tbody');
  body.id = 'devices';
  for (const d of devices) drawRow(body, d, answer.time);
  document.getElementById('devices').replaceWith(body);
  drawSummary(devices);
  document.getElementById('asked').textContent =
      new Date(answer.time * 1000).toLocaleTimeString() + ', took ' +
      answer.query_ms.toFixed(1) + ' ms';
  document.getElementById('problem').textContent = '';
}

async function refresh() {
  try {
    const reply = await fetch('/api/devices', {cache: 'no-store'});
    if (!reply.ok) throw new Error('status ' + reply.status);
    draw(await reply.json());
  } catch (error) {
    document.getElementById('problem').textContent =
        'Cannot reach the exporter (' + error.message + '); retrying.';
  }
}

// One request at a time: the next waits for the answer to the last.
async function redraw() {
  await refresh();
  setTimeout(redraw, kRedrawMs);
}

redraw();
