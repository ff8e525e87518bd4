// The delivery machine: everything the page sends goes through one queue, one request at a time, each
// after the previous answer, so the PC types, presses and clicks in the order things were made here.
// Every item carries an id of its own and every try of it the same id: the PC acts on an id only once,
// so an item whose answer came late or never can be sent again without harm, for as long as the PC
// remembers the id (2 minutes). An item is gone from here only once the PC confirmed it; what cannot
// be sent comes back to the page ('returned') to be put back into the text box.
//
// step(state, event) → {state, effects} is pure: no clock, no network, no storage. The driver
// (send-queue.js) stamps each event with the time, runs the effects and feeds the answers back.
//
// Events (each with now: ms on a monotonic clock, wall: ms since 1970):
//   text {pieces, group, live, private}   key {vk, mods, repeat}   pointer {events}
//   answer {seq, outcome: {kind, status, timedOut}}   timer {name: 'retry'|'pace'|'slow', seq}
//   resume ("Send again", "Send now", "Try again")   discard   check (is the PC there?)   offline
//   hidden (the page is hidden or closed)   shown (it is back)   restore {items} (kept over a reload)
// Effects:
//   send {seq, route, item, timeoutMs, keepalive}   timer {name, ms, seq}   cancel {name}
//   delivered {item}   returned {items, why: 'expired'|'discarded'|'old'}
//
// The connection's state is not stored: phaseOf() derives it from what the state holds.
//   connecting   nothing has answered yet
//   connected    the PC answers; touchpad input may be on its way
//   sending      a text or key is next or on its way
//   waiting      a request has waited for its answer longer than SLOW_AFTER_MS
//   retrying     a try failed; the next one follows after a pause
//   stopped      the queue gave up on its first item and waits for the user: "Send again" or "Discard"
//   unreachable  the newest answer was none
//   expired      the PC refused the link (it was started again): nothing can be sent any more
//
// Only the newest request's answer says whether the PC is there: every request has a number (seq), and
// an answer to a request older than the one that last decided changes nothing about the connection.
//
// Touchpad input is live: made while the link is broken, or delivered only after a failed try, it would
// click whatever the pointer ends on, long after. So while the queue retries or has stopped, touchpad
// input is dropped and what waited of it too, except button-ups: a button held by a drag must be let go.
// A button-up never leaves before the request with its button-down has been answered.
import { addPointerEvent, isButtonDown, isButtonUp, keepButtonUps } from './pointer-batch.js';

export const ANSWER_WAIT_MS = 8000;               // a text or a key: all its tries
export const RETRY_PAUSES_MS = [300, 700, 1500];  // between tries; the last one repeats
export const POINTER_TRY_MS = 1500;               // one try of a touchpad request
export const POINTER_WAIT_MS = 3000;              // a touchpad request: all its tries
export const SLOW_AFTER_MS = 700;                 // an answer this late shows "Waiting for the PC…"
export const POINTER_GAP_MS = 20;                 // touchpad requests start at least this far apart
export const REPEAT_LIMIT = 1000;                 // presses of one key in one request
export const ID_MEMORY_MS = 120000;               // how long the PC remembers an id it took
// An item tried once is sent again on its own only this long after its first try: its last try must
// reach the PC while the PC still knows the id.
export const RESEND_WITHIN_MS = ID_MEMORY_MS - 2 * ANSWER_WAIT_MS - 4000;

export function initialState(idBase) {
  return {
    idBase, nextId: 0,   // ids: idBase.1, idBase.2, … (base 36)
    items: [],           // waiting or on their way, in order
    inFlight: null,      // {seq, id}: the queue's request on its way
    probe: null,         // {seq}: a check on its way
    aside: [],           // [{seq, id}]: button-ups sent ahead with keepalive as the page went away
    seq: 0,              // requests started
    decided: 0,          // the request whose answer last said whether the PC is there
    link: 'connecting',  // what it said: 'connecting' | 'up' | 'down' | 'expired'
    failing: false,      // the head's last try failed; it is tried again
    retryPending: false, // the pause before the next try runs
    paceWaiting: false,  // a touchpad request waits for its gap
    parked: null,        // 'link': button-ups wait for the PC to answer a check; 'shown': for the page to come back
    stop: null,          // {reason: 'unreachable'|'not-answering'|'refused', status, back}
    slow: false,         // the request on its way is older than SLOW_AFTER_MS
    hidden: false,
    nextPointerAt: 0,
    delivered: 0,        // texts and keys confirmed, for the "Sent" flash
    lost: null,          // {texts, keys}: what waited when the link expired (the texts went back)
  };
}

