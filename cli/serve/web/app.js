// The page of `taledeck serve`: plain script, no framework, nothing fetched
// from elsewhere. The session token travels in a cookie set by the server.
// Its texts are in texts.js; the host's own messages stay as it sends them.
'use strict';

const RATES = {
  orla: { values: [16, 20, 24, 28, 32], preset: 24 },
  quarn: { values: [32, 48, 56, 64, 80, 96, 112, 128, 160, 192], preset: 64 },
  brisk: { values: [], preset: null },
};
const AUDIO_FILE = /\.(wav|mp3|ogg|oga|opus|flac|m4a|aac|aif|aiff|webm|mrc|orla)$/i;

const $ = (id) => document.getElementById(id);
let features = {};
let stories = [];  // the player's stories, empty entries left out
let busy = 0;  // changes this page has sent and not seen end
let sending = 0;  // uploads still on their way to the server
let runningJob = null;  // the job the server runs now, as its events tell
let slotChosen = false;  // the user typed a slot: it is not moved to the first free one
let undoOffered = false;  // a change of this page ended and the host has no history to ask
const ownJobs = new Set();  // jobs this page asked for: their ends are told by their answers

// ---- Languages -------------------------------------------------------------

let lang = 'en';
let lastStatus = null;  // the player's status as last read
const missingTexts = new Set();  // keys the chosen language lacks (the suite reads it)
window.missingTexts = missingTexts;

function t(key, params) {
  let text = TEXTS[lang][key];
  if (text == null) {
    missingTexts.add(key);
    text = TEXTS.en[key] ?? key;
  }
  return params ? text.replace(/\{(\w+)\}/g, (m, k) => (params[k] != null ? String(params[k]) : m)) : text;
}

// The browser's own preference (its Accept-Language) unless the switch chose.
function chooseLanguage() {
  let saved = null;
  try { saved = localStorage.getItem('taledeck-lang'); } catch (e) { saved = null; }
  if (saved && TEXTS[saved]) return saved;
  for (const l of navigator.languages || [navigator.language]) {
    const base = String(l).toLowerCase().split('-')[0];
    if (TEXTS[base]) return base;
  }
  return 'en';
}

function applyTexts() {
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll('[data-t]')) el.textContent = t(el.dataset.t);
  for (const el of document.querySelectorAll('[data-t-aria]')) el.setAttribute('aria-label', t(el.dataset.tAria));
  for (const el of document.querySelectorAll('[data-t-placeholder]')) el.placeholder = t(el.dataset.tPlaceholder);
  $('lang').value = lang;
  if (!lastStatus) $('device-state').textContent = t('looking');
  setRates();
  showTake();
  showPlan();
}

const number = (n, digits = 0) =>
  new Intl.NumberFormat(lang, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(n);

function bytes(n) {
  if (n >= 1048576) return t('size_mib', { n: number(n / 1048576, 1) });
  if (n >= 1024) return t('size_kib', { n: number(n / 1024, 1) });
  return t('size_bytes', { n: number(n) });
}

function seconds(total) {
  total = Math.max(0, Math.round(total));
  const parts = { minutes: Math.floor(total / 60), seconds: total % 60 };
  if (typeof Intl.DurationFormat === 'function') {
    if (!parts.minutes) delete parts.minutes;
    return new Intl.DurationFormat(lang, { style: 'narrow' }).format(parts);
  }
  return parts.minutes + ':' + String(parts.seconds).padStart(2, '0');
}

const collator = () => new Intl.Collator(lang, { numeric: true, sensitivity: 'base' });

// ---- The server ------------------------------------------------------------

// Hosts name a story's title "title" (older ones "name") and mark an empty
// entry with "empty" (older ones only by its codec and size).
const titleOf = (s) => s.title ?? s.name ?? '';
const isEmpty = (s) => (s.empty != null ? s.empty === true : s.codec === 'empty' || s.size === 0);

function duration(s) { return s.seconds == null ? '—' : seconds(s.seconds); }

function codec(s) {
  if (!s.codec) return '—';
  return s.codec + (s.bit_rate_kbps ? ', ' + t('kbits', { n: number(s.bit_rate_kbps) }) : '');
}

function noteJob(id) { if (id) ownJobs.add(Number(id)); }

// `body`: a form's fields, or {json: value} for a JSON body.
async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body && body.json !== undefined) {
    init.body = JSON.stringify(body.json);
    init.headers['Content-Type'] = 'application/json';
  } else if (body) {
    init.body = new URLSearchParams(body);
  }
  const res = await fetch(path, init);
  noteJob(res.headers.get('X-Taledeck-Job'));
  let data = {};
  try { data = await res.json(); } catch (e) { data = res.ok && res.status === 204 ? {} : { error: t('no_answer') }; }
  if (!res.ok) throw new Error(data.error || t('request_failed', { status: res.status }));
  return data;
}

