// Vantoro phone page: sends typed text, special keys, shortcuts and touchpad input to the PC.
//
// Everything the page sends goes through one queue and leaves one request at a time, each after the
// previous reply, so the PC types texts, presses keys and clicks in exactly the order they were made
// here. Every item carries an id of its own, and every try of it the same id: the PC answers a repeated
// id without typing it again, so an item whose answer came late or never can be sent again without harm.
'use strict';

(function () {
  // The server refuses url-encoded bodies over 8,192 bytes; a text body stays below this, with room
  // to spare for the id and anything a browser might add.
  const BODY_LIMIT = 8000;
  // How long one item may wait for its answer, tries included, before the page stops and says so. The
  // PC answers as soon as it has queued the input, so a healthy answer takes milliseconds.
  const ANSWER_WAIT_MS = 8000;
  const RETRY_PAUSES_MS = [300, 700, 1500];  // between tries; the last one repeats until the wait is over
  const LIVE_QUIET_MS = 250;    // "send as you type" waits for this pause in typing...
  const LIVE_MAX_WAIT_MS = 900; // ...but never longer than this while the user keeps typing
  const PROBE_EVERY_MS = 10000;
  const KEY_REPEAT_DELAY_MS = 420;
  const KEY_REPEAT_EVERY_MS = 90;
  const TAP_SLOP_PX = 10;       // a finger that moves further on a key is scrolling, not tapping
  const HISTORY_SIZE = 20;
  // The touchpad. A slow finger moves the PC's pointer PAD_GAIN pixels per CSS pixel, for precision; the
  // gain grows with the finger's speed up to PAD_MAX_GAIN, so that one swipe crosses the screen.
  const PAD_GAIN = 1.5;
  const PAD_MAX_GAIN = 6;
  const PAD_SLOW_SPEED = 0.25;  // CSS px per ms: up to here the gain is PAD_GAIN...
  const PAD_FAST_SPEED = 1.6;   // ...and from here PAD_MAX_GAIN
  const PAD_TAP_MS = 250;       // a touch shorter than this that did not move is a tap
  const PAD_DOUBLE_TAP_MS = 280;  // a tap waits this long for a second touch that would start a drag
  const PAD_NOTCH_PX = 24;      // finger travel per wheel notch when scrolling
  const MOVE_LIMIT = 2000;      // what the PC takes in one move event, each way
  const WHEEL_LIMIT = 20;       // notches in one wheel event
  const EVENTS_PER_REQUEST = 60;
  const HISTORY_KEY = 'vantoro.history';
  const SETTINGS_KEY = 'vantoro.settings';

  const VK_BACK = 8;

  const token = new URLSearchParams(location.search).get('token') || '';

  // ---------------------------------------------------------------- text helpers

  // encodeURIComponent throws on a lone surrogate; such a half character becomes U+FFFD instead.
  function wellFormed(text) {
    if (typeof text.toWellFormed === 'function') return text.toWellFormed();
    let out = '';
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) { out += text[i] + text[i + 1]; i++; continue; }
      }
      out += (c >= 0xd800 && c <= 0xdfff) ? '\ufffd' : text[i];
    }
    return out;
  }

  const UNRESERVED = /[A-Za-z0-9\-_.!~*'()]/;

  // Bytes that encodeURIComponent makes of one code point: unreserved ASCII stays, every other
  // UTF-8 byte becomes "%XX".
  function encodedSize(codePoint) {
    if (codePoint < 0x80) return UNRESERVED.test(String.fromCharCode(codePoint)) ? 1 : 3;
    if (codePoint < 0x800) return 6;
    if (codePoint < 0x10000) return 9;
    return 12;
  }

  // Splits text into pieces whose encoded form fits one request. Cuts fall only between code points,
  // never inside a surrogate pair, so every piece is valid UTF-8 on the PC.
  function splitText(text) {
    const limit = BODY_LIMIT - 'text='.length;
    const pieces = [];
    let start = 0;
    let size = 0;
    for (let i = 0; i < text.length;) {
      const codePoint = text.codePointAt(i);
      const units = codePoint > 0xffff ? 2 : 1;
      const bytes = encodedSize(codePoint);
      if (size + bytes > limit) {
        pieces.push(text.slice(start, i));
        start = i;
        size = 0;
      }
      size += bytes;
      i += units;
    }
    pieces.push(text.slice(start));
    return pieces;
  }

  function countCodePoints(text) {
    let n = 0;
    for (const _ of text) n++;
    return n;
  }

  // ---------------------------------------------------------------- storage

  function load(key, fallback) {
    try {
      const value = JSON.parse(localStorage.getItem(key));
      return value === null || value === undefined ? fallback : value;
    } catch (_) {
      return fallback;
    }
  }

  function save(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
      return true;
    } catch (_) {
      return false;  // private mode or full: the page works on without remembering
    }
  }

  const settings = Object.assign({ enterSends: false, live: false, keepHistory: true, view: 'keyboard' },
                                 load(SETTINGS_KEY, {}));
  let history = settings.keepHistory ? load(HISTORY_KEY, []).filter(e => e && typeof e.text === 'string') : [];

  // ---------------------------------------------------------------- elements

  const $ = id => document.getElementById(id);
  let box, sendButton, clearButton, meta, liveBadge, statusBox, statusText;
  let alertBox, alertTitle, alertText, resumeButton, discardButton;
  let optEnter, optLive, optHistory, historyList, historyEmpty, historyClear, typingKeys;
  let keyButtons = [];
  let modButtons = [];
  let viewButtons = [];
  let pad, padScroll, padDrag, padLeft, padRight;

  // ---------------------------------------------------------------- request ids

  // One random part per page load and a running number. The PC forgets ids when it starts again,
  // which also ends this page's token, so they only need to be unique within one page.
  const pageKey = randomKey();
  let sequence = 0;

  function randomKey() {
    const bytes = new Uint8Array(12);
    if (window.crypto && typeof crypto.getRandomValues === 'function') crypto.getRandomValues(bytes);
    else for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
    return Array.from(bytes, b => b.toString(16).padStart(2, '0')).join('');
  }

  function nextRequestId() {
    sequence++;
    return pageKey + '.' + sequence.toString(36);
  }

  // ---------------------------------------------------------------- connection and queue

  // What each kind of queued item asks of the PC: its route and its own parameters, url-encoded.
  const KINDS = {
    text: { path: '/input', params: item => 'text=' + encodeURIComponent(item.text) },
    key: { path: '/key', params: item => 'vk=' + item.vk + (item.mods ? '&mods=' + item.mods : '') },
    pointer: { path: '/pointer', params: item => item.events.map(e => 'ev=' + encodeURIComponent(pointerText(e))).join('&') },
  };

  function pointerText(e) {
    switch (e.type) {
      case 'move': return 'move:' + e.dx + ',' + e.dy;
      case 'button': return 'button:' + e.button + ',' + e.action;
      default: return e.type + ':' + e.notches;  // wheel, hwheel
    }
  }

  // reach: what the last answer from the PC said: 'unknown', 'ok', 'down' (no answer) or 'expired' (403).
  let reach = 'unknown';
  // Items in the order they were made: {kind, id, ...the kind's own fields}; texts also carry
  // {group, part, parts}: the history entry they came from and which piece of it they are.
  const queue = [];
  let busy = false;       // a request of the queue is on its way
  let retrying = false;
  let halted = null;      // why the queue stopped: {reason: 'down', timedOut} or {reason: 'refused', status}
  let lostOnExpiry = '';  // what the queue held when the link expired
  let probing = false;
  let sentFlashTimer = 0;
  let pointerSentThisFrame = false;  // touchpad input goes out at most once per animation frame

  // The status of the answer, or 0 when none came: refused, no network, or no answer within timeoutMs.
  async function post(path, body, timeoutMs) {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; controller.abort(); }, timeoutMs);
    try {
      const response = await fetch(path + '?token=' + encodeURIComponent(token), {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body,
        cache: 'no-store',
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
        signal: controller.signal,
      });
      try { await response.arrayBuffer(); } catch (_) { /* the status is all we need */ }
      return { status: response.status, timedOut: false };
    } catch (_) {
      return { status: 0, timedOut };
    } finally {
      clearTimeout(timer);
    }
  }

  function sleep(ms) { return new Promise(resolve => setTimeout(resolve, ms)); }

  function enqueue(item) {
    item.id = nextRequestId();
    queue.push(item);
  }

  function enqueueText(text, historyId) {
    flushPointer();
    const pieces = splitText(wellFormed(text));
    const group = historyId || null;
    pieces.forEach((piece, i) =>
      enqueue({ kind: 'text', text: piece, group, part: i + 1, parts: pieces.length }));
    pump();
  }

  function enqueueKey(vk) {
    flushPointer();
    enqueue({ kind: 'key', vk });
    pump();
  }

  // Sends one item until the PC answers, for at most ANSWER_WAIT_MS. A missing answer does not mean
  // that the PC did not get the item, but every try carries the item's id and the PC acts on an id
  // only once, so trying again is safe.
  async function deliver(item) {
    item.sent = true;  // from now on every try must carry the same body: nothing more is merged into it
    if (item.kind === 'pointer') {
      pointerSentThisFrame = true;
      requestAnimationFrame(() => { pointerSentThisFrame = false; });
    }
    const kind = KINDS[item.kind];
    const body = kind.params(item) + '&id=' + item.id;
    const deadline = Date.now() + ANSWER_WAIT_MS;
    for (let attempt = 0; ; attempt++) {
      const answer = await post(kind.path, body, Math.max(250, deadline - Date.now()));
      // Only a missing answer or a server fault is worth another try; any other answer would come
      // back the same.
      if (answer.status !== 0 && answer.status < 500) return answer;
      const pause = RETRY_PAUSES_MS[Math.min(attempt, RETRY_PAUSES_MS.length - 1)];
      if (Date.now() + pause >= deadline) return answer;
      if (answer.status === 0) reach = 'down';
      retrying = true;
      render();
      await sleep(pause);
    }
  }

  async function pump() {
    if (busy || reach === 'expired') return;
    busy = true;
    render();
    let typed = false;  // a text or key went out, worth the "Sent" flash; touchpad input is not
    while (queue.length && !halted && reach !== 'expired') {
      const item = queue[0];
      // A fast answer must not let a second touchpad request out in the same frame: what the finger does
      // meanwhile is added to this item instead.
      if (item.kind === 'pointer' && pointerSentThisFrame) {
        await new Promise(resolve => requestAnimationFrame(resolve));
        continue;
      }
      if (item.kind !== 'pointer') typed = true;
      const { status, timedOut } = await deliver(item);
      retrying = false;
      if (status >= 200 && status < 300) {
        reach = 'ok';
        queue.shift();
        if (item.kind === 'text' && item.group && item.part === item.parts) markHistory(item.group, false);
      } else if (status === 403) {
        expire();
      } else if (status === 0) {
        reach = 'down';
        halted = { reason: 'down', timedOut };
      } else {
        reach = 'ok';
        halted = { reason: 'refused', status };
      }
      render();
    }
    busy = false;
    if (!queue.length && reach !== 'expired' && typed) flashSent();
    render();
  }

  function resume() {
    if (reach === 'expired') return;
    halted = null;
    if (queue.length) pump(); else probe();
    render();
  }

  function discard() {
    markQueuedNotSent();
    queue.length = 0;
    pendingPointer.length = 0;
    halted = null;
    render();
  }

  // The token is refused for good (the server was started again): nothing can be sent with it any
  // more, so the page stops taking input instead of collecting it.
  function expire() {
    reach = 'expired';
    lostOnExpiry = queueSummary();
    markQueuedNotSent();
    queue.length = 0;
    pendingPointer.length = 0;
    halted = null;
  }

  function markQueuedNotSent() {
    for (const item of queue) if (item.group) markHistory(item.group, true);
  }

  // A POST to "/key" without a key code is checked for the token and then refused with 400 without
  // touching anything on the PC: a cheap way to ask whether the PC is there and the link still valid.
  async function probe() {
    if (probing || busy || reach === 'expired') return;
    probing = true;
    const { status } = await post('/key', 'probe=1', ANSWER_WAIT_MS);
    probing = false;
    if (busy || reach === 'expired') return;  // the queue's own answers are fresher
    if (status === 403) expire();
    else if (status === 0) reach = 'down';
    else reach = 'ok';
    render();
  }

  function flashSent() {
    if (!statusBox) return;
    statusBox.classList.remove('flash');
    void statusBox.offsetWidth;  // restart the animation
    statusBox.classList.add('flash');
    clearTimeout(sentFlashTimer);
    sentFlashTimer = setTimeout(() => { statusBox.classList.remove('flash'); render(); }, 1200);
  }

  // ---------------------------------------------------------------- what the user sees

  function stateName() {
    if (reach === 'expired') return 'expired';
    // Touchpad input flows all the time while a finger moves; the status stays calm unless it is stuck.
    if (busy && (retrying || !queue.length || queue[0].kind !== 'pointer')) return 'sending';
    if (busy && reach === 'ok') return 'connected';
    if (busy) return 'sending';
    if (reach === 'down') return 'unreachable';
    if (halted) return 'failed';
    if (reach === 'ok') return 'connected';
    return 'connecting';
  }

  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  function queueSummary() {
    let texts = 0, keys = 0, pointer = false;
    const groups = new Set();
    for (const item of queue) {
      if (item.kind === 'key') keys++;
      else if (item.kind === 'pointer') pointer = true;
      else if (item.group) { if (!groups.has(item.group)) { groups.add(item.group); texts++; } }
      else texts++;
    }
    const parts = [];
    if (texts) parts.push(plural(texts, 'text', 'texts'));
    if (keys) parts.push(plural(keys, 'key', 'keys'));
    if (pointer) parts.push('touchpad input');
    return parts.slice(0, -1).join(', ') + (parts.length > 1 ? ' and ' : '') + parts.slice(-1);
  }

  function render() {
    if (!statusBox) return;
    const state = stateName();
    document.body.dataset.state = state;

    let label;
    switch (state) {
      case 'expired': label = 'Link expired'; break;
      case 'sending': {
        const head = queue[0];
        if (retrying) label = 'Retrying…';
        else if (head && head.kind === 'text' && head.parts > 1) label = 'Sending ' + head.part + '/' + head.parts;
        else label = 'Sending…';
        break;
      }
      case 'unreachable': label = 'PC unreachable'; break;
      case 'failed': label = 'Not sent'; break;
      case 'connected': label = statusBox.classList.contains('flash') ? 'Sent' : 'Connected'; break;
      default: label = 'Connecting…';
    }
    if (statusText.textContent !== label) statusText.textContent = label;

    const waiting = queueSummary();
    const again = waiting ? 'Send again' : 'Try again';
    let title = '', text = '', resumeLabel = '', showDiscard = false;
    if (state === 'expired') {
      title = 'This link has expired';
      text = 'Every START on the PC makes a new QR code. Scan the one Vantoro shows now to go on.' +
             (lostOnExpiry ? ' Not sent: ' + lostOnExpiry + '.' : '');
    } else if (halted && halted.reason === 'down' && halted.timedOut && !busy) {
      title = 'The PC is not answering';
      text = 'It may have typed this already: sending again never types it twice. Waiting to be sent: ' +
             waiting + '.';
      resumeLabel = again;
      showDiscard = true;
    } else if (state === 'unreachable' && !busy) {
      title = 'The PC cannot be reached';
      text = 'Check that Vantoro is running on the PC and that this phone is on the same network.' +
             (waiting ? ' Waiting to be sent: ' + waiting + '.' : '');
      resumeLabel = again;
      showDiscard = !!waiting;
    } else if (halted && halted.reason === 'refused' && !busy) {
      title = 'The PC did not accept this';
      text = 'It answered with error ' + halted.status + '. Waiting to be sent: ' + waiting + '.';
      resumeLabel = again;
      showDiscard = true;
    } else if (halted && !busy) {
      title = 'The PC is back';
      text = 'Waiting to be sent: ' + waiting + '.';
      resumeLabel = 'Send now';
      showDiscard = true;
    }
    alertBox.hidden = !title;
    alertBox.classList.toggle('is-expired', state === 'expired');
    if (alertTitle.textContent !== title) alertTitle.textContent = title;
    if (alertText.textContent !== text) alertText.textContent = text;
    resumeButton.hidden = !resumeLabel;
    resumeButton.textContent = resumeLabel;
    discardButton.hidden = !showDiscard;
    discardButton.textContent = waiting ? 'Discard ' + waiting : 'Discard';
    resumeButton.parentElement.hidden = resumeButton.hidden && discardButton.hidden;

    const off = state === 'expired';
    for (const button of [...keyButtons, ...modButtons, padLeft, padRight]) button.disabled = off;
    pad.classList.toggle('is-disabled', off);
    if (off) { endPadGesture(); setLatched([]); }
    renderCompose();
  }

  function renderCompose() {
    const live = settings.live;
    const value = box.value;
    sendButton.hidden = live;
    liveBadge.hidden = !live;
    sendButton.disabled = value.length === 0 || reach === 'expired';
    clearButton.hidden = value.length === 0;
    let info = '';
    if (live) info = '';
    else if (value.length) {
      const chars = countCodePoints(value);
      info = plural(chars, 'character', 'characters');
      if (chars > 1000) {
        const parts = splitText(wellFormed(value)).length;
        if (parts > 1) info += ' · ' + parts + ' parts';
      }
    } else if (settings.enterSends) info = 'Shift+Enter: new line';
    if (meta.textContent !== info) meta.textContent = info;
    box.enterKeyHint = settings.enterSends && !live ? 'send' : 'enter';
    box.placeholder = live ? 'Type here: it goes straight to the PC…' : 'Type or paste here…';
    optEnter.disabled = live;
  }

  function autosize() {
    box.style.height = 'auto';
    box.style.height = box.scrollHeight + 2 + 'px';
  }

  // ---------------------------------------------------------------- history

  function newId() { return Date.now().toString(36) + Math.random().toString(36).slice(2, 8); }

  // Returns the entry's id, or null when history is off.
  function remember(text) {
    if (!settings.keepHistory) return null;
    const id = newId();
    history = history.filter(e => e.text !== text);
    history.unshift({ id, text, time: Date.now() });
    trimAndSaveHistory();
    renderHistory();
    return id;
  }

  function markHistory(id, notSent) {
    const entry = history.find(e => e.id === id);
    if (!entry || !!entry.notSent === notSent) return;
    if (notSent) entry.notSent = true; else delete entry.notSent;
    trimAndSaveHistory();
    renderHistory();
  }

  function trimAndSaveHistory() {
    history = history.slice(0, HISTORY_SIZE);
    // Drop the oldest entries until the rest fits the browser's storage.
    while (!save(HISTORY_KEY, history) && history.length > 1) history.pop();
  }

  function setKeepHistory(on) {
    settings.keepHistory = on;
    save(SETTINGS_KEY, settings);
    if (!on) {
      history = [];
      try { localStorage.removeItem(HISTORY_KEY); } catch (_) { /* nothing was stored then */ }
    }
    renderHistory();
  }

  function timeAgo(time) {
    const seconds = Math.max(0, (Date.now() - time) / 1000);
    if (seconds < 45) return 'just now';
    const minutes = Math.round(seconds / 60);
    if (minutes < 60) return minutes + ' min ago';
    const hours = Math.round(minutes / 60);
    if (hours < 24) return hours + ' h ago';
    const days = Math.round(hours / 24);
    if (days === 1) return 'yesterday';
    if (days < 7) return days + ' days ago';
    return new Date(time).toLocaleDateString();
  }

  // Line breaks and tabs are shown as visible marks so that one-line previews stay readable.
  function preview(text, max) {
    const flat = text.replace(/\r\n|\r|\n/g, ' ⏎ ').replace(/\t/g, ' ⇥ ');
    const chars = Array.from(flat);
    return chars.length > max ? chars.slice(0, max).join('') + '…' : flat;
  }

  function icon(name) {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('aria-hidden', 'true');
    const use = document.createElementNS(ns, 'use');
    use.setAttribute('href', '#' + name);
    svg.appendChild(use);
    return svg;
  }

  // A tap on an entry puts it into the text box and sends nothing: the PC behind this address may
  // not be the one the text was meant for.
  function putInBox(text) {
    if (settings.live) setLive(false);
    box.value = text;
    autosize();
    renderCompose();
    box.focus();
  }

  function renderHistory() {
    if (!historyList) return;
    historyList.textContent = '';
    for (const entry of history) {
      const li = document.createElement('li');
      li.className = 'history-item';

      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'history-entry';
      button.setAttribute('aria-describedby', 'history-hint');
      const badge = document.createElement('span');
      badge.className = 'history-icon';
      badge.appendChild(icon('i-restore'));
      const body = document.createElement('span');
      body.className = 'history-body';
      const text = document.createElement('span');
      text.className = 'history-text';
      text.textContent = preview(entry.text, 240);
      const info = document.createElement('span');
      info.className = 'history-meta';
      info.textContent = timeAgo(entry.time) + ' · ' + plural(countCodePoints(entry.text), 'character', 'characters');
      if (entry.notSent) {
        const warn = document.createElement('span');
        warn.className = 'not-sent';
        warn.textContent = ' · not sent';
        info.appendChild(warn);
      }
      body.append(text, info);
      button.append(badge, body);
      button.addEventListener('click', () => putInBox(entry.text));

      li.append(button);
      historyList.appendChild(li);
    }
    historyEmpty.textContent = settings.keepHistory
      ? 'What you send shows up here, kept only on this phone. Tap an entry to put it back into the text box.'
      : 'History is off: nothing you send is kept on this phone.';
    historyEmpty.hidden = history.length > 0;
    historyClear.hidden = history.length === 0;
    optHistory.checked = settings.keepHistory;
  }

  // ---------------------------------------------------------------- compose and live typing

  let composing = false;        // an input method is composing: its text is not final yet
  let keyboardLineBreak = false;  // the last keydown was an Enter meant as a new line
  let sendAfterComposition = false;
  let synced = '';              // in live mode: what the PC has been sent of the text box
  let liveTimer = 0;
  let liveSince = 0;

  function sendText(text) {
    if (!text) return;
    flushLive();
    enqueueText(text, remember(text));
  }

  function sendCompose() {
    if (settings.live || reach === 'expired') return;
    if (composing) { sendAfterComposition = true; return; }
    const text = box.value;
    if (!text) { box.focus(); return; }
    box.value = '';
    autosize();
    sendText(text);
    renderCompose();
  }

  function scheduleLive() {
    const now = Date.now();
    if (!liveSince) liveSince = now;
    clearTimeout(liveTimer);
    liveTimer = setTimeout(flushLive, Math.max(0, Math.min(LIVE_QUIET_MS, liveSince + LIVE_MAX_WAIT_MS - now)));
  }

  // Sends what changed in the box since the last flush: Backspace presses for what was removed at
  // the end, then the new text. An edit in the middle is replayed the same way from the first
  // changed character, which keeps the PC's text equal to the box as long as its cursor stayed at
  // the end of what was typed.
  function flushLive() {
    clearTimeout(liveTimer);
    liveTimer = 0;
    liveSince = 0;
    if (!settings.live || composing || reach === 'expired') return;
    const now = box.value;
    if (now === synced) return;
    let same = 0;
    const max = Math.min(now.length, synced.length);
    while (same < max && now.charCodeAt(same) === synced.charCodeAt(same)) same++;
    // Two different characters may share the first half of their surrogate pair.
    if (same > 0) {
      const c = now.charCodeAt(same - 1);
      if (c >= 0xd800 && c <= 0xdbff) same--;
    }
    const removed = countCodePoints(synced.slice(same));
    const added = now.slice(same);
    synced = now;
    for (let i = 0; i < removed; i++) enqueue({ kind: 'key', vk: VK_BACK });
    if (added) enqueueText(added, null); else pump();
  }

  function setLive(on) {
    if (on === settings.live) return;
    if (!on) {
      flushLive();
      settings.live = false;
      // Everything in the box has gone to the PC already; leaving it would invite sending it twice.
      box.value = '';
      synced = '';
      autosize();
    } else {
      settings.live = true;
      // Text already in the box is not sent by switching; only what changes from now on is.
      synced = box.value;
    }
    optLive.checked = settings.live;
    save(SETTINGS_KEY, settings);
    renderCompose();
  }

  function onKeyDown(e) {
    keyboardLineBreak = false;
    // While an input method composes, Enter and Backspace belong to it (Android reports 229 then).
    if (e.isComposing || e.keyCode === 229 || composing) return;
    if (e.key === 'Enter') {
      if (settings.enterSends && !settings.live && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey) {
        e.preventDefault();
        sendCompose();
      } else {
        keyboardLineBreak = true;  // Shift+Enter and friends: the line break that follows is wanted
      }
    } else if (e.key === 'Backspace' && settings.live && box.value === '' && reach !== 'expired') {
      // Nothing left here to delete: the user means the text on the PC.
      e.preventDefault();
      flushLive();
      enqueueKey(VK_BACK);
    }
  }

  function onBeforeInput(e) {
    // Some phone keyboards send no usable keydown for Enter, only this.
    if ((e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') &&
        settings.enterSends && !settings.live && !e.isComposing && !composing) {
      if (keyboardLineBreak) { keyboardLineBreak = false; return; }
      e.preventDefault();
      sendCompose();
    }
  }

  function onInput(e) {
    autosize();
    renderCompose();
    if (settings.live && !composing && !e.isComposing) scheduleLive();
  }

  function onCompositionStart() {
    flushLive();  // what was committed before the composition goes out now
    composing = true;
  }

  function onCompositionEnd() {
    composing = false;
    renderCompose();
    if (settings.live) scheduleLive();
    if (sendAfterComposition) {
      sendAfterComposition = false;
      // The committed text reaches the box's value only after this event in some browsers.
      setTimeout(sendCompose, 0);
    }
  }

  // Ends a running composition, keeping the text as the keyboard shows it. Browsers commit a
  // composition when its field loses the focus; the focus comes back at once, so the phone's
  // keyboard stays open.
  function commitComposition() {
    box.blur();
    box.focus({ preventScroll: true });
    composing = false;
  }

  // ---------------------------------------------------------------- special keys

  // mods: "ctrl", "ctrl,shift"... held around the key on the PC; empty for the plain key.
  function pressKey(vk, mods) {
    if (reach === 'expired') return;
    // A word that the phone's keyboard still composes was typed before this key: it goes first.
    if (composing && settings.live) commitComposition();
    flushLive();
    flushPointer();
    enqueue(mods ? { kind: 'key', vk, mods } : { kind: 'key', vk });
    pump();
  }

  // ---------------------------------------------------------------- modifiers for the next key

  // Tapped modifiers stay on for the next key of the grid (Ctrl, then Left: Ctrl+Left), then let go. A
  // second tap lets one go at once.
  const MOD_ORDER = ['ctrl', 'alt', 'shift', 'win'];

  function latchedMods() {
    return modButtons.filter(b => b.getAttribute('aria-pressed') === 'true').map(b => b.dataset.mod)
      .sort((a, b) => MOD_ORDER.indexOf(a) - MOD_ORDER.indexOf(b)).join(',');
  }

  function setLatched(mods) {
    for (const b of modButtons) b.setAttribute('aria-pressed', String(mods.includes(b.dataset.mod)));
  }

  // A key acts when the finger is lifted, so that a swipe that starts on it (the browser scrolls and
  // cancels the pointer, or the finger moves off) sends nothing. Held keys with data-repeat start
  // repeating after a delay while the finger stays put; the release then adds nothing. A key of the grid
  // takes the tapped modifiers; a shortcut has its own (data-mods).
  function setUpKey(button) {
    const vk = Number(button.dataset.vk);
    const repeats = button.hasAttribute('data-repeat');
    const ownMods = button.dataset.mods || '';
    const takesLatched = !!button.closest('.keygrid');
    let press = null;  // the pointer holding the key: {id, x, y, timer, repeated, mods}
    const modsNow = () => (takesLatched ? latchedMods() : ownMods);
    const used = () => { if (takesLatched) setLatched([]); };

    const release = () => {
      if (!press) return;
      clearTimeout(press.timer);
      if (press.repeated) used();
      press = null;
      button.classList.remove('is-down');
    };
    const repeat = () => {
      if (!press || button.disabled) { release(); return; }
      press.repeated = true;
      // Held keys repeat, but never faster than the PC takes them.
      if (queue.length < 2 && !halted) pressKey(vk, press.mods);
      press.timer = setTimeout(repeat, KEY_REPEAT_EVERY_MS);
    };

    // Keep the focus (and the phone's keyboard) where it is.
    button.addEventListener('mousedown', e => e.preventDefault());
    button.addEventListener('pointerdown', e => {
      if (press || !e.isPrimary || e.button !== 0) return;
      e.preventDefault();
      press = { id: e.pointerId, x: e.clientX, y: e.clientY, timer: 0, repeated: false, mods: modsNow() };
      if (repeats) press.timer = setTimeout(repeat, KEY_REPEAT_DELAY_MS);
      button.classList.add('is-down');
    });
    button.addEventListener('pointermove', e => {
      if (press && e.pointerId === press.id &&
          Math.hypot(e.clientX - press.x, e.clientY - press.y) > TAP_SLOP_PX) release();
    });
    button.addEventListener('pointerup', e => {
      if (!press || e.pointerId !== press.id) return;
      const tapped = !press.repeated;
      const mods = press.mods;
      release();
      if (tapped) { pressKey(vk, mods); used(); }
    });
    for (const type of ['pointercancel', 'pointerleave']) {
      button.addEventListener(type, e => { if (press && e.pointerId === press.id) release(); });
    }
    button.addEventListener('contextmenu', e => e.preventDefault());  // a long press must not open a menu
    // A click that follows a pointer counts its presses in detail and was handled above; one with
    // detail 0 comes from a keyboard or a screen reader.
    button.addEventListener('click', e => { if (e.detail === 0) { pressKey(vk, modsNow()); used(); } });
  }

  function setUpModifier(button) {
    button.addEventListener('mousedown', e => e.preventDefault());
    button.addEventListener('click', () => {
      if (button.disabled) return;
      button.setAttribute('aria-pressed', String(button.getAttribute('aria-pressed') !== 'true'));
    });
  }

  // ---------------------------------------------------------------- views

  function showView(view) {
    if (view !== 'touchpad') view = 'keyboard';
    document.body.dataset.view = view;
    for (const b of viewButtons) {
      if (b.dataset.view === view) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
    }
    endPadGesture();  // a drag in progress lets go of its button
    if (settings.view !== view) {
      settings.view = view;
      save(SETTINGS_KEY, settings);
    }
  }

  // ---------------------------------------------------------------- touchpad input

  // Events made since the last animation frame, in order. Moves and wheel turns are added up here and go
  // to the queue once a frame; buttons go at once, behind what came before them.
  const pendingPointer = [];
  let frameRequested = false;

  function addToPending(event) {
    const last = pendingPointer[pendingPointer.length - 1];
    if (last && last.type === event.type && event.type === 'move') {
      last.dx += event.dx;
      last.dy += event.dy;
    } else if (last && last.type === event.type && event.type !== 'button') {
      last.notches += event.notches;
    } else {
      pendingPointer.push(event);
    }
  }

  function pointerInput(event) {
    if (reach === 'expired') return;
    addToPending(event);
    if (event.type === 'button') flushPointer();
    else if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(() => { frameRequested = false; flushPointer(); });
    }
  }

  // Splits a move or wheel event into pieces the PC takes.
  function withinLimits(event) {
    if (event.type === 'button') return [event];
    const out = [];
    if (event.type === 'move') {
      let { dx, dy } = event;
      do {
        const x = Math.max(-MOVE_LIMIT, Math.min(MOVE_LIMIT, dx));
        const y = Math.max(-MOVE_LIMIT, Math.min(MOVE_LIMIT, dy));
        out.push({ type: 'move', dx: x, dy: y });
        dx -= x;
        dy -= y;
      } while (dx || dy);
      return out;
    }
    let n = event.notches;
    do {
      const part = Math.max(-WHEEL_LIMIT, Math.min(WHEEL_LIMIT, n));
      out.push({ type: event.type, notches: part });
      n -= part;
    } while (n);
    return out;
  }

  // Moves what is pending into the queue: into its last item while that has not gone out yet (on a slow
  // link moves then merge, so the queue does not grow), else as a new item. A button or wheel event is
  // never merged away: only moves are added up, and wheel turns with wheel turns of the same axis.
  function flushPointer() {
    if (!pendingPointer.length) return;
    const events = pendingPointer.splice(0).filter(e => e.type === 'button' || e.dx || e.dy || e.notches);
    if (!events.length || reach === 'expired') return;
    let item = queue[queue.length - 1];
    if (!item || item.kind !== 'pointer' || item.sent) item = null;
    for (const event of events) {
      const last = item && item.events[item.events.length - 1];
      if (last && last.type === 'move' && event.type === 'move' &&
          Math.abs(last.dx + event.dx) <= MOVE_LIMIT && Math.abs(last.dy + event.dy) <= MOVE_LIMIT) {
        last.dx += event.dx;
        last.dy += event.dy;
        continue;
      }
      if (last && last.type === event.type && event.type !== 'move' && event.type !== 'button' &&
          Math.abs(last.notches + event.notches) <= WHEEL_LIMIT) {
        last.notches += event.notches;
        continue;
      }
      for (const piece of withinLimits(event)) {
        if (!item || item.events.length >= EVENTS_PER_REQUEST) {
          item = { kind: 'pointer', events: [] };
          enqueue(item);
        }
        item.events.push(piece);
      }
    }
    pump();
  }

  function click(button, action) { pointerInput({ type: 'button', button, action }); }

  // ---------------------------------------------------------------- touchpad gestures

  const touches = new Map();  // pointerId -> {x, y, startX, startY, time, startTime, lane}
  let gesture = null;         // what the touching fingers do: see padDown
  let pendingTap = null;      // {timer}: a tap that waits to see whether a drag follows
  let residue = { x: 0, y: 0 };  // fractions of a pixel not sent yet
  let speed = 0;                 // the finger's recent speed, CSS px per ms
  let dots = new Map();

  function gainFor(v) {
    const t = Math.max(0, Math.min(1, (v - PAD_SLOW_SPEED) / (PAD_FAST_SPEED - PAD_SLOW_SPEED)));
    return PAD_GAIN + (PAD_MAX_GAIN - PAD_GAIN) * t * t;
  }

  // A finger moved by (dx, dy) CSS pixels in ms milliseconds: the pointer moves by that times the gain.
  function movePointer(dx, dy, ms) {
    const instant = Math.hypot(dx, dy) / Math.max(ms, 8);
    speed = speed ? speed * 0.5 + instant * 0.5 : instant;
    const gain = gainFor(speed);
    residue.x += dx * gain;
    residue.y += dy * gain;
    const x = Math.round(residue.x);
    const y = Math.round(residue.y);
    residue.x -= x;
    residue.y -= y;
    if (x || y) pointerInput({ type: 'move', dx: x, dy: y });
  }

  // Fingers travelled (dx, dy) CSS pixels while scrolling: whole notches go out, the rest waits. The
  // content follows the fingers, as on the phone: fingers up scroll down.
  function scrollBy(dx, dy) {
    const g = gesture;
    if (!g.axis) g.axis = Math.abs(dy) >= Math.abs(dx) ? 'y' : 'x';
    g.scroll += g.axis === 'y' ? dy : -dx;
    const notches = Math.trunc(g.scroll / PAD_NOTCH_PX);
    if (notches) {
      g.scroll -= notches * PAD_NOTCH_PX;
      pointerInput({ type: g.axis === 'y' ? 'wheel' : 'hwheel', notches });
    }
  }

  function sendPendingTap() {
    if (!pendingTap) return;
    clearTimeout(pendingTap.timer);
    pendingTap = null;
    click('left', 'click');
  }

  function showDot(id, x, y) {
    let dot = dots.get(id);
    if (!dot) {
      dot = document.createElement('span');
      dot.className = 'pad-dot';
      pad.appendChild(dot);
      dots.set(id, dot);
    }
    dot.style.transform = 'translate(' + x + 'px, ' + y + 'px)';
  }

  function hideDot(id) {
    const dot = dots.get(id);
    if (dot) { dot.remove(); dots.delete(id); }
  }

  function renderPad() {
    pad.classList.toggle('is-active', touches.size > 0);
    padScroll.classList.toggle('is-active', !!gesture && gesture.kind === 'lane');
    padDrag.hidden = !(gesture && gesture.kind === 'drag');
  }

  // Ends whatever the fingers were doing, without a click: a drag lets its button go.
  function endPadGesture() {
    if (gesture && gesture.kind === 'drag') click('left', 'up');
    gesture = null;
    for (const id of touches.keys()) hideDot(id);
    touches.clear();
    flushPointer();
    if (pad) renderPad();
  }

  // Gestures: one finger moves ('one'); a short touch that did not move is a tap, clicked once no second
  // touch followed within PAD_DOUBLE_TAP_MS; a second touch right after a tap that moves drags ('drag',
  // left button held), and one that only taps makes a double click. Two fingers ('two') that lift soon
  // without moving right-click; moving, they scroll. One finger in the strip at the right edge ('lane')
  // scrolls too.
  function padDown(e) {
    if (!e.isPrimary && touches.size === 0) return;
    if (pad.classList.contains('is-disabled')) return;
    e.preventDefault();
    try { pad.setPointerCapture(e.pointerId); } catch (_) { /* a finger that is already gone */ }
    const r = pad.getBoundingClientRect();
    const x = e.clientX - r.left, y = e.clientY - r.top;
    touches.set(e.pointerId, { x: e.clientX, y: e.clientY, startX: e.clientX, startY: e.clientY,
                               time: e.timeStamp, startTime: e.timeStamp });
    showDot(e.pointerId, x, y);
    if (touches.size === 1) {
      speed = 0;
      residue = { x: 0, y: 0 };
      if (padScroll.contains(e.target) || x >= r.width - padScroll.offsetWidth) {
        sendPendingTap();
        gesture = { kind: 'lane', id: e.pointerId, scroll: 0, axis: 'y' };
      } else if (pendingTap) {
        clearTimeout(pendingTap.timer);
        gesture = { kind: 'second', id: e.pointerId, moved: false };
      } else {
        gesture = { kind: 'one', id: e.pointerId, moved: false };
      }
    } else if (touches.size === 2 && gesture && (gesture.kind === 'one' || gesture.kind === 'second') &&
               !gesture.moved) {
      sendPendingTap();
      flushPointer();
      gesture = { kind: 'two', moved: false, scroll: 0, axis: null, startTime: e.timeStamp };
    }
    renderPad();
  }

  function padMove(e) {
    const t = touches.get(e.pointerId);
    if (!t || !gesture) return;
    e.preventDefault();
    const dx = e.clientX - t.x, dy = e.clientY - t.y, ms = e.timeStamp - t.time;
    t.x = e.clientX;
    t.y = e.clientY;
    t.time = e.timeStamp;
    const r = pad.getBoundingClientRect();
    showDot(e.pointerId, e.clientX - r.left, e.clientY - r.top);
    const g = gesture;
    if (g.id !== undefined && e.pointerId !== g.id) return;  // a finger that joined a one-finger gesture
    const far = Math.hypot(t.x - t.startX, t.y - t.startY) > TAP_SLOP_PX;
    switch (g.kind) {
      case 'one':
      case 'second':
        if (!g.moved) {
          if (!far) return;
          g.moved = true;
          if (g.kind === 'second') {
            pendingTap = null;  // the tap before becomes the start of a drag
            g.kind = 'drag';
            click('left', 'down');
            renderPad();
          }
          // The way to here counts too: the pointer goes exactly as far as the finger did.
          movePointer(t.x - t.startX, t.y - t.startY, t.time - t.startTime);
          return;
        }
        movePointer(dx, dy, ms);
        return;
      case 'drag':
        movePointer(dx, dy, ms);
        return;
      case 'two': {
        // The fingers scroll by their average travel: each finger's move counts by its share.
        const share = 1 / Math.max(touches.size, 1);
        if (!g.moved) {
          if (!far) return;
          g.moved = true;
          let x = 0, y = 0;
          for (const u of touches.values()) { x += u.x - u.startX; y += u.y - u.startY; }
          scrollBy(x * share, y * share);
          return;
        }
        scrollBy(dx * share, dy * share);
        return;
      }
      case 'lane':
        scrollBy(0, dy);
        return;
      default:
    }
  }

  function padUp(e) {
    const t = touches.get(e.pointerId);
    if (!t) return;
    touches.delete(e.pointerId);
    hideDot(e.pointerId);
    const g = gesture;
    if (g && g.id !== undefined && e.pointerId !== g.id) {  // a finger that joined: the gesture goes on
      renderPad();
      return;
    }
    const cancelled = e.type === 'pointercancel';
    const short = e.timeStamp - t.startTime < PAD_TAP_MS;
    if (g) {
      if (g.kind === 'one' && !g.moved && short && !cancelled) {
        pendingTap = { timer: setTimeout(sendPendingTap, PAD_DOUBLE_TAP_MS) };
      } else if (g.kind === 'second' && !g.moved && !cancelled) {
        // A second tap: a double click, both clicks in one request. Held long, the first tap's click alone.
        if (pendingTap) clearTimeout(pendingTap.timer);
        pendingTap = null;
        addToPending({ type: 'button', button: 'left', action: 'click' });
        if (short) addToPending({ type: 'button', button: 'left', action: 'click' });
        flushPointer();
      } else if (g.kind === 'second') {
        sendPendingTap();
      } else if (g.kind === 'two' && !g.moved && !cancelled && e.timeStamp - g.startTime < PAD_TAP_MS * 1.6) {
        click('right', 'click');
      } else if (g.kind === 'drag') {
        flushPointer();
        click('left', 'up');
      }
    }
    // What the fingers still down do now is nothing: they only lift.
    if (g && touches.size) gesture = { kind: 'done' };
    if (!touches.size) gesture = null;
    flushPointer();
    renderPad();
  }

  // The buttons under the pad: down while the finger is on them, so that a finger on the pad can drag.
  function setUpPadButton(button, name) {
    let held = null;
    const up = e => {
      if (held === null || (e && e.pointerId !== held)) return;
      held = null;
      button.classList.remove('is-down');
      click(name, 'up');
    };
    button.addEventListener('pointerdown', e => {
      if (held !== null || button.disabled) return;
      e.preventDefault();
      try { button.setPointerCapture(e.pointerId); } catch (_) { /* gone already */ }
      held = e.pointerId;
      button.classList.add('is-down');
      click(name, 'down');
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('contextmenu', e => e.preventDefault());
    // From a keyboard or a screen reader: a plain click.
    button.addEventListener('click', e => { if (e.detail === 0 && !button.disabled) click(name, 'click'); });
    return () => up();
  }

  // ---------------------------------------------------------------- keys while typing

  // While the text box has the focus, a strip of the keys used while typing is docked at the bottom
  // of the visual viewport: the part of the page that the phone's keyboard leaves visible.
  function updateTypingKeys() {
    const active = document.activeElement;
    const show = active === box || typingKeys.contains(active);
    if (typingKeys.hidden !== show) return;
    typingKeys.hidden = !show;
    document.body.classList.toggle('typing', show);
    placeTypingKeys();
  }

  // Without visualViewport the style sheet keeps the strip at the bottom of the window. With it, the
  // strip follows the visible area, at its normal size even when the page is zoomed.
  function placeTypingKeys() {
    const view = window.visualViewport;
    if (!view || typingKeys.hidden) return;
    const scale = view.scale || 1;
    typingKeys.classList.add('follows-view');
    typingKeys.style.width = view.width * scale + 'px';
    typingKeys.style.transform = 'translate(' + view.offsetLeft + 'px, ' + (view.offsetTop + view.height) + 'px) ' +
                                 'scale(' + 1 / scale + ') translateY(-100%)';
  }

  // A toolbar is one Tab stop; the arrow keys, Home and End move along it.
  function setUpToolbar(toolbar) {
    const buttons = Array.from(toolbar.querySelectorAll('button'));
    buttons.forEach((b, i) => { b.tabIndex = i === 0 ? 0 : -1; });
    toolbar.addEventListener('keydown', e => {
      const at = buttons.indexOf(document.activeElement);
      const last = buttons.length - 1;
      const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: last }[e.key];
      if (at < 0 || to === undefined) return;
      e.preventDefault();
      const next = buttons[(to + buttons.length) % buttons.length];
      buttons[at].tabIndex = -1;
      next.tabIndex = 0;
      next.focus();
    });
  }

  // ---------------------------------------------------------------- start

  function start() {
    box = $('text');
    sendButton = $('send');
    clearButton = $('clear');
    meta = $('compose-meta');
    liveBadge = $('live-badge');
    statusBox = $('status');
    statusText = $('status-text');
    alertBox = $('alert');
    alertTitle = $('alert-title');
    alertText = $('alert-text');
    resumeButton = $('resume');
    discardButton = $('discard');
    optEnter = $('opt-enter');
    optLive = $('opt-live');
    optHistory = $('opt-history');
    historyList = $('history-list');
    historyEmpty = $('history-empty');
    historyClear = $('history-clear');
    typingKeys = $('typing-keys');

    optEnter.checked = settings.enterSends;
    optLive.checked = settings.live;
    synced = box.value;

    box.addEventListener('keydown', onKeyDown);
    box.addEventListener('beforeinput', onBeforeInput);
    box.addEventListener('input', onInput);
    box.addEventListener('compositionstart', onCompositionStart);
    box.addEventListener('compositionend', onCompositionEnd);
    box.addEventListener('blur', () => { if (composing) { composing = false; if (settings.live) scheduleLive(); } });

    // Keep the phone's keyboard open when Send is tapped, unless a composition is running: then the
    // tap's blur is what commits it.
    sendButton.addEventListener('mousedown', e => { if (!composing) e.preventDefault(); });
    sendButton.addEventListener('click', sendCompose);
    clearButton.addEventListener('mousedown', e => e.preventDefault());
    clearButton.addEventListener('click', () => {
      flushLive();
      box.value = '';
      synced = '';  // clearing the box here deletes nothing on the PC
      autosize();
      renderCompose();
      box.focus();
    });

    optEnter.addEventListener('change', () => {
      settings.enterSends = optEnter.checked;
      save(SETTINGS_KEY, settings);
      renderCompose();
    });
    optLive.addEventListener('change', () => setLive(optLive.checked));
    optHistory.addEventListener('change', () => setKeepHistory(optHistory.checked));

    resumeButton.addEventListener('click', resume);
    discardButton.addEventListener('click', discard);
    historyClear.addEventListener('click', () => {
      history = [];
      trimAndSaveHistory();
      renderHistory();
    });

    keyButtons = Array.from(document.querySelectorAll('button[data-vk]'));
    keyButtons.forEach(setUpKey);
    modButtons = Array.from(document.querySelectorAll('.mod[data-mod]'));
    modButtons.forEach(setUpModifier);
    setUpToolbar(typingKeys);

    pad = $('pad');
    padScroll = $('pad-scroll');
    padDrag = $('pad-drag');
    padLeft = $('pad-left');
    padRight = $('pad-right');
    pad.addEventListener('pointerdown', padDown);
    pad.addEventListener('pointermove', padMove);
    pad.addEventListener('pointerup', padUp);
    pad.addEventListener('pointercancel', padUp);
    pad.addEventListener('contextmenu', e => e.preventDefault());
    const leftUp = setUpPadButton(padLeft, 'left');
    const rightUp = setUpPadButton(padRight, 'right');
    // A page that goes to the background lets go of what it holds on the PC.
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) { endPadGesture(); leftUp(); rightUp(); }
    });
    viewButtons = Array.from(document.querySelectorAll('.view-button'));
    for (const b of viewButtons) {
      b.addEventListener('mousedown', e => e.preventDefault());
      b.addEventListener('click', () => showView(b.dataset.view));
    }
    showView(settings.view);

    // Focus moves between the box and the strip's own keys (for keyboard users) without hiding it; a
    // blur that is followed by a focus at once is not seen, so the check waits for the focus to settle.
    document.addEventListener('focusin', updateTypingKeys);
    document.addEventListener('focusout', () => setTimeout(updateTypingKeys, 0));
    if (window.visualViewport) {
      visualViewport.addEventListener('resize', placeTypingKeys);
      visualViewport.addEventListener('scroll', placeTypingKeys);
    }

    document.addEventListener('visibilitychange', () => { if (!document.hidden) { probe(); renderHistory(); } });
    window.addEventListener('online', probe);
    window.addEventListener('offline', () => { if (!busy && reach !== 'expired') { reach = 'down'; render(); } });
    setInterval(() => { if (!document.hidden) probe(); }, PROBE_EVERY_MS);

    renderHistory();
    render();
    autosize();
    updateTypingKeys();
    probe();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
