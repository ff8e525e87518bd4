// The one queue of everything the page sends: texts, keys and touchpad input leave one request at a
// time, each after the previous answer, so the PC types, presses and clicks in exactly the order they
// were made here. Every item carries an id of its own, and every try of it the same id: the PC acts on
// an id only once, so an item whose answer came late or never can be sent again without harm.
//
// The queue owns the connection's state, one name at a time, which the display follows:
//   connecting   nothing has answered yet
//   connected    the PC answers; touchpad input may be on its way
//   sending      a text or key is on its way
//   waiting      a request has waited for its answer longer than SLOW_AFTER_MS
//   retrying     a try failed; the next one follows after a pause
//   stopped      the queue gave up on its first item and waits for the user: "Send again" or "Discard"
//   unreachable  nothing waits, and the last request got no answer
//   expired      the PC refused the token (it was started again): nothing can be sent any more
//
// Touchpad input is live: made while the link is broken, or delivered only after a failed try, it would
// click whatever the pointer ends on, long after. So while the queue retries or has stopped, touchpad
// input is dropped and what waited of it too, except button-ups: a button held by a drag must be let go.
//
// It runs on an injected clock and transport, so that it can be tested without a browser.

export const ANSWER_WAIT_MS = 8000;         // a text or a key: all its tries
export const RETRY_PAUSES_MS = [300, 700, 1500];  // between tries; the last one repeats
export const POINTER_TRY_MS = 1500;         // one try of a touchpad request
export const POINTER_WAIT_MS = 3000;        // a touchpad request: all its tries
export const SLOW_AFTER_MS = 700;           // an answer this late shows "Waiting for the PC…"
export const POINTER_GAP_MS = 20;           // touchpad requests start at least this far apart
export const EVENTS_PER_REQUEST = 60;       // the PC takes up to 64 events in one request
export const MOVE_LIMIT = 2000;             // what the PC takes in one move event, each way
export const WHEEL_LIMIT = 20;              // notches in one wheel event
export const REPEAT_LIMIT = 1000;           // presses of one key in one request

const ROUTES = {
  text: { path: '/input', params: item => 'text=' + encodeURIComponent(item.text) },
  key: {
    path: '/key',
    params: item => 'vk=' + item.vk + (item.mods ? '&mods=' + item.mods : '') +
                    (item.repeat > 1 ? '&repeat=' + item.repeat : ''),
  },
  pointer: {
    path: '/pointer',
    params: item => (item.mods ? 'mods=' + item.mods + '&' : '') +
                    item.events.map(event => 'ev=' + encodeURIComponent(pointerEventText(event))).join('&'),
  },
};

export function pointerEventText(event) {
  switch (event.type) {
    case 'move': return 'move:' + event.dx + ',' + event.dy;
    case 'button': return 'button:' + event.button + ',' + event.action;
    default: return event.type + ':' + event.notches;  // wheel, hwheel
  }
}

const isButtonUp = event => event.type === 'button' && event.action === 'up';
// Buttons and wheel turns are what modifiers are held around; moves carry none.
const takesMods = event => event.type !== 'move';

// Splits a move or wheel event into pieces the PC takes.
function withinLimits(event) {
  if (event.type === 'button') return [event];
  const clamp = (value, limit) => Math.max(-limit, Math.min(limit, value));
  const out = [];
  if (event.type === 'move') {
    let { dx, dy } = event;
    do {
      const x = clamp(dx, MOVE_LIMIT), y = clamp(dy, MOVE_LIMIT);
      out.push({ type: 'move', dx: x, dy: y });
      dx -= x;
      dy -= y;
    } while (dx || dy);
    return out;
  }
  let notches = event.notches;
  do {
    const part = clamp(notches, WHEEL_LIMIT);
    out.push({ ...event, notches: part });
    notches -= part;
  } while (notches);
  return out;
}

export class SendQueue {
  // transport.post(path, body, {timeoutMs, keepalive}) resolves to {status, timedOut} and never rejects
  // (status 0: no answer). clock: {now, setTimeout, clearTimeout}. newId(): a fresh request id.
  constructor({ transport, clock, newId }) {
    this.transport = transport;
    this.clock = clock;
    this.newId = newId;
    this.items = [];
    this.state = 'connecting';
    this.stop = null;        // while stopped: {reason: 'unreachable'|'not-answering'|'refused', status, back}
    this.lost = '';          // what the queue held when the link expired
    this.inFlight = null;    // {item, slowTimer}
    this.retrying = false;
    this.retryTimer = null;
    this.paceTimer = null;
    this.nextPointerAt = 0;
    this.probing = false;
    this.typedDelivered = 0; // texts and keys answered, for the "Sent" flash
    this.listeners = new Set();
    this.onDelivered = () => {};  // (item): a text or key reached the PC
    this.onDropped = () => {};    // (items): texts and keys that will never be sent
  }

