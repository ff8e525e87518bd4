// The delivery machine as a table: each row brings the machine into a state by a list of events, then
// gives it one more and checks the state it is in and what it asks for. The machine is pure, so a row
// is only data; time passes in the events themselves (`at`: ms since the start, on both clocks).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  ANSWER_WAIT_MS, POINTER_GAP_MS, POINTER_TRY_MS, RESEND_WITHIN_MS, RETRY_PAUSES_MS, initialState, phaseOf, step,
  summaryOf,
} from '../../../webroot/js/delivery.js';

const WALL0 = 1.78e12;

// Runs events from the start; returns the state and every effect, each marked with the event it came of.
// Every state is frozen before the next event: a step that changed the state it was given, rather than
// making a new one, throws.
const frozen = value => {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    Object.values(value).forEach(frozen);
  }
  return value;
};

function run(events) {
  let state = initialState('p');
  let at = 0;
  const effects = [];
  for (const [i, event] of events.entries()) {
    at = event.at ?? at;
    const result = step(frozen(state), frozen({ ...event, now: at, wall: WALL0 + at + (event.wallAhead ?? 0) }));
    state = result.state;
    effects.push(...result.effects.map(effect => ({ ...effect, after: i })));
  }
  return { state, effects, last: effects.filter(effect => effect.after === events.length - 1) };
}

// The seq of the n-th request sent (1-based), to answer it. Requests are numbered in the order they start.
const sends = effects => effects.filter(effect => effect.type === 'send');
const seqOf = (events, n, route = null) => sends(run(events).effects).filter(e => !route || e.route === route)[n - 1].seq;

const ok = { kind: 'delivered', status: 200 };
const none = { kind: 'noAnswer', status: 0 };
const late = { kind: 'noAnswer', status: 0, timedOut: true };
const expired = { kind: 'expired', status: 403 };
const refused = { kind: 'refused', status: 400 };
const fault = { kind: 'retry', status: 500 };

const text = (t, more = {}) => ({ type: 'text', pieces: [t], ...more });
const key = vk => ({ type: 'key', vk });
const pointer = (...events) => ({ type: 'pointer', events });
const down = { type: 'button', button: 'left', action: 'down' };
const up = { type: 'button', button: 'left', action: 'up' };
const click = { type: 'button', button: 'left', action: 'click' };
const move = { type: 'move', dx: 3, dy: 4 };

// Builds a list of events, answering the n-th request by its place (answers need seqs that depend on the
// events before them).
function events(...list) {
  const out = [];
  for (const item of list) {
    if (item.answer) {
      const { effects } = run(out);
      const pending = sends(effects).filter(e => e.route === (item.route ?? e.route));
      const target = item.nth ? pending[item.nth - 1] : pending[pending.length - 1];
      out.push({ type: 'answer', seq: target.seq, outcome: item.answer, at: item.at });
    } else {
      out.push(item);
    }
  }
  return out;
}
const answer = (outcome, more = {}) => ({ answer: outcome, ...more });

// States the rows start from.
const connected = [{ type: 'check', at: 0 }, answer(ok, { at: 10 })];
const textInFlight = [...connected, { ...text('hi'), at: 20 }];
const retrying = [...textInFlight, answer(late, { at: 20 + ANSWER_WAIT_MS })];
// A text that got no answer through its whole budget: the queue stopped and asks the user.
function stoppedOn(outcome = none) {
  const list = [...textInFlight];
  let at = 20;
  for (let i = 0; i < 20; i++) {
    at += 100;
    list.push(answer(outcome, { at }));
    const { state } = run(events(...list));
    if (state.stop) break;
    at += RETRY_PAUSES_MS[Math.min(i, RETRY_PAUSES_MS.length - 1)];
    list.push({ type: 'timer', name: 'retry', at });
  }
  return list;
}