// An upload by XMLHttpRequest, whose progress fetch does not tell.
// Resolves to {status, data, loaded}; status 0 when the server went away.
function send(url, file, onProgress) {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    let loaded = 0;
    xhr.upload.addEventListener('progress', (ev) => {
      loaded = ev.loaded;
      if (ev.lengthComputable && onProgress) onProgress(ev.loaded, ev.total);
    });
    xhr.upload.addEventListener('loadend', () => { if (onProgress) onProgress(null); });
    xhr.addEventListener('loadend', () => {
      noteJob(xhr.getResponseHeader('X-Taledeck-Job'));
      let data = {};
      try { data = JSON.parse(xhr.responseText); } catch (e) { data = {}; }
      resolve({ status: xhr.status, data, loaded });
    });
    xhr.send(file);
  });
}

// Why an upload did not arrive, in words.
function sendFailure(r, file) {
  if (r.data.error) return r.data.error;
  if (r.status) return t('server_answered', { status: r.status });
  // The connection went before the whole file was on its way.
  if (r.loaded < file.size) return t('upload_cut', { loaded: number(r.loaded), size: number(file.size) });
  return t('unreachable');
}

function setRates() {
  const c = $('put-codec').value;
  const sel = $('put-rate');
  const before = sel.value;
  sel.textContent = '';
  const r = RATES[c];
  if (!r.values.length) {
    sel.add(new Option(t('rate_fixed'), ''));
    sel.disabled = true;
    return;
  }
  sel.disabled = false;
  const keep = r.values.includes(Number(before)) ? Number(before) : r.preset;
  for (const v of r.values) sel.add(new Option(t('kbits', { n: number(v) }), String(v), v === r.preset, v === keep));
}

function conversion() {
  const out = { codec: $('put-codec').value };
  if ($('put-rate').value) out.rate = Number($('put-rate').value);
  return out;
}

// ---- The player and its stories --------------------------------------------

async function refreshStatus() {
  try {
    lastStatus = await api('GET', '/api/status');
  } catch (e) {
    lastStatus = { error: e.message };
  }
  showStatus();
}

function showStatus() {
  const s = lastStatus;
  if (!s) return;
  if (s.error) {
    $('device-state').textContent = t('unreadable', { error: s.error });
    return;
  }
  if (!s.attached) {
    $('device-state').textContent = t('no_player');
    $('space').hidden = true;
    return;
  }
  $('device-state').textContent = t(s.battery ? 'attached_battery' : 'attached_no_battery', { chip: s.chip });
  // A damaged table leaves the space unknown: no meter then.
  const known = [s.total, s.used, s.free].every(Number.isFinite);
  $('space').hidden = !known;
  if (!known) return;
  $('space-meter').max = s.total;
  $('space-meter').value = s.used;
  $('space-text').textContent = t('space', { used: bytes(s.used), free: bytes(s.free), total: bytes(s.total) });
}

function button(text, label, onClick, disabled) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.setAttribute('aria-label', label);
  b.addEventListener('click', onClick);
  if (disabled) {
    b.disabled = true;
    b.title = t('not_yet');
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

// Cells carry their column's name, which the narrow layout shows on its cards.
const COLUMNS = ['slot', 'title', 'codec', 'size', 'duration', 'actions'];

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
    td.dataset.label = t(COLUMNS[i]);
    td.textContent = text;
    tr.append(td);
  });
  const actions = document.createElement('td');
  actions.className = 'actions';
  const base = slot ? '/api/stories/' + slot : '/api/positions/' + s.position;
  const who = t(slot ? 'who_story' : 'who_entry', { n: slot ?? s.position, title: titleOf(s) });
  actions.append(
    button(t('play'), t('play_who', { who }), () => play(s, base)),
    button(t('download'), t('download_who', { who }), () => download(base + '/file')),
    button('WAV', t('wav_who', { who }), () => download(base + '/wav')));
  if (slot) {
    actions.append(
      button(t('rename'), t('rename_who', { who }), () => startRename(tr, s), !features.rename),
      button(t('move_up'), t('move_up_who', { who }), () => move(tr, slot, slot - 1), !features.move || slot === 1),
      button(t('move_down'), t('move_down_who', { who }), () => move(tr, slot, slot + 1), !features.move || slot === 64),
      button(t('remove'), t('remove_who', { who }), () => remove(tr, s), !features.remove));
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
  tr.children[0].dataset.label = t('slot');
  tr.children[1].textContent = t('free');
  tr.children[2].textContent = t('drop_here');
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

let listFailure = null;

async function refreshList() {
  if (editing()) return;
  try {
    const data = await api('GET', '/api/stories');
    if (editing()) return;
    stories = (data.stories || []).filter((s) => !isEmpty(s));
    listFailure = null;
  } catch (e) {
    // No rows of a table that cannot be read: they would be stale.
    stories = [];
    listFailure = e.message;
  }
  drawList();
}

function drawList() {
  const body = $('story-rows');
  body.textContent = '';
  $('list-error').textContent = listFailure ? t('list_failed', { error: listFailure }) : '';
  if (listFailure) {
    $('no-stories').hidden = true;
    return;
  }
  const bySlot = new Map();
  for (const s of stories) {
    if (s.slot) bySlot.set(s.slot, s);
    else body.append(makeRow(s));
  }
  const last = Math.max(0, ...bySlot.keys());
  if ($('sort').value === 'title') {
    // Titles in the chosen language's order, whatever their script.
    const c = collator();
    [...bySlot.values()].sort((a, b) => c.compare(titleOf(a), titleOf(b)) || a.slot - b.slot)
      .forEach((s) => body.append(makeRow(s)));
  } else {
    // Every slot up to the one after the last story: a story or a free row
    // that takes a dropped file.
    for (let n = 1; n <= Math.min(last + 1, 64); n++) body.append(bySlot.has(n) ? makeRow(bySlot.get(n)) : freeRow(n));
  }
  $('no-stories').hidden = stories.length > 0;
  const system = stories.filter((s) => !s.slot).length;
  $('system-count').textContent = number(system);
  $('system-toggle').hidden = system === 0;
  const free = firstFreeSlot();
  if (!slotChosen && free) $('put-slot').value = free;
  if (!recSlotChosen && free) $('rec-slot').value = free;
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
        li.textContent = c.summary + (c.next ? ' — ' + t('undo_takes') : '');
        if (c.next) li.className = 'next';
        list.append(li);
      }
      $('history-count').textContent = number(changes.length);
      $('history').hidden = changes.length === 0;
      next = changes.find((c) => c.next) || null;
    } catch (e) {
      next = null;
    }
  }
  const offer = features.history ? next !== null : undoOffered;
  $('undo-box').hidden = !offer;
  $('undo-what').textContent = next ? next.summary : (offer ? t('last_change') : '');
  $('undo-button').setAttribute('aria-label', t('undo_what', { what: next ? next.summary : t('last_change') }));
}