export function phaseOf(s) {
  if (s.link === 'expired') return 'expired';
  if (s.stop) return 'stopped';
  if (s.failing) return 'retrying';
  if (s.inFlight && s.slow) return 'waiting';
  if (s.items.length && s.items[0].kind !== 'pointer' && !s.parked) return 'sending';
  if (s.link === 'down') return 'unreachable';
  return s.link === 'up' ? 'connected' : 'connecting';
}

export const takesTouchpad = s => !['retrying', 'stopped', 'unreachable', 'expired'].includes(phaseOf(s));

// What waits, as the user counts it: a text cut into pieces is one text.
export function summaryOf(items) {
  let texts = 0, keys = 0, buttonUps = 0, touchpad = 0;
  const groups = new Set();
  for (const item of items) {
    if (item.kind === 'key') keys++;
    else if (item.kind === 'pointer') {
      for (const event of item.events) { if (isButtonUp(event)) buttonUps++; else touchpad++; }
    } else if (!item.group) texts++;
    else if (!groups.has(item.group)) { groups.add(item.group); texts++; }
  }
  return { texts, keys, buttonUps, touchpad };
}

function newItem(s, fields) {
  s.nextId++;
  return { id: s.idBase + '.' + s.nextId.toString(36), sent: false, firstSentAt: null, budgetFrom: null, tries: 0, ...fields };
}

const onlyButtonUps = items => items.every(item => item.kind === 'pointer' && item.events.every(isButtonUp));
const waitLimitOf = item =>
  item.kind === 'pointer' && item.events.some(event => !isButtonUp(event)) ? POINTER_WAIT_MS : ANSWER_WAIT_MS;
// Whatever waits gets a whole budget: from its next try, or from now for the one on its way (its answer
// is then judged against it).
const freshBudgets = (s, now) => {
  s.items = s.items.map(item => item.id === s.inFlight?.id ? { ...item, budgetFrom: now }
    : item.budgetFrom === null ? item : { ...item, budgetFrom: null });
};
const forEveryone = item => item.kind !== 'pointer';

// Touchpad input that has not reached the PC is dropped, except button-ups; the one on its way stays.
function stripTouchpad(s) {
  const head = s.inFlight?.id;
  s.items = s.items.map(item => item.kind !== 'pointer' || item.id === head ? item : keepButtonUps(item)).filter(Boolean);
}

function giveBack(s, fx, items, why) {
  const back = items.filter(forEveryone).map(item => ({ ...item, mayHaveArrived: item.sent }));
  if (back.length) fx.push({ type: 'returned', items: back, why });
}

function cancelTimers(s, fx) {
  if (s.retryPending) fx.push({ type: 'cancel', name: 'retry' });
  if (s.paceWaiting) fx.push({ type: 'cancel', name: 'pace' });
  s.retryPending = s.paceWaiting = false;
}

// The token is refused for good: nothing can be sent with it any more, and everything that waited goes
// back to the page.
function expire(s, fx) {
  const { texts, keys } = summaryOf(s.items);
  s.lost = { texts, keys, touchpad: 0 };
  giveBack(s, fx, s.items, 'expired');
  cancelTimers(s, fx);
  if (s.inFlight) fx.push({ type: 'cancel', name: 'slow' });
  Object.assign(s, { items: [], inFlight: null, probe: null, aside: [], stop: null, failing: false, parked: null, slow: false, link: 'expired' });
}

// Gives up on the first item for now. With only button-ups left the user has nothing to decide: they go
// by themselves once the PC answers again.
function halt(s, reason, status) {
  stripTouchpad(s);
  s.failing = false;
  if (onlyButtonUps(s.items)) {
    s.parked = 'link';
    return;
  }
  s.stop = { reason, status, back: false };
}

function startCheck(s, fx) {
  if (s.link === 'expired' || s.inFlight || s.probe) return;
  s.probe = { seq: ++s.seq };
  fx.push({ type: 'send', seq: s.seq, route: 'probe', item: null, timeoutMs: ANSWER_WAIT_MS, keepalive: false });
}