  // ---- what the page puts in

  // A text cut into pieces that fit one request each; group: the history entry it came from.
  addText(pieces, group = null) {
    if (this.state === 'expired') return;
    pieces.forEach((piece, i) =>
      this.push({ kind: 'text', text: piece, group, part: i + 1, parts: pieces.length }));
    this.pump();
  }

  addKey(vk, { mods = '', repeat = 1 } = {}) {
    if (this.state === 'expired') return;
    for (let left = repeat; left > 0; left -= REPEAT_LIMIT) {
      this.push({ kind: 'key', vk, mods, repeat: Math.min(left, REPEAT_LIMIT) });
    }
    this.pump();
  }

  // Events of one moment of the touchpad, which go together in one request when they can (the two clicks
  // of a double click): {type: 'move', dx, dy} | {type: 'button', button, action, mods} |
  // {type: 'wheel'|'hwheel', notches, mods}. Returns false when some were dropped because the link is not
  // working.
  addPointer(events) {
    if (this.state === 'expired') return false;
    const kept = this.takesTouchpad() ? events : events.filter(isButtonUp);
    for (const event of kept) this.mergePointer(event);
    if (kept.length) this.pump();
    if (kept.length === events.length) return true;
    if (this.state === 'unreachable') this.probe();  // the user wants to go on: ask whether it is back
    return false;
  }

  // Items waiting or on their way.
  backlog() {
    return this.items.length;
  }

  takesTouchpad() {
    return !['retrying', 'stopped', 'unreachable', 'expired'].includes(this.state);
  }

  // ---- what the user decides when the queue stopped

  resume() {
    if (this.state === 'expired') return;
    if (this.state === 'stopped') {
      this.stop = null;
      this.setState(this.items.length ? 'sending' : 'connected');
    }
    if (this.items.length) this.pump(); else this.probe();
  }

  // Throws away what waits, except button-ups, which still go when the PC answers.
  discard() {
    if (this.state === 'expired') return;
    const dropped = this.items.filter(item => item.kind !== 'pointer' && item !== this.inFlight?.item);
    this.stripTouchpad({ keepHead: true, everything: true });
    this.onDropped(dropped);
    if (this.state === 'stopped') {
      const answered = this.stop.reason === 'refused' || this.stop.back;
      this.stop = null;
      this.setState(answered ? 'connected' : 'unreachable');
    } else {
      this.notify();
    }
    this.pump();
  }

  // A POST to "/key" without a key code is checked for the token and then refused with 400 without
  // touching anything on the PC: a cheap way to ask whether the PC is there and the link still valid.
  async probe() {
    if (this.probing || this.inFlight || this.state === 'expired') return;
    this.probing = true;
    const { status } = await this.transport.post('/key', 'probe=1', { timeoutMs: ANSWER_WAIT_MS });
    this.probing = false;
    if (this.inFlight || this.state === 'expired') return;  // the queue's own answers are fresher
    if (status === 403) {
      this.expire();
    } else if (status === 0) {
      if (this.state === 'stopped') {
        this.stop.back = false;
        this.notify();
      } else if (!this.retrying) {
        this.setState('unreachable');
      }
    } else if (this.state === 'stopped') {
      this.stop.back = true;  // "Send now": the user still decides
      this.notify();
    } else if (!this.retrying) {
      this.setState('connected');
      this.pump();  // button-ups that waited for the PC
    }
  }

  // The network went away (the browser says so).
  offline() {
    if (!this.inFlight && !this.items.length && this.state !== 'expired') this.setState('unreachable');
  }

  // The page is being hidden or closed: button-ups still waiting leave now, with keepalive so that they
  // survive the page, each with its item's id (the queue may still send them later: the PC acts once).
  sendOwedNow() {
    for (const item of this.items) {
      if (item.kind !== 'pointer' || item === this.inFlight?.item || !item.events.some(isButtonUp)) continue;
      item.sent = true;
      this.transport.post(ROUTES.pointer.path, this.bodyOf(item), { timeoutMs: ANSWER_WAIT_MS, keepalive: true })
        .then(({ status }) => {
          if (status >= 200 && status < 300 && item !== this.inFlight?.item) this.remove(item);
        });
    }
  }

  // ---- what the display reads

  subscribe(listener) {
    this.listeners.add(listener);
    listener(this.snapshot());
    return () => this.listeners.delete(listener);
  }

