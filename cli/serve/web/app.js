// The page of `taledeck serve`: plain script, no framework, nothing fetched
// from elsewhere. The session token travels in a cookie set by the server.
'use strict';

const RATES = {
  orla: { values: [16, 20, 24, 28, 32], preset: 24 },
  quarn: { values: [32, 48, 56, 64, 80, 96, 112, 128, 160, 192], preset: 64 },
  brisk: { values: [], preset: null },
};

const $ = (id) => document.getElementById(id);
let features = {};
let stories = [];  // the player's stories, empty entries left out
let busy = 0;  // changes this page has sent and not seen end
let sending = 0;  // uploads still on their way to the server
let runningJob = null;  // the job the server runs now, as its events tell
let slotChosen = false;  // the user typed a slot: it is not moved to the first free one
let undoOffered = false;  // a change of this page ended and the host has no history to ask
const ownJobs = new Set();  // jobs this page asked for: their ends are told by their answers

// Hosts name a story's title "title" (older ones "name") and mark an empty
// entry with "empty" (older ones only by its codec and size).
const titleOf = (s) => s.title ?? s.name ?? '';
const isEmpty = (s) => (s.empty != null ? s.empty === true : s.codec === 'empty' || s.size === 0);

function bytes(n) {
  if (n >= 1048576) return (n / 1048576).toFixed(1) + ' MiB';
  if (n >= 1024) return (n / 1024).toFixed(1) + ' KiB';
  return n + ' bytes';
}

function duration(s) {
  if (s.seconds == null) return '—';
  const total = Math.round(s.seconds);
  return Math.floor(total / 60) + ':' + String(total % 60).padStart(2, '0');
}

function codec(s) {
  if (!s.codec) return '—';
  return s.codec + (s.bit_rate_kbps ? ', ' + s.bit_rate_kbps + ' kbit/s' : '');
}

function noteJob(id) { if (id) ownJobs.add(Number(id)); }

async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body) {
    init.body = new URLSearchParams(body);
  }
  const res = await fetch(path, init);
  noteJob(res.headers.get('X-Taledeck-Job'));
  let data = {};
  try { data = await res.json(); } catch (e) { data = { error: 'the server sent no readable answer' }; }
  if (!res.ok) throw new Error(data.error || ('the request failed (' + res.status + ')'));
  return data;
}

function setRates() {
  const codec = $('put-codec').value;
  const sel = $('put-rate');
  sel.textContent = '';
  const r = RATES[codec];
  if (!r.values.length) {
    const o = new Option('fixed by the codec', '');
    sel.add(o);
    sel.disabled = true;
    return;
  }
  sel.disabled = false;
  for (const v of r.values) sel.add(new Option(v + ' kbit/s', String(v), v === r.preset, v === r.preset));
}

async function refreshStatus() {
  try {
    const s = await api('GET', '/api/status');
    if (!s.attached) {
      $('device-state').textContent = 'No player is attached.';
      $('space').hidden = true;
      return;
    }
    const battery = s.battery ? 'battery answers' : 'battery does not answer';
    $('device-state').textContent = 'Player attached: chip ' + s.chip + ', ' + battery + '.';
    $('space').hidden = false;
    $('space-meter').max = s.total;
    $('space-meter').value = s.used;
    $('space-text').textContent = bytes(s.used) + ' used, ' + bytes(s.free) + ' free of ' + bytes(s.total);
  } catch (e) {
    $('device-state').textContent = 'The player cannot be read: ' + e.message;
  }
}

function button(text, label, onClick, disabled) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.setAttribute('aria-label', label);
  b.addEventListener('click', onClick);
  if (disabled) {
    b.disabled = true;
    b.title = 'not available yet in this version of taledeck';
  }
  return b;
}

function rowError(tr, message) {
  let cell = tr.querySelector('.row-error');
  if (!cell) {
    const td = document.createElement('td');
    td.colSpan = 6;
    cell = document.createElement('p');
    cell.className = 'error row-error';
    cell.setAttribute('role', 'alert');
    td.append(cell);
    const errRow = document.createElement('tr');
    errRow.className = 'error-row';
    errRow.append(td);
    tr.after(errRow);
  }
  cell.textContent = message;
}

