// The history of sent texts: off until the user turns it on, kept only on this phone, each entry
// deletable on its own. A tap on an entry hands its text to the compose box; nothing is sent from here.
import { forget, readJson, writeJson } from './storage.js';
import { countCodePoints, plural, preview } from './text.js';

const KEY = 'vantoro.history';
const SIZE = 20;

function timeAgo(time, now) {
  const seconds = Math.max(0, (now - time) / 1000);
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

function icon(name) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(ns, 'use');
  use.setAttribute('href', '#' + name);
  svg.appendChild(use);
  return svg;
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// onPick(text): an entry was tapped.
export function createHistory({ settings, list, empty, clearAll, keepSwitch, onPick }) {
  let entries = settings.get('keepHistory') ? readJson(KEY, []).filter(entry => entry && typeof entry.text === 'string') : [];

  function store() {
    entries = entries.slice(0, SIZE);
    // Drop the oldest entries until the rest fits the browser's storage.
    while (!writeJson(KEY, entries) && entries.length > 1) entries.pop();
    render();
  }

  function render() {
    list.textContent = '';
    const now = Date.now();
    for (const entry of entries) {
      const item = element('li', 'history-item');
      const pick = element('button', 'history-entry');
      pick.type = 'button';
      pick.setAttribute('aria-describedby', 'history-hint');
      const badge = element('span', 'history-icon');
      badge.appendChild(icon('i-restore'));
      const body = element('span', 'history-body');
      const info = element('span', 'history-meta',
                           timeAgo(entry.time, now) + ' · ' + plural(countCodePoints(entry.text), 'character', 'characters'));
      if (entry.draft) info.appendChild(element('span', 'draft', ' · put aside'));
      if (entry.notSent) info.appendChild(element('span', 'not-sent', ' · not sent'));
      body.append(element('span', 'history-text', preview(entry.text, 240)), info);
      pick.append(badge, body);
      pick.addEventListener('click', () => onPick(entry.text));

      const remove = element('button', 'history-delete');
      remove.type = 'button';
      remove.setAttribute('aria-label', 'Delete "' + preview(entry.text, 40) + '"');
      remove.appendChild(icon('i-trash'));
      remove.addEventListener('click', () => {
        const at = entries.indexOf(entry);
        entries.splice(at, 1);
        store();
        // The focus stays in the list, on the entry that took this one's place, for a keyboard or
        // screen-reader user.
        const buttons = list.querySelectorAll('.history-delete');
        (buttons[Math.min(at, buttons.length - 1)] || keepSwitch).focus({ preventScroll: true });
      });
      item.append(pick, remove);
      list.appendChild(item);
    }
    empty.textContent = settings.get('keepHistory')
      ? 'What you send shows up here, kept only on this phone. Tap an entry to put it back into the text box.'
      : 'Turn this on to keep what you send on this phone, to send it again later.';
    empty.hidden = entries.length > 0;
    clearAll.hidden = entries.length === 0;
    keepSwitch.checked = settings.get('keepHistory');
  }

  clearAll.addEventListener('click', () => {
    entries = [];
    store();
  });
  keepSwitch.addEventListener('change', () => settings.set('keepHistory', keepSwitch.checked));
  settings.subscribe(name => {
    if (name !== 'keepHistory') return;
    if (!settings.get('keepHistory')) {
      entries = [];
      forget(KEY);
    }
    render();
  });

  render();
  return {
    // Keeps a sent text (or a draft put aside); returns its entry's id, or null while history is off.
    remember(text, { draft = false } = {}) {
      if (!settings.get('keepHistory')) return null;
      const id = Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
      entries = entries.filter(entry => entry.text !== text);
      entries.unshift(draft ? { id, text, time: Date.now(), draft } : { id, text, time: Date.now() });
      store();
      return id;
    },
    has(text) {
      return entries.some(entry => entry.text === text);
    },
    markNotSent(id, notSent) {
      const entry = entries.find(each => each.id === id);
      if (!entry || !!entry.notSent === notSent) return;
      if (notSent) entry.notSent = true; else delete entry.notSent;
      store();
    },
    render,
  };
}