const rows = [
  // ---- what comes in
  { name: 'connecting: a text goes at once, with an id and the whole budget',
    given: [], when: text('a'),
    phase: 'sending', sent: [{ route: 'text', id: 'p.1', timeoutMs: ANSWER_WAIT_MS }] },
  { name: 'sending: a second text waits for the first answer',
    given: textInFlight, when: text('b'), phase: 'sending', sent: [] },
  { name: 'sending: its answer delivers it and sends the next',
    given: [...textInFlight, key(13)], when: answer(ok, { nth: 2, at: 60 }),
    phase: 'sending', sent: [{ route: 'key', id: 'p.2' }], news: ['delivered'] },
  { name: 'sending: "repeat" counts as delivered (the PC had it)',
    given: textInFlight, when: answer({ kind: 'repeat', status: 200 }, { at: 60 }), phase: 'connected', news: ['delivered'] },
  { name: 'sending: no answer in time: a pause, then the same id again',
    given: textInFlight, when: answer(late, { at: 20 + ANSWER_WAIT_MS / 2 }),
    phase: 'retrying', timers: ['retry'], sent: [] },
  { name: 'retrying: the pause is over: the same item again, with what is left of its budget',
    given: [...textInFlight, answer(late, { at: 1020 })], when: { type: 'timer', name: 'retry', at: 1020 + RETRY_PAUSES_MS[0] },
    phase: 'retrying', sent: [{ route: 'text', id: 'p.1', timeoutMs: ANSWER_WAIT_MS - 1000 - RETRY_PAUSES_MS[0] }] },
  { name: 'sending: a refusal stops at once, with its status',
    given: textInFlight, when: answer(refused, { at: 60 }), phase: 'stopped', stop: { reason: 'refused', status: 400, back: false } },
  { name: 'sending: a fault on the PC is tried again',
    given: textInFlight, when: answer(fault, { at: 60 }), phase: 'retrying', timers: ['retry'] },
  { name: 'sending: an answer slower than the slow mark says "waiting"',
    given: textInFlight, when: { type: 'timer', name: 'slow', seq: 2, at: 720 }, phase: 'waiting' },
  { name: 'connected: touchpad input goes, paced',
    given: connected, when: pointer(move), phase: 'connected', sent: [{ route: 'pointer' }] },
  { name: 'connected: touchpad input right after the last waits for its gap',
    given: [...connected, { ...pointer(click), at: 100 }, answer(ok, { at: 105 })], when: { ...pointer(click), at: 106 },
    sent: [], timers: ['pace'] },

  // ---- the faults users met
  { name: 'fault: after an outage, "Send again" to a PC that answers in 400 ms gets the whole budget and delivers once',
    given: [...stoppedOn(none), { type: 'resume', at: 60000 }], when: answer(ok, { at: 60400 }),
    phase: 'connected', news: ['delivered'],
    check: ({ effects }) => {
      const resent = sends(effects).filter(e => e.after === effects.at(-1).after - 1 || e.route === 'text').at(-1);
      assert.equal(resent.timeoutMs, ANSWER_WAIT_MS, 'a whole budget after "Send again"');
    } },
  { name: 'fault: "Send again" after 30 s in another app: the whole budget, not 250 ms',
    given: [...stoppedOn(none), { type: 'hidden', at: 20000 }, { type: 'shown', at: 50000 }, answer(ok, { route: 'probe', at: 50010 })],
    when: { type: 'resume', at: 50020 },
    sent: [{ route: 'text', id: 'p.1', timeoutMs: ANSWER_WAIT_MS }] },
  { name: 'fault: the budget runs out while the page is hidden: no stop; back on the page it goes again with a whole budget',
    given: [...textInFlight, { type: 'hidden', at: 100 }, answer(late, { at: 20 + ANSWER_WAIT_MS })],
    when: { type: 'shown', at: 40000 },
    phase: 'retrying', sent: [{ route: 'probe' }, { route: 'text', id: 'p.1', timeoutMs: ANSWER_WAIT_MS }] },
  { name: 'fault: back on the page while a text is on its way: if that try fails, it is tried again, not given up on',
    given: [...textInFlight, { type: 'hidden', at: 100 }, { type: 'shown', at: 3000 }],
    when: answer(late, { route: 'text', at: 20 + ANSWER_WAIT_MS }),
    phase: 'retrying', timers: ['retry'] },
  { name: 'fault: a 403 (the PC restarted) gives the text back, not lost',
    given: textInFlight, when: answer(expired, { at: 60 }),
    phase: 'expired', news: ['returned'], returned: [{ text: 'hi', mayHaveArrived: true, why: 'expired' }] },
  { name: 'fault: "Discard" gives the texts back to the box',
    given: [...stoppedOn(none), key(9)], when: { type: 'discard', at: 30000 },
    news: ['returned'], returned: [{ text: 'hi', mayHaveArrived: true, why: 'discarded' }, { vk: 9, mayHaveArrived: false, why: 'discarded' }] },
  { name: 'fault: a check that hung does not turn "Connected" into "unreachable" after a later delivery',
    given: [{ type: 'check', at: 0 }, { ...text('t'), at: 5 }, answer(ok, { route: 'text', at: 50 })],
    when: answer(late, { route: 'probe', at: ANSWER_WAIT_MS }),
    phase: 'connected' },
  { name: 'fault: a check that hung does not say "the PC is back" over a newer failure',
    given: [...stoppedOn(none), { ...pointer(up), at: 30000 }, { type: 'check', at: 30010 }, { type: 'hidden', at: 30020 },
            answer(none, { route: 'pointer', at: 30030 })],
    when: answer(ok, { route: 'probe', at: 38000 }),
    phase: 'stopped', stop: { reason: 'unreachable', status: 0, back: false } },
  { name: 'a button-up sent ahead that got no answer stays for the queue to send',
    given: [...connected, { ...pointer(down), at: 100 }, { ...pointer(up), at: 101 }, answer(ok, { route: 'pointer', at: 105 }),
            { type: 'hidden', at: 106 }],
    when: answer(none, { route: 'pointer', at: 200 }),
    check: ({ state }) => assert.deepEqual(state.items.map(item => [item.id, item.events]), [['p.2', [up]]]) },
  { name: 'fault: a button-up does not leave as the page hides while its button-down waits for its answer',
    given: [...connected, { ...pointer(down), at: 100 }, { ...pointer(move), at: 101 }, { ...pointer(up), at: 102 }],
    when: { type: 'hidden', at: 103 }, sent: [] },
  { name: 'a button-up leaves with keepalive as the page hides once its button-down was answered',
    given: [...connected, { ...pointer(down), at: 100 }, { ...pointer(up), at: 101 }, answer(ok, { route: 'pointer', at: 105 })],
    when: { type: 'hidden', at: 106 }, sent: [{ route: 'pointer', keepalive: true, id: 'p.2' }] },
  { name: 'a button-up sent ahead with keepalive takes no more events under its id',
    given: [...connected, { ...pointer(down), at: 100 }, { ...pointer(up), at: 101 }, answer(ok, { route: 'pointer', at: 105 }),
            { type: 'hidden', at: 106 }],
    when: { ...pointer(click), at: 107 },
    check: ({ state }) => {
      const owed = state.items.find(item => item.id === 'p.2');
      assert.deepEqual(owed.events, [up], 'the request that left is what the item holds');
      assert.ok(state.items.some(item => item.id !== 'p.2' && item.events.some(e => e.action === 'click')), 'the click is an item of its own');
    } },
  { name: 'a check is not started while a request is on its way: its answer tells',
    given: textInFlight, when: { type: 'check', at: 30 }, sent: [] },
  { name: 'a check is not started while another one is on its way',
    given: [{ type: 'check', at: 0 }], when: { type: 'check', at: 30 }, sent: [] },

  // ---- exactly once, over time
  { name: 'a text tried more than the PC remembers ago is not sent again on its own: it comes back, "may have arrived"',
    given: stoppedOn(none), when: { type: 'resume', at: 30000, wallAhead: RESEND_WITHIN_MS },
    sent: [], returned: [{ text: 'hi', mayHaveArrived: true, why: 'old' }] },
  { name: 'items kept over a reload go again with their ids and a whole budget',
    given: connected,
    when: { type: 'restore', at: 100, items: [{ id: 'old.7', kind: 'text', text: 'kept', sent: true, firstSentAt: WALL0 + 50 }] },
    sent: [{ route: 'text', id: 'old.7', timeoutMs: ANSWER_WAIT_MS }] },
  { name: 'items kept over a reload that went out too long ago come back instead',
    given: connected,
    when: { type: 'restore', at: 100, items: [{ id: 'old.7', kind: 'text', text: 'kept', sent: true, firstSentAt: WALL0 - RESEND_WITHIN_MS }] },
    sent: [], returned: [{ text: 'kept', mayHaveArrived: true, why: 'old' }] },

  // ---- a broken link and the touchpad
  { name: 'retrying: touchpad input is dropped, button-ups kept',
    given: retrying, when: pointer(move, click, up),
    check: ({ state }) => assert.deepEqual(state.items.filter(i => i.kind === 'pointer').flatMap(i => i.events), [up]) },
  { name: 'stopped with only button-ups left: they wait for the PC, then go by themselves',
    given: [...connected, { ...pointer(up), at: 100 }, answer(none, { route: 'pointer', at: 200 }), { type: 'timer', name: 'retry', at: 500 },
            answer(none, { route: 'pointer', nth: 2, at: 600 }), { type: 'timer', name: 'retry', at: 1300 },
            answer(none, { route: 'pointer', nth: 3, at: 1400 }), { type: 'timer', name: 'retry', at: 2900 },
            answer(none, { route: 'pointer', nth: 4, at: 9000 })],
    when: { type: 'check', at: 9100 }, phase: 'unreachable', sent: [{ route: 'probe' }] },
  { name: 'a touchpad try waits at most its own time',
    given: connected, when: pointer(down), sent: [{ route: 'pointer', timeoutMs: POINTER_TRY_MS }] },

  { name: 'a text cut into pieces counts as one text, also with no history entry to name it',
    given: [...connected, { type: 'text', pieces: ['a', 'b', 'c'], at: 20 }], when: { ...text('d'), at: 21 },
    check: ({ state }) => assert.equal(summaryOf(state.items).texts, 2) },

  { name: '"Discard" while the PC cannot be reached: button-ups wait for a check to answer, not sent into the outage',
    given: [...stoppedOn(none), { ...pointer(up), at: 30000 }], when: { type: 'discard', at: 30010 },
    sent: [{ route: 'probe' }] },

  // ---- the end
  { name: 'expired: nothing more is taken',
    given: [...textInFlight, answer(expired, { at: 60 })], when: text('more'), phase: 'expired', sent: [] },
  { name: 'offline with nothing to send: unreachable, and an older check cannot undo it',
    given: [{ type: 'check', at: 0 }, { type: 'offline', at: 5 }], when: answer(ok, { route: 'probe', at: 10 }), phase: 'unreachable' },
];