async function undo() {
  $('undo-error').textContent = '';
  $('undo-button').disabled = true;
  busy++;
  try {
    const r = await api('POST', '/api/undo');
    undoOffered = false;
    done(t('undone', { what: (r.undone && r.undone.summary) || t('last_change') }));
  } catch (e) {
    undoOffered = false;
    $('undo-error').textContent = t('undo_failed', { error: e.message });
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
  $('playing-title').textContent = t('playing', {
    who: t(s.slot ? 'who_story' : 'who_entry', { n: s.slot ?? s.position, title: titleOf(s) }) });
  audio.src = base + '/wav?t=' + Date.now();
  audio.play().catch(() => {});  // a browser may want a gesture first
}

function done(message) { $('job-result').textContent = message; }

async function change(tr, what, method, path, body) {
  busy++;
  try {
    await api(method, path, body);
    done(t('done', { what }));
    await changed();
  } catch (e) {
    if (tr) rowError(tr, t('failed', { what, error: e.message }));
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
  input.setAttribute('aria-label', t('new_title', { n: s.slot }));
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
    await change(tr, t('renaming', { n: s.slot }), 'POST', '/api/stories/' + s.slot + '/rename', { title: input.value });
  };
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') finish(true);
    if (ev.key === 'Escape') finish(false);
  });
  input.addEventListener('blur', () => finish(true));
}

function move(tr, from, to) {
  return change(tr, t('moving', { from, to }), 'POST', '/api/stories/' + from + '/move', { to });
}

function remove(tr, s) {
  const back = t(features.undo ? 'remove_undo' : 'remove_final');
  if (!window.confirm(t('remove_ask', { n: s.slot, title: titleOf(s) }) + ' ' + back)) return;
  return change(tr, t('removing', { n: s.slot }), 'DELETE', '/api/stories/' + s.slot);
}

// ---- The job's bar -----------------------------------------------------------

// The bar keeps its value as an attribute too, where assistive tools and
// tests see each step.
function setProgress(percent, text) {
  const bar = $('job-progress');
  bar.value = percent;
  bar.setAttribute('value', String(percent));
  $('job-percent').textContent = text ?? new Intl.NumberFormat(lang, { style: 'percent' }).format(percent / 100);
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
    const ok = job.state === 'done';
    setProgress(ok ? 100 : job.percent, ok ? undefined : t('job_failed_short'));
    $('job-label').textContent = job.label + (ok ? ': done' : ': failed');
    // This page's own changes tell their end themselves; others' here.
    const why = !ok && job.result && job.result.error ? job.result.error : '';
    if (!busy && !ownJobs.has(job.id)) done(ok ? t('done', { what: job.label }) : why ? t('failed', { what: job.label, error: why }) : t('failed_plain', { what: job.label }));
    if (runningJob === job.id) runningJob = null;
  }
  showBar();
}