function makeRow(s) {
  const tr = document.createElement('tr');
  const slot = s.slot;
  tr.dataset.slot = slot ?? '';
  tr.dataset.position = s.position;
  if (!slot) tr.classList.add('system');
  const cells = [slot ?? '—', titleOf(s), codec(s), bytes(s.size), duration(s)];
  cells.forEach((text, i) => {
    const td = document.createElement(i === 1 ? 'th' : 'td');
    if (i === 1) { td.scope = 'row'; td.className = 'title'; }
    td.textContent = text;
    tr.append(td);
  });
  const actions = document.createElement('td');
  actions.className = 'actions';
  const base = slot ? '/api/stories/' + slot : '/api/positions/' + s.position;
  const who = (slot ? 'story ' + slot : 'entry ' + s.position) + ', ' + titleOf(s);
  actions.append(
    button('Play', 'Play ' + who, () => play(s, base)),
    button('Download', 'Download ' + who, () => download(base + '/file')),
    button('WAV', 'Download ' + who + ' as WAV', () => download(base + '/wav')));
  if (slot) {
    actions.append(
      button('Rename', 'Rename ' + who, () => startRename(tr, s), !features.rename),
      button('Move up', 'Move ' + who + ' up', () => move(tr, slot, slot - 1), !features.move || slot === 1),
      button('Move down', 'Move ' + who + ' down', () => move(tr, slot, slot + 1), !features.move || slot === 64),
      button('Remove', 'Remove ' + who, () => remove(tr, s), !features.remove));
    tr.draggable = true;
    tr.addEventListener('dragstart', (ev) => {
      ev.dataTransfer.setData('application/x-taledeck-slot', String(slot));
      tr.classList.add('dragging');
    });
    tr.addEventListener('dragend', () => tr.classList.remove('dragging'));
  }
  tr.append(actions);
  if (slot) dropTarget(tr, slot);
  return tr;
}

function dropTarget(tr, slot) {
  tr.addEventListener('dragover', (ev) => { ev.preventDefault(); tr.classList.add('drop-target'); });
  tr.addEventListener('dragleave', () => tr.classList.remove('drop-target'));
  tr.addEventListener('drop', (ev) => {
    ev.preventDefault();
    tr.classList.remove('drop-target');
    const from = ev.dataTransfer.getData('application/x-taledeck-slot');
    if (ev.dataTransfer.files && ev.dataTransfer.files.length) {
      put(slot, ev.dataTransfer.files[0], tr);
    } else if (from && Number(from) !== slot) {
      move(tr, Number(from), slot);
    }
  });
}

function freeRow(slot) {
  const tr = document.createElement('tr');
  tr.className = 'free';
  tr.dataset.slot = slot;
  tr.innerHTML = '<td></td><th scope="row"></th><td colspan="4"></td>';
  tr.children[0].textContent = slot;
  tr.children[1].textContent = '(free)';
  tr.children[2].textContent = 'Drop an audio file here to add it';
  dropTarget(tr, slot);
  return tr;
}

function firstFreeSlot() {
  const taken = new Set(stories.map((s) => s.slot).filter((n) => n));
  for (let n = 1; n <= 64; n++) if (!taken.has(n)) return n;
  return null;
}

// A title being edited is not drawn away; the edit's end draws the list.
function editing() {
  const e = document.activeElement;
  return e && e.tagName === 'INPUT' && $('story-rows').contains(e);
}

async function refreshList() {
  if (editing()) return;
  $('list-error').textContent = '';
  try {
    const data = await api('GET', '/api/stories');
    if (editing()) return;
    stories = (data.stories || []).filter((s) => !isEmpty(s));
    const body = $('story-rows');
    body.textContent = '';
    const bySlot = new Map();
    for (const s of stories) {
      if (s.slot) bySlot.set(s.slot, s);
      else body.append(makeRow(s));
    }
    // Every slot up to the one after the last story: a story or a free row
    // that takes a dropped file.
    const last = Math.max(0, ...bySlot.keys());
    for (let n = 1; n <= Math.min(last + 1, 64); n++) body.append(bySlot.has(n) ? makeRow(bySlot.get(n)) : freeRow(n));
    $('no-stories').hidden = stories.length > 0;
    const system = stories.filter((s) => !s.slot).length;
    $('system-count').textContent = system;
    $('system-toggle').hidden = system === 0;
    const free = firstFreeSlot();
    if (!slotChosen && free) $('put-slot').value = free;
  } catch (e) {
    // No rows of a table that cannot be read: they would be stale.
    stories = [];
    $('story-rows').textContent = '';
    $('no-stories').hidden = true;
    $('list-error').textContent = 'The stories cannot be listed: ' + e.message;
  }
}