function pump(s, e, fx) {
  if (s.link === 'expired' || s.inFlight || s.retryPending || s.paceWaiting || s.stop || s.parked) return;
  // Tried long ago: the PC may have forgotten the id, and a try now could type it a second time.
  let tooOld = 0;
  while (tooOld < s.items.length && s.items[tooOld].firstSentAt !== null && e.wall - s.items[tooOld].firstSentAt > RESEND_WITHIN_MS) tooOld++;
  if (tooOld) {
    giveBack(s, fx, s.items.slice(0, tooOld), 'old');
    s.items = s.items.slice(tooOld);
  }
  const head = s.items[0];
  if (!head) return;
  if (head.kind === 'pointer') {
    const wait = s.nextPointerAt - e.now;
    if (wait > 0) {
      s.paceWaiting = true;
      fx.push({ type: 'timer', name: 'pace', ms: wait });
      return;
    }
    s.nextPointerAt = e.now + POINTER_GAP_MS;
  }
  const item = {
    ...head, sent: true, tries: head.tries + 1,
    firstSentAt: head.firstSentAt ?? e.wall, budgetFrom: head.budgetFrom ?? e.now,
  };
  s.items = [item, ...s.items.slice(1)];
  const left = item.budgetFrom + waitLimitOf(item) - e.now;
  const timeoutMs = Math.max(250, item.kind === 'pointer' ? Math.min(POINTER_TRY_MS, left) : left);
  s.inFlight = { seq: ++s.seq, id: item.id };
  s.slow = false;
  fx.push({ type: 'send', seq: s.seq, route: item.kind, item, timeoutMs, keepalive: false });
  fx.push({ type: 'timer', name: 'slow', ms: SLOW_AFTER_MS, seq: s.seq });
}

function onAnswer(s, e, fx) {
  const { seq, outcome } = e;
  const { kind } = outcome;
  if (s.link === 'expired') return;
  if (kind === 'expired') { expire(s, fx); return; }
  const took = kind === 'delivered' || kind === 'repeat';
  const newest = seq > s.decided;
  if (newest) {
    s.decided = seq;
    s.link = kind === 'noAnswer' ? 'down' : 'up';
  }

  if (s.probe?.seq === seq) {
    s.probe = null;
    if (!newest) return;  // a request that started later has answered already
    if (s.stop) s.stop = { ...s.stop, back: kind !== 'noAnswer' };  // "Send now": the user still decides
    if (kind !== 'noAnswer' && s.parked === 'link') {
      s.parked = null;
      freshBudgets(s, e.now);
    }
    return;
  }

  const aside = s.aside.find(each => each.seq === seq);
  if (aside) {
    s.aside = s.aside.filter(each => each !== aside);
    if (took && s.inFlight?.id !== aside.id) s.items = s.items.filter(item => item.id !== aside.id);
    return;
  }

  if (s.inFlight?.seq !== seq) return;  // a try given up on already
  const at = s.items.findIndex(each => each.id === s.inFlight.id);
  const item = s.items[at];
  s.inFlight = null;
  s.slow = false;
  fx.push({ type: 'cancel', name: 'slow' });
  if (at < 0) return;

  if (took) {
    s.items = s.items.filter((_, i) => i !== at);
    s.failing = false;
    if (s.parked === 'link') { s.parked = null; freshBudgets(s, e.now); }
    if (item.kind !== 'pointer') {
      s.delivered++;
      fx.push({ type: 'delivered', item });
    }
    return;
  }
  if (kind === 'refused') {  // any other try would be refused the same
    s.failing = false;
    if (item.kind === 'pointer') s.items = s.items.filter((_, i) => i !== at);  // nothing to ask the user
    else halt(s, 'refused', outcome.status);
    return;
  }

  // No answer, or a fault on the PC's side: worth another try.
  const reason = kind === 'noAnswer' ? (outcome.timedOut ? 'not-answering' : 'unreachable') : 'refused';
  stripTouchpad(s);
  const kept = item.kind !== 'pointer' ? item : keepButtonUps(item);
  s.items = s.items.map(each => each.id === item.id ? kept : each).filter(Boolean);
  if (!s.items.length) {
    s.failing = false;
    return;
  }
  const pause = !kept ? RETRY_PAUSES_MS[0] : RETRY_PAUSES_MS[Math.min(item.tries - 1, RETRY_PAUSES_MS.length - 1)];
  if (kept && e.now + pause >= item.budgetFrom + waitLimitOf(kept)) {
    if (s.hidden) {  // time away from the page does not count: the budget starts again on return
      s.failing = true;
      s.parked = 'shown';
      return;
    }
    halt(s, reason, outcome.status);
    return;
  }
  s.failing = true;
  s.retryPending = true;
  fx.push({ type: 'timer', name: 'retry', ms: pause });
}