describe('delivery machine', () => {
  for (const row of rows) {
    test(row.name, () => {
      const given = events(...row.given);
      const all = events(...row.given, row.when);
      const result = run(all);
      const { state, last } = result;
      if (row.phase) assert.equal(phaseOf(state), row.phase);
      if (row.stop) assert.deepEqual(state.stop, row.stop);
      if (row.sent) {
        const sent = last.filter(e => e.type === 'send');
        assert.equal(sent.length, row.sent.length, 'requests: ' + JSON.stringify(sent.map(e => [e.route, e.item?.id])));
        row.sent.forEach((expected, i) => {
          if (expected.route) assert.equal(sent[i].route, expected.route);
          if (expected.id) assert.equal(sent[i].item.id, expected.id);
          if (expected.timeoutMs) assert.equal(sent[i].timeoutMs, expected.timeoutMs);
          if (expected.keepalive) assert.equal(sent[i].keepalive, true);
        });
      }
      if (row.timers) assert.deepEqual(last.filter(e => e.type === 'timer' && e.name !== 'slow').map(e => e.name), row.timers);
      if (row.news) assert.deepEqual(last.filter(e => e.type === 'delivered' || e.type === 'returned').map(e => e.type), row.news);
      if (row.returned) {
        const back = last.filter(e => e.type === 'returned').flatMap(e => e.items.map(item => ({ ...item, why: e.why })));
        assert.deepEqual(back.map(item => {
          const out = { mayHaveArrived: item.mayHaveArrived, why: item.why };
          if (item.kind === 'text') out.text = item.text; else out.vk = item.vk;
          return out;
        }), row.returned.map(r => ({ mayHaveArrived: r.mayHaveArrived, why: r.why, ...(r.text ? { text: r.text } : { vk: r.vk }) })));
      }
      row.check?.(result, run(given));
    });
  }

  test('every request of a run has a number of its own, rising', () => {
    const { effects } = run(events(...stoppedOn(none), { type: 'resume', at: 30000 }));
    const seqs = sends(effects).map(e => e.seq);
    assert.deepEqual(seqs, [...seqs].sort((a, b) => a - b));
    assert.equal(new Set(seqs).size, seqs.length);
  });

  test('touchpad requests start at least the gap apart', () => {
    const list = [...connected];
    for (let i = 0; i < 10; i++) list.push({ ...pointer(move), at: 100 + i }, answer(ok, { route: 'pointer', at: 100 + i }));
    const times = sends(run(events(...list)).effects).filter(e => e.route === 'pointer').map(e => list[e.after].at);
    for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] >= POINTER_GAP_MS || times[i] === undefined);
  });
});
