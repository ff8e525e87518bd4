// Vantoro phone page: sends typed text and special keys to the PC.
//
// Everything the page sends goes through one queue and leaves one request at a time, each after the
// previous reply, so the PC types texts and keys in exactly the order they were made here.
'use strict';

(function () {
  // The server refuses url-encoded bodies over 8,192 bytes; a text body stays below this, with room
  // to spare for anything a browser might add.
  const BODY_LIMIT = 8000;
  const RETRY_DELAYS_MS = [400, 1000, 2000];  // after these the queue stops and asks the user
  const REQUEST_TIMEOUT_MS = 8000;
  const LIVE_QUIET_MS = 250;    // "send as you type" waits for this pause in typing...
  const LIVE_MAX_WAIT_MS = 900; // ...but never longer than this while the user keeps typing
  const PROBE_EVERY_MS = 10000;
  const KEY_REPEAT_DELAY_MS = 420;
  const KEY_REPEAT_EVERY_MS = 90;
  const HISTORY_SIZE = 20;
  const HISTORY_KEY = 'vantoro.history';
  const SETTINGS_KEY = 'vantoro.settings';
  const EXPIRED_TEXT = 'this link has expired — scan the new QR code on the PC';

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

  const settings = Object.assign({ enterSends: false, live: false }, load(SETTINGS_KEY, {}));
  let history = load(HISTORY_KEY, []).filter(e => e && typeof e.text === 'string');

  // ---------------------------------------------------------------- elements

  const $ = id => document.getElementById(id);
  let box, sendButton, clearButton, meta, liveBadge, statusBox, statusText;
  let alertBox, alertTitle, alertText, resumeButton, discardButton;
  let optEnter, optLive, historyList, historyEmpty, historyClear;

  // ---------------------------------------------------------------- connection and queue

  // reach: what the last answer from the PC said: 'unknown', 'ok', 'down' (no answer) or 'expired' (403).
  let reach = 'unknown';
  const queue = [];       // {kind: 'text', text, group, part, parts} or {kind: 'key', vk}
  let busy = false;       // a request of the queue is on its way
  let retrying = false;
  let halted = null;      // why the queue stopped: {reason: 'down'} or {reason: 'refused', status}
  let probing = false;
  let sentFlashTimer = 0;

  async function post(path, body) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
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
      return response.status;
    } catch (_) {
      return 0;  // no answer: refused, timed out or no network
    } finally {
      clearTimeout(timer);
    }
  }

  function bodyOf(item) {
    return item.kind === 'text' ? 'text=' + encodeURIComponent(item.text) : 'vk=' + item.vk;
  }

  function sleep(ms) { return new Promise(resolve => setTimeout(resolve, ms)); }

  function enqueueText(text, historyId) {
    const pieces = splitText(wellFormed(text));
    const group = historyId || null;
    pieces.forEach((piece, i) =>
      queue.push({ kind: 'text', text: piece, group, part: i + 1, parts: pieces.length }));
    pump();
  }

  function enqueueKey(vk) {
    queue.push({ kind: 'key', vk });
    pump();
  }

  async function pump() {
    if (busy) return;
    if (reach === 'expired') { markQueuedNotSent(); render(); return; }
    busy = true;
    render();
    while (queue.length && !halted && reach !== 'expired') {
      const item = queue[0];
      let status = 0;
      for (let attempt = 0; ; attempt++) {
        status = await post(item.kind === 'text' ? '/input' : '/key', bodyOf(item));
        // Only a missing answer or a server fault is worth another try; any other refusal would
        // come back the same.
        const again = status === 0 || status >= 500;
        if (!again || attempt >= RETRY_DELAYS_MS.length) break;
        if (status === 0) reach = 'down';
        retrying = true;
        render();
        await sleep(RETRY_DELAYS_MS[attempt]);
      }
      retrying = false;
      if (status >= 200 && status < 300) {
        reach = 'ok';
        queue.shift();
        if (item.kind === 'text' && item.group && item.part === item.parts) markHistory(item.group, false);
      } else if (status === 403) {
        expire();
      } else if (status === 0) {
        reach = 'down';
        halted = { reason: 'down' };
      } else {
        reach = 'ok';
        halted = { reason: 'refused', status };
      }
      render();
    }
    busy = false;
    if (!queue.length) flashSent();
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
    halted = null;
    render();
  }

  // The token is refused for good (the server was restarted or stopped and started): nothing queued can
  // be sent with it any more.
  function expire() {
    reach = 'expired';
    markQueuedNotSent();
  }

  function markQueuedNotSent() {
    for (const item of queue) if (item.group) markHistory(item.group, true);
  }

  // A POST to "/key" without a key code is checked for the token and then refused with 400 without
  // touching anything on the PC: a cheap way to ask whether the PC is there and the link still valid.
  async function probe() {
    if (probing || busy || reach === 'expired') return;
    probing = true;
    const status = await post('/key', 'probe=1');
    probing = false;
    if (busy) return;  // the queue's own answers are fresher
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
    if (busy) return 'sending';
    if (reach === 'down') return 'unreachable';
    if (halted) return 'failed';
    if (reach === 'ok') return 'connected';
    return 'connecting';
  }

  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  function queueSummary() {
    let texts = 0, keys = 0;
    const groups = new Set();
    for (const item of queue) {
      if (item.kind === 'key') keys++;
      else if (item.group) { if (!groups.has(item.group)) { groups.add(item.group); texts++; } }
      else texts++;
    }
    const parts = [];
    if (texts) parts.push(plural(texts, 'text', 'texts'));
    if (keys) parts.push(plural(keys, 'key', 'keys'));
    return parts.join(' and ');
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
    let title = '', text = '', resumeLabel = '', showDiscard = false, expired = false;
    if (state === 'expired') {
      expired = true;
      title = EXPIRED_TEXT;
      text = waiting ? waiting + ' could not be sent.' : '';
      showDiscard = !!waiting;
    } else if (state === 'unreachable' && !busy) {
      title = 'The PC cannot be reached';
      text = 'Check that Vantoro is running on the PC and that this phone is on the same network.' +
             (waiting ? ' Waiting to be sent: ' + waiting + '.' : '');
      resumeLabel = 'Try again';
      showDiscard = !!waiting;
    } else if (halted && halted.reason === 'refused' && !busy) {
      title = 'The PC did not accept this';
      text = 'It answered with error ' + halted.status + '. Waiting to be sent: ' + waiting + '.';
      resumeLabel = 'Try again';
      showDiscard = true;
    } else if (halted && !busy) {
      title = 'The PC is back';
      text = 'Waiting to be sent: ' + waiting + '.';
      resumeLabel = 'Send now';
      showDiscard = true;
    }
    alertBox.hidden = !title;
    alertBox.classList.toggle('is-expired', expired);
    if (alertTitle.textContent !== title) alertTitle.textContent = title;
    if (alertText.textContent !== text) alertText.textContent = text;
    resumeButton.hidden = !resumeLabel;
    resumeButton.textContent = resumeLabel;
    discardButton.hidden = !showDiscard;
    discardButton.textContent = waiting ? 'Discard ' + waiting : 'Discard';
    resumeButton.parentElement.hidden = resumeButton.hidden && discardButton.hidden;

    renderCompose();
  }

  function renderCompose() {
    const live = settings.live;
    const value = box.value;
    sendButton.hidden = live;
    liveBadge.hidden = !live;
    sendButton.disabled = value.length === 0;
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

  function remember(text) {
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

  function renderHistory() {
    if (!historyList) return;
    historyList.textContent = '';
    for (const entry of history) {
      const li = document.createElement('li');
      li.className = 'history-item';

      const resend = document.createElement('button');
      resend.type = 'button';
      resend.className = 'resend';
      resend.setAttribute('aria-label', 'Send again: ' + preview(entry.text, 80));
      const badge = document.createElement('span');
      badge.className = 'resend-icon';
      badge.appendChild(icon('i-again'));
      const body = document.createElement('span');
      body.className = 'resend-body';
      const text = document.createElement('span');
      text.className = 'resend-text';
      text.textContent = preview(entry.text, 240);
      const info = document.createElement('span');
      info.className = 'resend-meta';
      info.textContent = timeAgo(entry.time) + ' · ' + plural(countCodePoints(entry.text), 'character', 'characters');
      if (entry.notSent) {
        const warn = document.createElement('span');
        warn.className = 'not-sent';
        warn.textContent = ' · not sent';
        info.appendChild(warn);
      }
      body.append(text, info);
      resend.append(badge, body);
      resend.addEventListener('click', () => sendText(entry.text));

      const edit = document.createElement('button');
      edit.type = 'button';
      edit.className = 'icon-button';
      edit.setAttribute('aria-label', 'Put in the text box: ' + preview(entry.text, 80));
      edit.appendChild(icon('i-edit'));
      edit.addEventListener('click', () => {
        if (settings.live) setLive(false);
        box.value = entry.text;
        autosize();
        renderCompose();
        box.focus();
      });

      li.append(resend, edit);
      historyList.appendChild(li);
    }
    historyEmpty.hidden = history.length > 0;
    historyClear.hidden = history.length === 0;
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
    if (settings.live) return;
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
    if (!settings.live || composing) return;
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
    for (let i = 0; i < removed; i++) queue.push({ kind: 'key', vk: VK_BACK });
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
    } else if (e.key === 'Backspace' && settings.live && box.value === '') {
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

  // ---------------------------------------------------------------- special keys

  function pressKey(vk) {
    flushLive();  // text typed before the key must reach the PC before it
    enqueueKey(vk);
  }

  function setUpKey(button) {
    const vk = Number(button.dataset.vk);
    const repeats = button.hasAttribute('data-repeat');
    let repeatTimer = 0;
    let pointerPressed = false;

    const stop = () => {
      clearTimeout(repeatTimer);
      repeatTimer = 0;
      button.classList.remove('is-down');
    };
    const repeat = () => {
      // Held keys repeat, but never faster than the PC takes them.
      if (queue.length < 2 && !halted && reach !== 'expired') pressKey(vk);
      repeatTimer = setTimeout(repeat, KEY_REPEAT_EVERY_MS);
    };

    // Keep the focus (and the phone's keyboard) where it is.
    button.addEventListener('mousedown', e => e.preventDefault());
    button.addEventListener('keydown', () => { pointerPressed = false; });
    button.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      e.preventDefault();
      pointerPressed = true;
      button.classList.add('is-down');
      pressKey(vk);
      if (repeats) repeatTimer = setTimeout(repeat, KEY_REPEAT_DELAY_MS);
    });
    for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, stop);
    button.addEventListener('contextmenu', e => e.preventDefault());  // a long press must not open a menu
    button.addEventListener('click', () => {
      // A pointer press was sent on pointerdown; a click without one comes from a keyboard or a screen reader.
      if (pointerPressed) { pointerPressed = false; return; }
      pressKey(vk);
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
    historyList = $('history-list');
    historyEmpty = $('history-empty');
    historyClear = $('history-clear');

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

    resumeButton.addEventListener('click', resume);
    discardButton.addEventListener('click', discard);
    historyClear.addEventListener('click', () => {
      history = [];
      trimAndSaveHistory();
      renderHistory();
    });

    document.querySelectorAll('.key[data-vk]').forEach(setUpKey);

    document.addEventListener('visibilitychange', () => { if (!document.hidden) { probe(); renderHistory(); } });
    window.addEventListener('online', probe);
    window.addEventListener('offline', () => { if (!busy && reach !== 'expired') { reach = 'down'; render(); } });
    setInterval(() => { if (!document.hidden) probe(); }, PROBE_EVERY_MS);

    renderHistory();
    render();
    autosize();
    probe();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