  snapshot() {
    const head = this.items[0];
    return {
      state: this.state,
      stop: this.stop && { ...this.stop },
      waiting: this.summary(),
      progress: head && head.kind === 'text' && head.parts > 1 && head.sent ? { part: head.part, parts: head.parts } : null,
      lost: this.lost,
      typedDelivered: this.typedDelivered,
    };
  }

  // What waits, as the user counts it: a text cut into pieces is one text.
  summary() {
    let texts = 0, keys = 0, buttonUps = 0, touchpad = 0;
    const groups = new Set();
    for (const item of this.items) {
      if (item.kind === 'key') keys++;
      else if (item.kind === 'pointer') {
        for (const event of item.events) { if (isButtonUp(event)) buttonUps++; else touchpad++; }
      } else if (!item.group) texts++;
      else if (!groups.has(item.group)) { groups.add(item.group); texts++; }
    }
    return { texts, keys, buttonUps, touchpad };
  }

  // ---- inside

  push(item) {
    item.id = this.newId();
    item.sent = false;
    this.items.push(item);
  }

  remove(item) {
    const at = this.items.indexOf(item);
    if (at >= 0) this.items.splice(at, 1);
  }

  onlyButtonUps() {
    return this.items.every(item => item.kind === 'pointer' && item.events.every(isButtonUp));
  }

  // Into the last item while that has not gone out yet (on a slow link moves then merge, so the queue
  // does not grow), else as a new item. Only moves are added up, and wheel turns with wheel turns of the
  // same kind: a button or a wheel turn is never merged away, and nothing changes its place.
  mergePointer(event) {
    let item = this.items[this.items.length - 1];
    const mods = takesMods(event) ? event.mods || '' : null;
    const fits = candidate => candidate && candidate.kind === 'pointer' && !candidate.sent &&
      candidate.events.length < EVENTS_PER_REQUEST &&
      (mods === null || candidate.mods === mods || !candidate.events.some(takesMods));
    if (!fits(item)) item = null;
    const last = item && item.events[item.events.length - 1];
    if (last && last.type === 'move' && event.type === 'move' &&
        Math.abs(last.dx + event.dx) <= MOVE_LIMIT && Math.abs(last.dy + event.dy) <= MOVE_LIMIT) {
      last.dx += event.dx;
      last.dy += event.dy;
      return;
    }
    if (last && last.type === event.type && (event.type === 'wheel' || event.type === 'hwheel') &&
        Math.abs(last.notches + event.notches) <= WHEEL_LIMIT) {
      last.notches += event.notches;
      return;
    }
    for (const piece of withinLimits(event)) {
      if (!fits(item)) {
        item = { kind: 'pointer', events: [], mods: '' };
        this.push(item);
      }
      if (mods !== null) item.mods = mods;
      const { type, dx, dy, button, action, notches } = piece;
      item.events.push(type === 'move' ? { type, dx, dy } : type === 'button' ? { type, button, action } : { type, notches });
    }
  }

  // Touchpad input that has not reached the PC is dropped, except button-ups. keepHead: the item on its
  // way stays as it is. everything: texts and keys go too (Discard).
  stripTouchpad({ keepHead, everything = false }) {
    const head = this.inFlight?.item;
    this.items = this.items.filter(item => {
      if (item === head && keepHead) return true;
      if (item.kind !== 'pointer') return !everything || item === head;
      item.events = item.events.filter(isButtonUp);
      if (!item.events.length) return item === head;  // the one on its way is let finish
      if (!item.events.some(takesMods)) item.mods = '';
      return true;
    });
  }

  bodyOf(item) {
    return ROUTES[item.kind].params(item) + '&id=' + item.id;
  }

  setState(state) {
    this.state = state;
    this.notify();
  }

  notify() {
    const snapshot = this.snapshot();
    for (const listener of this.listeners) listener(snapshot);
  }

  pump() {
    if (this.inFlight || this.retryTimer || this.state === 'stopped' || this.state === 'expired') return;
    const item = this.items[0];
    if (!item) {
      if (this.state === 'sending') this.setState('connected');
      return;
    }
    if (item.kind === 'pointer') {
      const wait = this.nextPointerAt - this.clock.now();
      if (wait > 0) {
        if (!this.paceTimer) {
          this.paceTimer = this.clock.setTimeout(() => { this.paceTimer = null; this.pump(); }, wait);
        }
        return;
      }
      this.nextPointerAt = this.clock.now() + POINTER_GAP_MS;
    }
    this.send(item);
  }

