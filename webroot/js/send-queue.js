// The driver of the delivery machine (delivery.js): it stamps each event with the time, runs what the
// machine asks for (requests over the wire, timers) and feeds the answers back as events. It keeps what
// was not confirmed in the tab's session storage, so a reload or a restored tab sends it on with the same
// ids. Listeners learn of every change one way: subscribe(listener) calls listener(snapshot, news), news
// being what happened to items on the way ({type: 'delivered', item} | {type: 'returned', items, why}).
//
// Clock: {now, wall, setTimeout, clearTimeout}; wire: see wire.js; store: {load(), save(items)}.
import { ANSWER_WAIT_MS, initialState, phaseOf, step, summaryOf, takesTouchpad } from './delivery.js';
import { fieldsOf } from './wire.js';
import { describeWaiting } from './words.js';

export * from './delivery.js';

const wallOf = clock => (clock.wall ? clock.wall() : Date.now());

// What is kept over a reload: texts and keys, with their ids and when they first went out. A private
// text (a password) is never written anywhere, not even to the tab's session storage, which the browser
// may keep on disk to restore the tab: a reload loses it, and the user types it again.
const KEPT = ['id', 'kind', 'text', 'group', 'part', 'parts', 'live', 'vk', 'mods', 'repeat', 'sent', 'firstSentAt'];
const keptOf = items => items.filter(item => item.kind !== 'pointer' && !item.private)
  .map(item => Object.fromEntries(KEPT.filter(name => item[name] !== undefined).map(name => [name, item[name]])));

export class SendQueue {
  constructor({ wire, clock, idBase, store = null }) {
    this.wire = wire;
    this.clock = clock;
    this.store = store;
    this.s = initialState(idBase);
    this.timers = new Map();
    this.listeners = new Set();
    this.keptSignature = '';
    this.running = false;
    this.queued = [];
  }

  // What an earlier load of this tab left unconfirmed goes on (or comes back, when it is too old).
  restoreKept() {
    const kept = this.store?.load();
    if (!Array.isArray(kept)) return;
    // The store holds what was loaded, not what this queue last wrote: whatever comes of it is written,
    // even when nothing is left (all of it came back to the box), or the next load brings it back again.
    this.keptSignature = null;
    const items = kept.filter(item => item && typeof item.id === 'string' &&
      ((item.kind === 'text' && typeof item.text === 'string') || (item.kind === 'key' && Number.isInteger(item.vk))));
    if (items.length) this.dispatch({ type: 'restore', items: items.map(item => ({ firstSentAt: null, sent: false, ...item })) });
  }

  // ---- what the page puts in

  // A text cut into pieces that fit one request each; group: the history entry it came from; live: typed
  // in "Send as you type" (the box still shows it, so it is not given back).
  // private: the PC keeps it out of its log and clipboard history, and the page stores it nowhere.
  addText(pieces, group = null, { live = false, private: hidden = false } = {}) {
    this.dispatch({ type: 'text', pieces, group, live, private: hidden });
  }
  addKey(vk, { mods = '', repeat = 1 } = {}) { this.dispatch({ type: 'key', vk, mods, repeat }); }
  // Events of one moment of the touchpad, which go together in one request when they can. Returns false
  // when some were dropped because the link is not working.
  addPointer(events) {
    const taken = takesTouchpad(this.s);
    this.dispatch({ type: 'pointer', events });
    return taken || events.every(event => event.type === 'button' && event.action === 'up');
  }

  resume() { this.dispatch({ type: 'resume' }); }
  discard() { this.dispatch({ type: 'discard' }); }
  probe() { this.dispatch({ type: 'check' }); }
  offline() { this.dispatch({ type: 'offline' }); }
  hidden() { this.dispatch({ type: 'hidden' }); }
  shown() { this.dispatch({ type: 'shown' }); }
  sendOwedNow() { this.hidden(); }

  // ---- what the display reads

  get state() { return phaseOf(this.s); }
  get stop() { return this.s.stop && { ...this.s.stop }; }
  get lost() { return this.s.lost ? describeWaiting(this.s.lost) : ''; }
  backlog() { return this.s.items.length; }
  takesTouchpad() { return takesTouchpad(this.s); }

  subscribe(listener) {
    this.listeners.add(listener);
    listener(this.snapshot(), []);
    return () => this.listeners.delete(listener);
  }

  snapshot() {
    const head = this.s.items[0];
    return {
      state: phaseOf(this.s),
      stop: this.stop,
      waiting: summaryOf(this.s.items),
      progress: head && head.kind === 'text' && head.parts > 1 && head.sent ? { part: head.part, parts: head.parts } : null,
      lost: this.lost,
      textsBack: !!this.s.lost?.texts,
      typedDelivered: this.s.delivered,
    };
  }

  // ---- inside

  // Events that arrive while one is handled (a listener adds a key) wait for it to finish.
  dispatch(event) {
    this.queued.push(event);
    if (this.running) return;
    this.running = true;
    try {
      while (this.queued.length) this.handle(this.queued.shift());
    } finally {
      this.running = false;
    }
  }

  handle(event) {
    const { state, effects } = step(this.s, { ...event, now: this.clock.now(), wall: wallOf(this.clock) });
    this.s = state;
    const news = [];
    for (const effect of effects) {
      if (effect.type === 'send') this.send(effect);
      else if (effect.type === 'timer') this.setTimer(effect);
      else if (effect.type === 'cancel') this.clearTimer(effect.name);
      else news.push(effect);
    }
    this.keep();
    const snapshot = this.snapshot();
    for (const listener of this.listeners) listener(snapshot, news);
  }

  setTimer({ name, ms, seq }) {
    this.clearTimer(name);
    this.timers.set(name, this.clock.setTimeout(() => {
      this.timers.delete(name);
      this.dispatch({ type: 'timer', name, seq });
    }, ms));
  }

  clearTimer(name) {
    if (!this.timers.has(name)) return;
    this.clock.clearTimeout(this.timers.get(name));
    this.timers.delete(name);
  }

  send({ seq, route, item, timeoutMs, keepalive }) {
    const controller = new AbortController();
    let timedOut = false;
    const timer = this.clock.setTimeout(() => { timedOut = true; controller.abort(); }, timeoutMs ?? ANSWER_WAIT_MS);
    const fields = fieldsOf(item || { kind: 'probe' });
    let answer;
    try {
      answer = Promise.resolve(this.wire.send(route, fields, { signal: controller.signal, keepalive }));
    } catch (_) {
      answer = Promise.resolve({ kind: 'noAnswer', status: 0 });
    }
    answer.catch(() => ({ kind: 'noAnswer', status: 0 }))
      .then(outcome => {
        this.clock.clearTimeout(timer);
        if (outcome.kind === 'noAnswer') outcome = { ...outcome, timedOut };
        this.dispatch({ type: 'answer', seq, outcome });
      });
  }

  // Writes what waits to the store when the texts and keys in it, or what is known of them, changed.
  keep() {
    if (!this.store) return;
    const kept = keptOf(this.s.items);
    const signature = kept.map(item => item.id + (item.sent ? '+' : '')).join(' ');
    if (signature === this.keptSignature) return;
    this.keptSignature = signature;
    this.store.save(kept);
  }
}

export const browserClock = {
  now: () => performance.now(),
  wall: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: handle => clearTimeout(handle),
};