// The change that Undo takes back, named as the host's history names it.
async function refreshUndo() {
  if (!features.undo) return;
  let next = null;
  if (features.history) {
    try {
      const changes = (await api('GET', '/api/history')).changes || [];
      const list = $('history-list');
      list.textContent = '';
      for (const c of changes) {
        const li = document.createElement('li');
        li.textContent = c.summary + (c.next ? ' — Undo takes this one' : '');
        if (c.next) li.className = 'next';
        list.append(li);
      }
      $('history-count').textContent = changes.length;
      $('history').hidden = changes.length === 0;
      next = changes.find((c) => c.next) || null;
    } catch (e) {
      next = null;
    }
  }
  const offer = features.history ? next !== null : undoOffered;
  $('undo-box').hidden = !offer;
  $('undo-what').textContent = next ? next.summary : (offer ? 'the last change' : '');
  $('undo-button').setAttribute('aria-label', 'Undo ' + (next ? next.summary : 'the last change'));
}

async function undo() {
  $('undo-error').textContent = '';
  $('undo-button').disabled = true;
  busy++;
  try {
    const r = await api('POST', '/api/undo');
    undoOffered = false;
    done('Undone: ' + ((r.undone && r.undone.summary) || 'the last change') + '.');
  } catch (e) {
    undoOffered = false;
    $('undo-error').textContent = 'Undo failed: ' + e.message;
  } finally {
    busy--;
    $('undo-button').disabled = false;
    await refresh();
  }
}

async function refresh() {
  await refreshStatus();
  await refreshList();
  await refreshUndo();
}

// After a change of this page: the list, and Undo for it.
async function changed() {
  undoOffered = true;
  $('undo-error').textContent = '';
  await refresh();
}

function download(url) {
  const a = document.createElement('a');
  a.href = url;
  a.download = '';
  document.body.append(a);
  a.click();
  a.remove();
}

function play(s, base) {
  const audio = $('audio');
  $('playing').hidden = false;
  $('playing-title').textContent = 'Playing ' + (s.slot ? 'story ' + s.slot : 'entry ' + s.position) + ': ' + titleOf(s);
  audio.src = base + '/wav?t=' + Date.now();
  audio.play().catch(() => {});  // a browser may want a gesture first
}

function done(message) { $('job-result').textContent = message; }

async function change(tr, what, method, path, body) {
  busy++;
  try {
    await api(method, path, body);
    done(what + ': done.');
    await changed();
  } catch (e) {
    if (tr) rowError(tr, what + ' failed: ' + e.message);
    else throw e;
  } finally {
    busy--;
  }
}

function startRename(tr, s) {
  const cell = tr.querySelector('.title');
  const input = document.createElement('input');
  input.value = titleOf(s);
  input.maxLength = 64;
  input.setAttribute('aria-label', 'New title for story ' + s.slot);
  cell.textContent = '';
  cell.append(input);
  input.focus();
  input.select();
  let finished = false;
  const finish = async (keep) => {
    if (finished) return;
    finished = true;
    input.blur();
    if (!keep || input.value === titleOf(s) || !input.value) { await refreshList(); return; }
    await change(tr, 'Renaming story ' + s.slot, 'POST', '/api/stories/' + s.slot + '/rename', { title: input.value });
  };
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') finish(true);
    if (ev.key === 'Escape') finish(false);
  });
  input.addEventListener('blur', () => finish(true));
}

function move(tr, from, to) {
  return change(tr, 'Moving story ' + from + ' to slot ' + to, 'POST', '/api/stories/' + from + '/move', { to });
}

function remove(tr, s) {
  const back = features.undo ? ' Undo brings it back.' : ' It cannot be brought back.';
  if (!window.confirm('Remove story ' + s.slot + ', "' + titleOf(s) + '", from the player?' + back)) return;
  return change(tr, 'Removing story ' + s.slot, 'DELETE', '/api/stories/' + s.slot);
}

// The bar keeps its value as an attribute too, where assistive tools and
// tests see each step.
function setProgress(percent, text) {
  const bar = $('job-progress');
  bar.value = percent;
  bar.setAttribute('value', String(percent));
  $('job-percent').textContent = text ?? percent + '%';
}

// The bar shows only while something runs: an upload on its way or a job.
function showBar() { $('job').hidden = !(sending > 0 || runningJob !== null); }