function showQueue(q) {
  const list = $('queue');
  list.textContent = '';
  for (const j of q.waiting) {
    const li = document.createElement('li');
    li.textContent = t('waiting', { what: j.label });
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
    if (jobWaiters.has(job.id) && (job.state === 'done' || job.state === 'failed')) jobWaiters.get(job.id)();
    refreshQueue();
    // Changes made from elsewhere (another tab, a script) show here too.
    if ((job.state === 'done' || job.state === 'failed') && !busy && !ownJobs.has(job.id) && job.kind !== 'check') {
      refresh();
    }
  });
}

// ---- One file into one slot ------------------------------------------------

// Asks before a story is put over another one; false when the user says no.
function mayReplace(slot, name) {
  const old = stories.find((s) => s.slot === slot);
  if (!old) return true;
  const back = t(features.undo ? 'replace_undo' : 'replace_final', { old: titleOf(old) });
  if (window.confirm(t('replace_ask', { slot, old: titleOf(old), name }) + '\n\n' + back)) return true;
  done(t('nothing_changed', { old: titleOf(old), slot }));
  return false;
}

// `form`: sent from the form, whose title and slot then start afresh.
async function put(slot, file, tr, title, form) {
  $('put-error').textContent = '';
  if (!mayReplace(slot, file.name)) return false;
  const params = new URLSearchParams({ codec: $('put-codec').value, name: file.name });
  if ($('put-rate').value) params.set('rate', $('put-rate').value);
  if (title) params.set('title', title);
  $('job-label').textContent = t('sending', { name: file.name });
  setProgress(0);
  sending++;
  showBar();
  busy++;
  let sent = false;
  const r = await send('/api/stories/' + slot + '/audio?' + params.toString(), file, (loaded, total) => {
    if (loaded === null) {
      if (!sent) { sent = true; sending--; showBar(); }
    } else if (runningJob === null) {
      setProgress(Math.round(100 * loaded / total));
    }
  });
  if (!sent) { sent = true; sending--; showBar(); }
  busy--;
  const ok = r.status >= 200 && r.status < 300;
  if (ok) {
    const shown = r.data.title ?? file.name;
    done(r.data.replaced ? t('put_done_replaced', { slot, title: shown, old: r.data.replaced })
      : t('put_done', { slot, title: shown }));
    if (form) {
      // The next story goes to the next free slot, under its own title.
      $('put-story-title').value = '';
      slotChosen = false;
    }
    await changed();
  } else {
    const message = t('put_failed', { name: file.name, slot, error: sendFailure(r, file) });
    if (tr) rowError(tr, message);
    $('put-error').textContent = message;
  }
  return ok;
}

// ---- Several files in one change -------------------------------------------

// Each dropped file: {file, name, state: 'waiting'|'sending'|'sent'|'failed', id, error, bar}.
let batchItems = [];
let batchPlan = null;
let batchBusy = false;  // a batch change runs
let batchSending = false;  // the drop's files are on their way

// A dropped folder's files, where the browser lets the page walk it.
async function droppedFiles(dt) {
  const entries = [...(dt.items || [])].map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
  if (!entries.length || entries.some((e) => !e)) return [...dt.files];
  const out = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      out.push(await new Promise((res, rej) => entry.file(res, rej)));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((res, rej) => reader.readEntries(res, rej));
        if (!batch.length) break;
        for (const e of batch) await walk(e);
      }
    }
  };
  for (const e of entries) await walk(e);
  return out;
}

async function addBatchFiles(list) {
  if (batchBusy) return;  // the next drop waits for the change to end
  $('batch-error').textContent = '';
  $('batch-result').textContent = '';
  const files = [...list].filter((f) => AUDIO_FILE.test(f.name) || (f.type || '').startsWith('audio/'));
  files.sort((a, b) => collator().compare(a.webkitRelativePath || a.name, b.webkitRelativePath || b.name));
  const skipped = list.length - files.length;
  if (!files.length) {
    $('batch-error').textContent = t('batch_no_audio');
    return;
  }
  for (const file of files) batchItems.push({ file, name: file.name, state: 'waiting' });
  $('batch').hidden = false;
  drawUploads();
  if (skipped) $('batch-error').textContent = t('batch_skipped', { n: number(skipped) });
  // A drop while files are on their way joins them: the loop below sees it.
  if (batchSending) return;
  batchSending = true;
  for (let next; (next = batchItems.find((i) => i.state === 'waiting' && !i.cancelled));) await upload(next);
  batchSending = false;
  await planBatch();
}

function drawUploads() {
  const ul = $('batch-uploads');
  ul.textContent = '';
  for (const item of batchItems) {
    const li = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = item.name;
    const bar = document.createElement('progress');
    bar.max = 100;
    bar.value = item.state === 'sent' ? 100 : (item.percent || 0);
    bar.setAttribute('aria-label', t('batch_sending_of', { name: item.name }));
    const state = document.createElement('span');
    state.className = item.state === 'failed' ? 'error' : 'state';
    state.textContent = item.state === 'failed' ? item.error : t('batch_state_' + item.state);
    li.append(name, bar, state);
    item.bar = bar;
    ul.append(li);
  }
}