// Button-ups still waiting leave now, with keepalive so that they survive the page, each with its item's
// id (the queue may send them again later: the PC acts once). Not past a button-down that has not been
// answered: the PC would let go before it pressed, and then hold the button.
function sendOwed(s, fx) {
  for (let i = 0; i < s.items.length; i++) {
    const item = s.items[i];
    const onItsWay = item.id === s.inFlight?.id;
    if (item.kind === 'pointer' && !onItsWay && item.events.some(isButtonUp) && !s.aside.some(each => each.id === item.id)) {
      const sent = { ...item, sent: true };
      s.items = s.items.map((each, j) => j === i ? sent : each);
      s.aside = [...s.aside, { seq: ++s.seq, id: item.id }];
      fx.push({ type: 'send', seq: s.seq, route: 'pointer', item: sent, timeoutMs: ANSWER_WAIT_MS, keepalive: true });
    }
    if (item.kind === 'pointer' && item.events.some(isButtonDown)) break;
  }
}

const handlers = {
  text(s, e) {
    if (s.link === 'expired') return;
    // The pieces of one text belong together, also when no history entry names them.
    const group = e.group ?? (e.pieces.length > 1 ? s.idBase + '.' + (s.nextId + 1).toString(36) : null);
    e.pieces.forEach((text, i) => s.items.push(newItem(s, {
      kind: 'text', text, group, part: i + 1, parts: e.pieces.length, live: !!e.live,
      ...(e.private ? { private: true } : {}),
    })));
  },
  key(s, e) {
    if (s.link === 'expired') return;
    for (let left = e.repeat ?? 1; left > 0; left -= REPEAT_LIMIT) {
      s.items.push(newItem(s, { kind: 'key', vk: e.vk, mods: e.mods || '', repeat: Math.min(left, REPEAT_LIMIT) }));
    }
  },
  pointer(s, e, fx) {
    if (s.link === 'expired') return;
    const taken = takesTouchpad(s);
    const kept = taken ? e.events : e.events.filter(isButtonUp);
    for (const event of kept) s.items = addPointerEvent(s.items, event, () => newItem(s, {}));
    // The user wants to go on: ask whether the PC is back.
    if (kept.length < e.events.length && phaseOf(s) === 'unreachable') startCheck(s, fx);
  },
  answer: onAnswer,
  timer(s, e) {
    if (e.name === 'retry') s.retryPending = false;
    else if (e.name === 'pace') s.paceWaiting = false;
    else if (e.name === 'slow' && s.inFlight?.seq === e.seq) s.slow = true;
  },
  // Whatever waits gets a whole answer budget again.
  resume(s, e, fx) {
    if (s.link === 'expired') return;
    cancelTimers(s, fx);
    Object.assign(s, { stop: null, failing: false, parked: null });
    freshBudgets(s, e.now);
    if (!s.items.length) startCheck(s, fx);
  },
  // Texts and keys that wait go back to the page, except the one on its way; button-ups stay and go
  // once the PC answers.
  discard(s, e, fx) {
    if (s.link === 'expired') return;
    const head = s.inFlight?.id;
    giveBack(s, fx, s.items.filter(item => item.id !== head), 'discarded');
    s.items = s.items.filter(item => item.id === head || item.kind === 'pointer');
    stripTouchpad(s);
    cancelTimers(s, fx);
    s.stop = null;
    s.failing = false;
    s.parked = s.link === 'down' && s.items.length ? 'link' : null;
    if (s.link === 'down') startCheck(s, fx);
  },
  check(s, e, fx) {
    startCheck(s, fx);
  },
  offline(s) {
    if (!s.inFlight && !s.items.length && s.link !== 'expired') {
      s.link = 'down';
      s.decided = s.seq;  // nothing that is on its way now can say otherwise
    }
  },
  hidden(s, e, fx) {
    s.hidden = true;
    sendOwed(s, fx);
  },
  shown(s, e, fx) {
    s.hidden = false;
    freshBudgets(s, e.now);
    if (s.parked === 'shown') s.parked = null;
    startCheck(s, fx);
  },
  // Items kept over a reload, with their ids: tried again with a whole budget, unless tried too long ago.
  restore(s, e) {
    if (s.link === 'expired') return;
    s.items = [...e.items.map(item => ({ ...item, budgetFrom: null, tries: 0 })), ...s.items];
  },
};

export function step(state, event) {
  const s = { ...state, items: state.items.slice() };
  const fx = [];
  handlers[event.type](s, event, fx);
  pump(s, event, fx);
  return { state: s, effects: fx };
}
