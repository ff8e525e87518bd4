// Vantoro phone page: sends typed text, special keys, shortcuts and touchpad input to the PC. This
// module puts the page together; each part lives in a module of its own under js/.
import { createCompose } from './js/compose.js';
import { createHistory } from './js/history.js';
import { createKeys } from './js/keys.js';
import { createPadSettings } from './js/pad-settings.js';
import { SendQueue, browserClock } from './js/send-queue.js';
import { createSettings } from './js/settings.js';
import { createStatus } from './js/status.js';
import { sessionSlot } from './js/storage.js';
import { createStrip } from './js/strip.js';
import { createTouchpad } from './js/touchpad.js';
import { createViews } from './js/views.js';
import { createWire, keyBytes, newIdBase } from './js/wire.js';
import { base64UrlDecode, createSealing } from './js/seal.js';
import { gcm } from '@noble/ciphers/aes.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';

const PROBE_EVERY_MS = 10000;

const $ = id => document.getElementById(id);
const all = selector => Array.from(document.querySelectorAll(selector));

const token = new URLSearchParams(location.search).get('token') || '';
// The seal's key, taken from the address by the page's first script (vantoro.html): this load's, else the
// one this tab kept.
function keyText() {
  if (typeof window.vantoroKey === 'string') return window.vantoroKey;
  try { return sessionStorage.getItem('vantoro.key') || ''; } catch (_) { return ''; }
}
const key = keyBytes(keyText(), base64UrlDecode);
const sealing = createSealing({
  gcm, hkdf, sha256, randomBytes: n => crypto.getRandomValues(new Uint8Array(n)),
});
const settings = createSettings();
const queue = new SendQueue({
  wire: createWire({ token, key, sealing }), clock: browserClock, idBase: newIdBase(),
  store: sessionSlot('vantoro.unsent'),
});

createStatus({
  queue, noKey: !key,
  elements: {
    status: $('status'), statusText: $('status-text'), said: $('status-said'), alert: $('alert'),
    alertTitle: $('alert-title'), alertText: $('alert-text'), actions: $('alert-actions'), resume: $('resume'),
    discard: $('discard'),
  },
});

let compose = null;
const history = createHistory({
  settings,
  list: $('history-list'), empty: $('history-empty'), clearAll: $('history-clear'), keepSwitch: $('opt-history'),
  onPick: text => compose.pick(text),
});
queue.subscribe((snapshot, news) => {
  for (const each of news) {
    if (each.type === 'delivered' && each.item.group && each.item.part === each.item.parts) history.markNotSent(each.item.group, false);
    if (each.type === 'returned') for (const item of each.items) if (item.group) history.markNotSent(item.group, true);
  }
});

compose = createCompose({
  queue, settings, history,
  elements: {
    box: $('text'), send: $('send'), clear: $('clear'), meta: $('compose-meta'), liveBadge: $('live-badge'),
    enterSwitch: $('opt-enter'), liveSwitch: $('opt-live'), lock: $('private'), privateNote: $('private-note'),
  },
});

createKeys({
  root: document,
  queue,
  pressKey: (vk, mods) => {
    if (queue.state === 'expired') return;
    compose.beforeKey();
    queue.addKey(vk, { mods });
  },
});
createStrip({ strip: $('typing-keys'), box: $('text') });

const touchpad = createTouchpad({
  queue, settings,
  elements: {
    pad: $('pad'), strip: $('pad-scroll'), dragBadge: $('pad-drag'), leftButton: $('pad-left'),
    rightButton: $('pad-right'), modButtons: all('.pad-mods .mod[data-mod]'),
  },
});
createPadSettings({
  settings,
  elements: {
    dialog: $('pad-settings'), openButton: $('pad-settings-open'), doneButton: $('pad-settings-done'),
    pointerSlider: $('pointer-speed'), scrollSlider: $('scroll-speed'),
    pointerValue: $('pointer-speed-value'), scrollValue: $('scroll-speed-value'),
  },
});
createViews({ buttons: all('.view-button'), settings, onChange: () => touchpad.end() });

// A page that goes to the background or is closed lets go of what it holds on the PC at once: the
// button-ups leave now, not when the page is shown again. Back on the page, what waits gets a whole
// answer budget again: time away does not count.
function leave() {
  touchpad.end();
  queue.hidden();
}
function back() {
  queue.shown();
  history.render();  // "just now" may be minutes ago
}
document.addEventListener('visibilitychange', () => { if (document.hidden) leave(); else back(); });
window.addEventListener('pagehide', leave);
window.addEventListener('pageshow', e => { if (e.persisted) back(); });  // restored from the back/forward cache
document.addEventListener('freeze', leave);
document.addEventListener('resume', back);
window.addEventListener('online', () => queue.probe());
window.addEventListener('offline', () => queue.offline());
setInterval(() => { if (!document.hidden) queue.probe(); }, PROBE_EVERY_MS);
queue.restoreKept();
queue.probe();
window.vantoroStarted?.();