async function upload(item) {
  item.state = 'sending';
  drawUploads();
  sending++;
  showBar();
  $('job-label').textContent = t('sending', { name: item.name });
  const r = await send('/api/uploads?' + new URLSearchParams({ name: item.name }).toString(), item.file, (loaded, total) => {
    if (loaded === null) return;
    item.percent = Math.round(100 * loaded / total);
    item.bar.value = item.percent;
    if (runningJob === null) setProgress(item.percent);
  });
  sending--;
  showBar();
  if (r.status === 201 && r.data.upload != null && item.cancelled) {
    fetch('/api/uploads/' + r.data.upload, { method: 'DELETE' }).catch(() => {});
    return;
  }
  if (r.status === 201 && r.data.upload != null) {
    item.state = 'sent';
    item.id = r.data.upload;
  } else {
    item.state = 'failed';
    item.error = sendFailure(r, item.file);
  }
  drawUploads();
}

function batchBody() {
  const body = { uploads: batchItems.filter((i) => i.state === 'sent').map((i) => i.id), ...conversion() };
  if ($('batch-from').checked) body.first_slot = Number($('batch-first-slot').value);
  else body.first_free = true;
  return { json: body };
}

let planAsked = 0;  // only the answer to the latest question is shown

async function planBatch() {
  const asked = ++planAsked;
  batchPlan = null;
  $('batch-go').disabled = true;
  if (!batchItems.some((i) => i.state === 'sent')) { showPlan(); return; }
  let plan = null;
  let error = '';
  try {
    plan = await api('POST', '/api/batch/plan', batchBody());
  } catch (e) {
    error = t('batch_plan_failed', { error: e.message });
  }
  if (asked !== planAsked) return;
  batchPlan = plan;
  $('batch-error').textContent = error;
  showPlan();
}

function showPlan() {
  const rows = $('batch-plan-rows');
  rows.textContent = '';
  const p = batchPlan;
  $('batch-plan').hidden = !p;
  $('batch-space').textContent = '';
  if (!p) return;
  for (const s of p.stories || []) {
    const tr = document.createElement('tr');
    const cells = [s.slot, s.title, s.replaces ?? '—', bytes(s.estimated_bytes)];
    cells.forEach((text, i) => {
      const td = document.createElement(i === 1 ? 'th' : 'td');
      if (i === 1) td.scope = 'row';
      td.dataset.label = t(['slot', 'title', 'batch_replaces', 'batch_estimated'][i]);
      td.textContent = text;
      tr.append(td);
    });
    if (s.replaces) tr.className = 'replaces';
    rows.append(tr);
  }
  for (const f of p.failed || []) {
    const tr = document.createElement('tr');
    tr.className = 'error';
    const td = document.createElement('td');
    td.colSpan = 4;
    td.textContent = t('batch_not_in', { name: f.name ?? f.file ?? '', reason: f.reason ?? '' });
    tr.append(td);
    rows.append(tr);
  }
  const space = { before: bytes(p.free_bytes_before), after: bytes(Math.max(0, p.free_bytes_after)) };
  $('batch-space').textContent = t(p.fits ? 'batch_fits' : 'batch_too_big', space);
  $('batch-space').className = p.fits ? '' : 'error';
  $('batch-go').disabled = !p.fits || batchBusy || batchSending;
}

async function clearBatch() {
  const ids = batchItems.filter((i) => i.state === 'sent').map((i) => i.id);
  // Files not sent yet stay here; one on its way is dropped once it arrives.
  for (const item of batchItems) item.cancelled = true;
  batchItems = [];
  batchPlan = null;
  $('batch').hidden = true;
  $('batch-error').textContent = '';
  drawUploads();
  showPlan();
  // What the server holds for an unfinished plan goes too.
  await Promise.all(ids.map((id) => fetch('/api/uploads/' + id, { method: 'DELETE' }).catch(() => {})));
}

async function runBatch() {
  const p = batchPlan;
  if (!p || batchBusy) return;
  const replaced = (p.stories || []).filter((s) => s.replaces);
  if (replaced.length) {
    const names = replaced.map((s) => t('batch_replace_line', { slot: s.slot, old: s.replaces, title: s.title })).join('\n');
    const back = t(features.undo ? 'batch_undo' : 'batch_final');
    if (!window.confirm(t('batch_replace_ask') + '\n' + names + '\n\n' + back)) return;
  }
  batchBusy = true;
  $('batch-go').disabled = true;
  $('batch-error').textContent = '';
  busy++;
  const names = new Map(batchItems.map((i) => [String(i.id), i.name]));
  try {
    const job = await api('POST', '/api/batch', batchBody());
    noteJob(job.id);
    const r = await jobEnd(job.id);
    batchItems = [];
    batchPlan = null;
    $('batch').hidden = true;
    showBatchResult(r, names);
    await changed();
  } catch (e) {
    // The server lets a batch's uploads go however it ended: a new drop starts afresh.
    batchItems = [];
    batchPlan = null;
    $('batch').hidden = true;
    $('batch-result').textContent = '';
    const p = document.createElement('p');
    p.className = 'error';
    p.textContent = t('batch_failed', { error: e.message });
    $('batch-result').append(p);
    await refresh();
  } finally {
    busy--;
    batchBusy = false;
    showPlan();
  }
}

