// Vantoro phone page: sends typed text, special keys, shortcuts and touchpad input to the PC. This
// module puts the page together; each part lives in a module of its own under js/.
import { createCompose } from './js/compose.js';
import { createHistory } from './js/history.js';
import { createKeys } from './js/keys.js';
import { createPadSettings } from './js/pad-settings.js';
import { SendQueue } from './js/send-queue.js';
import { loadSettings, saveSettings } from './js/settings.js';
import { createStatus } from './js/status.js';
import { createStrip } from './js/strip.js';
import { createTouchpad } from './js/touchpad.js';
import { browserClock, createRequestIds, createTransport } from './js/transport.js';
import { createViews } from './js/views.js';

const PROBE_EVERY_MS = 10000;

const $ = id => document.getElementById(id);
const all = selector => Array.from(document.querySelectorAll(selector));

const token = new URLSearchParams(location.search).get('token') || '';
const settings = loadSettings();
const queue = new SendQueue({ transport: createTransport({ token }), clock: browserClock, newId: createRequestIds() });

createStatus({
  queue,
  elements: {
    status: $('status'), statusText: $('status-text'), alert: $('alert'), alertTitle: $('alert-title'),
    alertText: $('alert-text'), actions: $('alert-actions'), resume: $('resume'), discard: $('discard'),
  },
});

let compose = null;
const history = createHistory({
  settings, saveSettings,
  list: $('history-list'), empty: $('history-empty'), clearAll: $('history-clear'), keepSwitch: $('opt-history'),
  onPick: text => compose.pick(text),
});
queue.onDelivered = item => { if (item.group && item.part === item.parts) history.markNotSent(item.group, false); };
queue.onDropped = items => { for (const item of items) if (item.group) history.markNotSent(item.group, true); };

compose = createCompose({
  queue, settings, saveSettings, history,
  elements: {
    box: $('text'), send: $('send'), clear: $('clear'), meta: $('compose-meta'), liveBadge: $('live-badge'),
    enterSwitch: $('opt-enter'), liveSwitch: $('opt-live'),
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
  settings, saveSettings,
  elements: {
    dialog: $('pad-settings'), openButton: $('pad-settings-open'), doneButton: $('pad-settings-done'),
    pointerSlider: $('pointer-speed'), scrollSlider: $('scroll-speed'),
    pointerValue: $('pointer-speed-value'), scrollValue: $('scroll-speed-value'),
  },
  onChange: speeds => touchpad.setSpeeds(speeds),
});
createViews({ buttons: all('.view-button'), settings, saveSettings, onChange: () => touchpad.end() });

// A page that goes to the background or is closed lets go of what it holds on the PC at once: the
// button-ups leave now, not when the page is shown again.
function leave() {
  touchpad.end();
  queue.sendOwedNow();
}
document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    leave();
  } else {
    queue.probe();
    history.render();  // "just now" may be minutes ago
  }
});
window.addEventListener('pagehide', leave);
window.addEventListener('online', () => queue.probe());
window.addEventListener('offline', () => queue.offline());
setInterval(() => { if (!document.hidden) queue.probe(); }, PROBE_EVERY_MS);
queue.probe();