  send(item) {
    const now = this.clock.now();
    item.sent = true;
    item.firstTry ??= now;
    item.tries = (item.tries || 0) + 1;
    const limit = this.waitLimitOf(item);
    const left = item.firstTry + limit - now;
    const timeoutMs = Math.max(250, item.kind === 'pointer' ? Math.min(POINTER_TRY_MS, left) : left);
    const slowTimer = this.clock.setTimeout(() => {
      if (this.inFlight?.item === item && !this.retrying) this.setState('waiting');
    }, SLOW_AFTER_MS);
    this.inFlight = { item, slowTimer };
    // Touchpad input flows all the time while a finger moves: the status stays calm for it.
    if (!this.retrying && item.kind !== 'pointer') this.setState('sending');
    this.transport.post(ROUTES[item.kind].path, this.bodyOf(item), { timeoutMs })
      .then(answer => this.answered(item, answer));
  }

  // Button-ups wait as long as texts; other touchpad input is worth little once it is late.
  waitLimitOf(item) {
    return item.kind === 'pointer' && item.events.some(event => !isButtonUp(event)) ? POINTER_WAIT_MS : ANSWER_WAIT_MS;
  }

  answered(item, { status, timedOut }) {
    this.clock.clearTimeout(this.inFlight.slowTimer);
    this.inFlight = null;
    if (this.state === 'expired') return;
    if (status >= 200 && status < 300) {
      this.retrying = false;
      this.remove(item);
      if (item.kind !== 'pointer') {
        this.typedDelivered++;
        this.onDelivered(item);
      }
      this.setState(this.items.length && this.items[0].kind !== 'pointer' ? 'sending' : 'connected');
      this.pump();
      return;
    }
    if (status === 403) {
      this.expire();
      return;
    }
    // Only a missing answer or a server fault is worth another try; any other answer would come back
    // the same.
    const reason = status === 0 ? (timedOut ? 'not-answering' : 'unreachable') : 'refused';
    if (status !== 0 && status < 500) {
      this.retrying = false;
      if (item.kind === 'pointer') {  // touchpad input the PC does not take: nothing to ask the user
        this.remove(item);
        this.setState('connected');
        this.pump();
      } else {
        this.halt({ reason, status });
      }
      return;
    }
    this.stripTouchpad({ keepHead: false });
    if (!this.items.includes(item)) {  // nothing of it was worth another try
      this.retryAfter(RETRY_PAUSES_MS[0]);
      return;
    }
    const pause = RETRY_PAUSES_MS[Math.min(item.tries - 1, RETRY_PAUSES_MS.length - 1)];
    if (this.clock.now() + pause >= item.firstTry + this.waitLimitOf(item)) {
      this.retrying = false;
      this.halt({ reason, status });
      return;
    }
    this.retryAfter(pause);
  }

  retryAfter(pause) {
    if (!this.items.length) {
      this.retrying = false;
      this.setState('unreachable');
      return;
    }
    this.retrying = true;
    this.setState('retrying');
    this.retryTimer = this.clock.setTimeout(() => { this.retryTimer = null; this.pump(); }, pause);
  }

  // Gives up on the first item for now. With only button-ups left the user has nothing to decide: they
  // go by themselves once the PC answers again.
  halt(stop) {
    this.stripTouchpad({ keepHead: false });
    if (this.onlyButtonUps()) {
      this.setState('unreachable');
      return;
    }
    this.stop = { ...stop, back: false };
    this.setState('stopped');
  }

  // The token is refused for good (the server was started again): nothing can be sent with it any more,
  // so the page stops taking input instead of collecting it.
  expire() {
    const summary = this.summary();
    this.lost = summary.texts || summary.keys ? describeWaiting(summary) : '';
    this.onDropped(this.items.filter(item => item.kind !== 'pointer'));
    this.items = [];
    this.stop = null;
    this.retrying = false;
    for (const timer of [this.retryTimer, this.paceTimer]) if (timer) this.clock.clearTimeout(timer);
    this.retryTimer = this.paceTimer = null;
    this.setState('expired');
  }
}

// "1 text and 2 keys": what waits, in words. Button-ups are the page's own business and not named.
export function describeWaiting({ texts, keys, touchpad }) {
  const count = (n, one, many) => n + ' ' + (n === 1 ? one : many);
  const parts = [];
  if (texts) parts.push(count(texts, 'text', 'texts'));
  if (keys) parts.push(count(keys, 'key', 'keys'));
  if (touchpad) parts.push('touchpad input');
  return parts.slice(0, -1).join(', ') + (parts.length > 1 ? ' and ' : '') + parts.slice(-1);
}