// A queued change's result once it ended; its error as the throw's message.
const jobWaiters = new Map();

async function jobEnd(id) {
  for (;;) {
    const job = await api('GET', '/api/jobs/' + id);
    if (job.state === 'done' || job.state === 'failed') {
      const result = job.result ?? {};
      if (job.status >= 400 || job.state === 'failed') throw new Error(result.error || t('failed_plain', { what: job.label }));
      return result;
    }
    // The event stream tells the end; the poll is for a stream that broke.
    await new Promise((resolve) => {
      const timer = setTimeout(resolve, 2000);
      jobWaiters.set(id, () => { clearTimeout(timer); resolve(); });
    });
    jobWaiters.delete(id);
  }
}

// The name a result line gives a file: the upload's own where it names one.
function resultName(f, names) {
  if (f.upload != null && names.has(String(f.upload))) return names.get(String(f.upload));
  const raw = f.file ?? f.name ?? '';
  return String(raw).split(/[\\/]/).pop();
}

function showBatchResult(r, names) {
  const box = $('batch-result');
  box.textContent = '';
  const putIn = r.stories || [];
  const failed = r.failed || [];
  const head = document.createElement('p');
  head.textContent = t('batch_done', { n: number(putIn.length), failed: number(failed.length) });
  box.append(head);
  done(head.textContent);
  const list = document.createElement('ul');
  for (const s of putIn) {
    const li = document.createElement('li');
    li.textContent = t(s.replaced ? 'batch_in_replaced' : 'batch_in', { slot: s.slot, title: s.title, old: s.replaced });
    list.append(li);
  }
  for (const f of failed) {
    const li = document.createElement('li');
    li.className = 'error';
    li.textContent = t('batch_not_in', { name: resultName(f, names), reason: f.reason ?? f.error ?? '' });
    list.append(li);
  }
  box.append(list);
}

// ---- Recording ---------------------------------------------------------------

let recorder = null;
let recStream = null;
let recChunks = [];
let recStarted = 0;
let recTimer = 0;
let recAudio = null;  // the take as samples: {rate, data: Float32Array}
let recSpan = null;  // [first, end) samples kept by the trim
let recUrl = '';
let recSlotChosen = false;
let levelStop = null;

function recError(message) { $('rec-error').textContent = message; }

// Why the browser gave no microphone, and what to do about it.
function microphoneRefusal(e) {
  if (!window.isSecureContext) return t('mic_insecure');
  if (e && (e.name === 'NotAllowedError' || e.name === 'SecurityError')) return t('mic_denied');
  if (e && e.name === 'NotFoundError') return t('mic_missing');
  return t('mic_failed', { error: (e && e.message) || String(e) });
}

async function startRecording() {
  recError('');
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia || typeof MediaRecorder !== 'function') {
    recError(window.isSecureContext ? t('mic_unsupported') : t('mic_insecure'));
    return;
  }
  try {
    recStream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
  } catch (e) {
    recError(microphoneRefusal(e));
    return;
  }
  recChunks = [];
  recorder = new MediaRecorder(recStream);
  recorder.addEventListener('dataavailable', (ev) => { if (ev.data.size) recChunks.push(ev.data); });
  recorder.addEventListener('stop', finishRecording);
  recorder.start(250);
  recStarted = performance.now();
  $('rec-start').disabled = true;
  $('rec-stop').disabled = false;
  $('rec-stop').focus();
  $('rec-take').hidden = true;
  recTimer = setInterval(() => { $('rec-time').textContent = seconds((performance.now() - recStarted) / 1000); }, 200);
  levelStop = meter(recStream);
  document.body.dataset.recording = '1';
}

// The live level: the loudest sample of each frame, drawn on the meter.
function meter(stream) {
  const ctx = new AudioContext();
  const source = ctx.createMediaStreamSource(stream);
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 1024;
  source.connect(analyser);
  const buf = new Float32Array(analyser.fftSize);
  let frame = 0;
  const tick = () => {
    analyser.getFloatTimeDomainData(buf);
    let peak = 0;
    for (const v of buf) peak = Math.max(peak, Math.abs(v));
    $('rec-level').value = Math.min(1, peak);
    frame = requestAnimationFrame(tick);
  };
  tick();
  return () => { cancelAnimationFrame(frame); ctx.close(); $('rec-level').value = 0; };
}

function stopRecording() {
  if (recorder && recorder.state !== 'inactive') recorder.stop();
}