function showJob(job) {
  if (job.state === 'running') {
    runningJob = job.id;
    // Every step the server reports moves the bar, "waiting for another
    // change" (the command line's) among them.
    $('job-label').textContent = job.label + (job.step ? ' (' + job.step + ')' : '');
    setProgress(job.percent);
  } else if (job.state === 'done' || job.state === 'failed') {
    setProgress(job.state === 'done' ? 100 : job.percent, job.state === 'done' ? '100%' : 'failed');
    $('job-label').textContent = job.label + (job.state === 'done' ? ': done' : ': failed');
    // This page's own changes tell their end themselves; others' here.
    const why = job.state === 'failed' && job.result && job.result.error ? ': ' + job.result.error : '';
    if (!busy && !ownJobs.has(job.id)) done(job.label + (job.state === 'done' ? ': done.' : ' failed' + why + '.'));
    if (runningJob === job.id) runningJob = null;
  }
  showBar();
}

function showQueue(q) {
  const list = $('queue');
  list.textContent = '';
  for (const j of q.waiting) {
    const li = document.createElement('li');
    li.textContent = 'Waiting: ' + j.label;
    li.dataset.job = j.id;
    list.append(li);
  }
}

async function refreshQueue() {
  try { showQueue(await api('GET', '/api/queue')); } catch (e) { /* the stream shows it next */ }
}

function listen() {
  const events = new EventSource('/api/events');
  events.addEventListener('queue', (ev) => {
    const q = JSON.parse(ev.data);
    showQueue(q);
    runningJob = null;
    if (q.running) showJob(q.running);
    showBar();
  });
  events.addEventListener('job', (ev) => {
    const job = JSON.parse(ev.data);
    showJob(job);
    refreshQueue();
    // Changes made from elsewhere (another tab, a script) show here too.
    if ((job.state === 'done' || job.state === 'failed') && !busy && !ownJobs.has(job.id) && job.kind !== 'check') {
      refresh();
    }
  });
}

// Asks before a story is put over another one; false when the user says no.
function mayReplace(slot, file) {
  const old = stories.find((s) => s.slot === slot);
  if (!old) return true;
  const back = features.undo
    ? 'Undo brings "' + titleOf(old) + '" back if you change your mind.'
    : '"' + titleOf(old) + '" cannot be brought back afterwards.';
  if (window.confirm('Slot ' + slot + ' holds "' + titleOf(old) + '". Put "' + file.name +
                     '" there in its place?\n\n' + back)) return true;
  done('Nothing was changed: "' + titleOf(old) + '" stays in slot ' + slot + '.');
  return false;
}

// `form`: sent from the form, whose title and slot then start afresh.
function put(slot, file, tr, title, form) {
  $('put-error').textContent = '';
  if (!mayReplace(slot, file)) return Promise.resolve(false);
  const codec = $('put-codec').value;
  const rate = $('put-rate').value;
  const params = new URLSearchParams({ codec, name: file.name });
  if (rate) params.set('rate', rate);
  if (title) params.set('title', title);
  $('job-label').textContent = 'Sending "' + file.name + '" to the server';
  setProgress(0);
  sending++;
  showBar();
  busy++;
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/api/stories/' + slot + '/audio?' + params.toString());
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    let sent = false;
    const sentAll = () => {
      if (sent) return;
      sent = true;
      sending--;
      showBar();
    };
    let loaded = 0;
    xhr.upload.addEventListener('progress', (ev) => {
      loaded = ev.loaded;
      if (!ev.lengthComputable || runningJob !== null) return;
      setProgress(Math.round(100 * ev.loaded / ev.total));
    });
    xhr.upload.addEventListener('loadend', sentAll);
    xhr.addEventListener('loadend', async () => {
      noteJob(xhr.getResponseHeader('X-Taledeck-Job'));
      sentAll();
      busy--;
      let data = {};
      try { data = JSON.parse(xhr.responseText); } catch (e) { data = {}; }
      const ok = xhr.status >= 200 && xhr.status < 300;
      if (ok) {
        const replaced = data.replaced ? ' (it replaced "' + data.replaced + '")' : '';
        done('Story ' + slot + ' is now "' + (data.title ?? file.name) + '"' + replaced + '.');
        if (form) {
          // The next story goes to the next free slot, under its own title.
          $('put-story-title').value = '';
          slotChosen = false;
        }
        await changed();
      } else {
        const message = 'Putting "' + file.name + '" into slot ' + slot + ' failed: ' +
          (data.error || (xhr.status ? 'the server answered ' + xhr.status :
            // The connection went before the whole file was on its way.
            loaded < file.size ? 'the upload was cut off after ' + loaded + ' of ' + file.size + ' bytes; send it again'
              : 'the server cannot be reached'));
        if (tr) rowError(tr, message);
        $('put-error').textContent = message;
      }
      resolve(ok);
    });
    xhr.send(file);
  });
}