async function finishRecording() {
  clearInterval(recTimer);
  if (levelStop) levelStop();
  for (const track of recStream.getTracks()) track.stop();
  $('rec-start').disabled = false;
  $('rec-stop').disabled = true;
  const blob = new Blob(recChunks, { type: recorder.mimeType });
  recorder = null;
  try {
    // The page sends WAV: every build of the host reads it.
    const ctx = new AudioContext();
    const decoded = await ctx.decodeAudioData(await blob.arrayBuffer());
    ctx.close();
    recAudio = { rate: decoded.sampleRate, data: mono(decoded) };
  } catch (e) {
    recError(t('rec_decode_failed', { error: e.message }));
    delete document.body.dataset.recording;
    return;
  }
  recSpan = speechSpan(recAudio.data, recAudio.rate);
  $('rec-take').hidden = false;
  showTake();
  $('rec-audio').focus();
  document.body.dataset.recording = 'done';
}

function mono(buffer) {
  const out = new Float32Array(buffer.length);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const d = buffer.getChannelData(c);
    for (let i = 0; i < d.length; i++) out[i] += d[i] / buffer.numberOfChannels;
  }
  return out;
}

// Where the sound is: the first and last 10 ms window louder than a
// threshold set from the take's own loudest part, with a short margin.
function speechSpan(data, rate) {
  const win = Math.max(1, Math.round(rate / 100));
  const levels = [];
  for (let i = 0; i < data.length; i += win) {
    let sum = 0;
    const end = Math.min(data.length, i + win);
    for (let j = i; j < end; j++) sum += data[j] * data[j];
    levels.push(Math.sqrt(sum / (end - i)));
  }
  const loudest = Math.max(0, ...levels);
  const threshold = Math.max(loudest * 0.05, 0.003);  // -26 dB below the peak, above a quiet room
  const first = levels.findIndex((l) => l > threshold);
  if (loudest === 0 || first < 0) return [0, data.length];
  let last = levels.length - 1;
  while (levels[last] <= threshold) last--;
  const margin = Math.round(rate * 0.05);
  return [Math.max(0, first * win - margin), Math.min(data.length, (last + 1) * win + margin)];
}

function takeSamples() {
  if (!recAudio) return null;
  const [a, b] = $('rec-trim').checked ? recSpan : [0, recAudio.data.length];
  return recAudio.data.subarray(a, b);
}

function showTake() {
  const samples = takeSamples();
  if (!samples) return;
  const length = samples.length / recAudio.rate;
  $('rec-length').textContent = t($('rec-trim').checked ? 'rec_length_trimmed' : 'rec_length',
    { kept: seconds(length), all: seconds(recAudio.data.length / recAudio.rate) });
  if (recUrl) URL.revokeObjectURL(recUrl);
  recUrl = URL.createObjectURL(wav(samples, recAudio.rate));
  $('rec-audio').src = recUrl;
}

// 16-bit mono PCM in a RIFF file.
function wav(samples, rate) {
  const out = new DataView(new ArrayBuffer(44 + samples.length * 2));
  const text = (at, s) => { for (let i = 0; i < s.length; i++) out.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  out.setUint32(4, 36 + samples.length * 2, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  out.setUint32(16, 16, true);
  out.setUint16(20, 1, true);
  out.setUint16(22, 1, true);
  out.setUint32(24, rate, true);
  out.setUint32(28, rate * 2, true);
  out.setUint16(32, 2, true);
  out.setUint16(34, 16, true);
  text(36, 'data');
  out.setUint32(40, samples.length * 2, true);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]));
    out.setInt16(44 + i * 2, Math.round(v * 32767), true);
  }
  return new Blob([out.buffer], { type: 'audio/wav' });
}

async function putRecording() {
  recError('');
  const samples = takeSamples();
  if (!samples || !samples.length) { recError(t('rec_nothing')); return; }
  const slot = Number($('rec-slot').value);
  if (!(slot >= 1 && slot <= 64)) { recError(t('slot_range')); return; }
  const title = $('rec-title').value.trim() || t('rec_default_title');
  const file = new File([wav(samples, recAudio.rate)], 'recording.wav', { type: 'audio/wav' });
  if (await put(slot, file, null, title, false)) {
    $('rec-title').value = '';
    recSlotChosen = false;
    drawList();
  } else if ($('put-error').textContent) {
    recError($('put-error').textContent);
  }
}

// ---- Care --------------------------------------------------------------------

// A report of the host in plain words.
function checkText(r) {
  if (r.healthy) return t('healthy', { n: number(r.files) });
  const lines = [t('faults')].concat((r.problems || []).map((p) => '• ' + p));
  if (r.recoverable) lines.push(t('may_recover'));
  return lines.join('\n');
}

function recoverText(r) {
  if (!r.found) return t('recover_none');
  if (!r.needed) return t('recover_not_needed');
  return t(r.written ? 'recover_done' : 'recover_would', {
    command: r.command, reason: r.reason, n: number(r.sectors),
    table: r.table ? t('recover_table') : '', stories: (r.stories || []).join(', ') });
}

async function care(what, method, path, body, describe) {
  $('care-error').textContent = '';
  $('care-result').textContent = '';
  try {
    const r = await api(method, path, body);
    $('care-result').textContent = describe ? describe(r) : t('done', { what });
    return r;
  } catch (e) {
    $('care-error').textContent = t('failed', { what, error: e.message });
    return null;
  } finally {
    refresh();
  }
}

async function restore(file) {
  if (!window.confirm(t('restore_ask', { name: file.name }))) return;
  const r = await send('/api/restore?' + new URLSearchParams({ name: file.name }).toString(), file);
  if (r.status >= 200 && r.status < 300) {
    $('care-result').textContent = t('restored', { name: file.name });
    changed();
  } else {
    $('care-error').textContent = t('restore_failed', { error: sendFailure(r, file) });
    refresh();
  }
}

// ---- Start -------------------------------------------------------------------

function redraw() {
  applyTexts();
  showStatus();
  drawList();
  refreshUndo();
}

function wire() {
  $('lang').addEventListener('change', () => {
    lang = $('lang').value;
    try { localStorage.setItem('taledeck-lang', lang); } catch (e) { /* kept for this visit only */ }
    redraw();
  });
  $('put-codec').addEventListener('change', () => { setRates(); if (batchPlan) planBatch(); });
  $('put-rate').addEventListener('change', () => { if (batchPlan) planBatch(); });
  $('show-system').addEventListener('change', (ev) => $('stories').classList.toggle('show-system', ev.target.checked));
  $('sort').addEventListener('change', drawList);
  $('put-slot').addEventListener('input', () => { slotChosen = true; });
  $('rec-slot').addEventListener('input', () => { recSlotChosen = true; });
  $('put-file').addEventListener('change', () => {
    const file = $('put-file').files[0];
    $('put-story-title').placeholder = file ? file.name.replace(/\.[^.]*$/, '') : t('title_placeholder');
  });
  $('put-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const file = $('put-file').files[0];
    const slot = Number($('put-slot').value);
    if (!file) { $('put-error').textContent = t('choose_file'); return; }
    if (!(slot >= 1 && slot <= 64)) { $('put-error').textContent = t('slot_range'); return; }
    put(slot, file, null, $('put-story-title').value.trim(), true);
  });

  const zone = $('drop-zone');
  zone.addEventListener('dragover', (ev) => { ev.preventDefault(); zone.classList.add('drop-target'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('drop-target'));
  zone.addEventListener('drop', async (ev) => {
    ev.preventDefault();
    zone.classList.remove('drop-target');
    addBatchFiles(await droppedFiles(ev.dataTransfer));
  });
  for (const id of ['batch-files', 'batch-folder']) {
    $(id).addEventListener('change', (ev) => { addBatchFiles(ev.target.files); ev.target.value = ''; });
  }
  // Folders only where the browser lets a page choose one.
  if (!('webkitdirectory' in $('batch-folder'))) {
    $('batch-folder').hidden = true;
    $('batch-folder-label').hidden = true;
  }
  for (const id of ['batch-first-free', 'batch-from']) $(id).addEventListener('change', planBatch);
  $('batch-first-slot').addEventListener('input', () => { $('batch-from').checked = true; planBatch(); });
  $('batch-go').addEventListener('click', runBatch);
  $('batch-cancel').addEventListener('click', clearBatch);

  $('rec-start').addEventListener('click', startRecording);
  $('rec-stop').addEventListener('click', stopRecording);
  $('rec-trim').addEventListener('change', showTake);
  $('rec-put').addEventListener('click', putRecording);

  $('undo-button').addEventListener('click', undo);
  $('check-button').addEventListener('click', () => care(t('check_what'), 'POST', '/api/check', null, checkText));
  $('recover-button').addEventListener('click', async () => {
    const r = await care(t('recover_what'), 'POST', '/api/recover', null, recoverText);
    if (r && r.written) changed();
  });
  $('backup-button').addEventListener('click', () => download('/api/backup'));
  $('restore-file').addEventListener('change', (ev) => { if (ev.target.files[0]) restore(ev.target.files[0]); });
}

async function start() {
  lang = chooseLanguage();
  applyTexts();
  wire();
  try { features = await api('GET', '/api/features'); } catch (e) { features = {}; }
  for (const [id, key] of [['recover-button', 'flash_recover'], ['backup-button', 'backup']]) {
    if (!features[key]) { $(id).disabled = true; $(id).title = t('not_yet'); }
  }
  if (!features.restore) {
    $('restore-file').disabled = true;
    const label = document.querySelector('label[for="restore-file"]');
    label.classList.add('disabled');
    label.title = t('not_yet');
  }
  if (features.batch === false) {
    $('drop-zone').hidden = true;
    $('batch-title').hidden = true;
  }
  listen();
  await refresh();
  document.body.dataset.ready = '1';
}

start();