// A report of the host in plain words.
function checkText(r) {
  if (r.healthy) return 'The flash is healthy: ' + r.files + ' files in a consistent table.';
  const lines = ['The flash has faults:'].concat((r.problems || []).map((p) => '• ' + p));
  if (r.recoverable) lines.push('"Recover after a failed change" may bring the stories back.');
  return lines.join('\n');
}

function recoverText(r) {
  if (!r.found) return 'Recovery: no saved state matches this player; nothing was changed.';
  if (!r.needed) return 'Recovery: the player already holds what the last change left; nothing was changed.';
  const put = r.written ? 'put back' : 'would put back';
  return 'Recovery after a failed ' + r.command + ' (' + r.reason + '): ' + put + ' ' + r.sectors +
    ' sectors' + (r.table ? ' and the table' : '') + '. Stories: ' + (r.stories || []).join(', ') + '.';
}

async function care(what, method, path, body, describe) {
  $('care-error').textContent = '';
  $('care-result').textContent = '';
  try {
    const r = await api(method, path, body);
    $('care-result').textContent = describe ? describe(r) : what + ': done.';
    return r;
  } catch (e) {
    $('care-error').textContent = what + ' failed: ' + e.message;
    return null;
  } finally {
    refresh();
  }
}

function restore(file) {
  if (!window.confirm('Put the whole player back as the backup "' + file.name + '" holds it?')) return;
  const xhr = new XMLHttpRequest();
  xhr.open('POST', '/api/restore?' + new URLSearchParams({ name: file.name }).toString());
  xhr.addEventListener('loadend', () => {
    noteJob(xhr.getResponseHeader('X-Taledeck-Job'));
    let data = {};
    try { data = JSON.parse(xhr.responseText); } catch (e) { data = {}; }
    if (xhr.status >= 200 && xhr.status < 300) {
      $('care-result').textContent = 'Restored from "' + file.name + '".';
      changed();
    } else {
      $('care-error').textContent = 'Restoring failed: ' + (data.error || 'the server answered ' + xhr.status);
      refresh();
    }
  });
  xhr.send(file);
}

async function start() {
  setRates();
  $('put-codec').addEventListener('change', setRates);
  $('show-system').addEventListener('change', (ev) => $('stories').classList.toggle('show-system', ev.target.checked));
  $('put-slot').addEventListener('input', () => { slotChosen = true; });
  $('put-file').addEventListener('change', () => {
    const file = $('put-file').files[0];
    $('put-story-title').placeholder = file ? file.name.replace(/\.[^.]*$/, '') : "the file's name";
  });
  $('put-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const file = $('put-file').files[0];
    const slot = Number($('put-slot').value);
    if (!file) { $('put-error').textContent = 'Choose an audio file first.'; return; }
    if (!(slot >= 1 && slot <= 64)) { $('put-error').textContent = 'The slot must be a number from 1 to 64.'; return; }
    put(slot, file, null, $('put-story-title').value.trim(), true);
  });
  $('undo-button').addEventListener('click', undo);
  $('check-button').addEventListener('click', () => care('Flash check', 'POST', '/api/check', null, checkText));
  $('recover-button').addEventListener('click', async () => {
    const r = await care('Recovery', 'POST', '/api/recover', null, recoverText);
    if (r && r.written) changed();
  });
  $('backup-button').addEventListener('click', () => download('/api/backup'));
  $('restore-file').addEventListener('change', (ev) => { if (ev.target.files[0]) restore(ev.target.files[0]); });
  try { features = await api('GET', '/api/features'); } catch (e) { features = {}; }
  for (const [id, key] of [['recover-button', 'flash_recover'], ['backup-button', 'backup']]) {
    if (!features[key]) { $(id).disabled = true; $(id).title = 'not available yet in this version of taledeck'; }
  }
  if (!features.restore) {
    $('restore-file').disabled = true;
    const label = document.querySelector('label[for="restore-file"]');
    label.classList.add('disabled');
    label.title = 'not available yet in this version of taledeck';
  }
  listen();
  await refresh();
  document.body.dataset.ready = '1';
}

start();
