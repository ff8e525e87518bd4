// The send queue on a fake clock and transport: order, exactly-once ids, retries, merging and pacing of
// touchpad input, and what a broken link does with touchpad input.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  ANSWER_WAIT_MS, POINTER_GAP_MS, POINTER_TRY_MS, RESEND_WITHIN_MS, RETRY_PAUSES_MS, SLOW_AFTER_MS, SendQueue,
} from '../../../webroot/js/send-queue.js';
import { describeWaiting } from '../../../webroot/js/words.js';
import { FakeClock, FakeTransport, settle } from './fakes.mjs';

function setUp() {
  const clock = new FakeClock();
  const transport = new FakeTransport(clock);
  const queue = new SendQueue({ wire: transport, clock, idBase: 'p' });
  const states = [];
  const delivered = [];
  const dropped = [];
  queue.subscribe((s, news) => {
    if (states[states.length - 1] !== s.state) states.push(s.state);
    for (const each of news) {
      if (each.type === 'delivered') delivered.push(each.item);
      if (each.type === 'returned') dropped.push(...each.items);
    }
  });
  return { clock, transport, queue, states, delivered, dropped };
}

// What a request asks of the PC, in short: "text:hi", "key:13", "key:90+ctrl", "pointer:move:3,4 button:left,click".
function what(request) {
  const p = request.params;
  if (request.path === '/input') return 'text:' + p.get('text');
  if (request.path === '/key') {
    return 'key:' + p.get('vk') + (p.has('mods') ? '+' + p.get('mods') : '') + (p.has('repeat') ? '×' + p.get('repeat') : '');
  }
  return 'pointer:' + (p.has('mods') ? '[' + p.get('mods') + '] ' : '') + p.getAll('ev').join(' ');
}
const answered = transport => transport.inputs.filter(r => r.status === 200).map(what);

const move = (dx, dy) => ({ type: 'move', dx, dy });
const button = (name, action, mods) => ({ type: 'button', button: name, action, ...(mods ? { mods } : {}) });
const wheel = (notches, mods) => ({ type: 'wheel', notches, ...(mods ? { mods } : {}) });

describe('send queue', () => {
  test('one request at a time, in the order made, each with an id of its own', async () => {
    const { clock, transport, queue, delivered } = setUp();
    queue.addText(['alpha']);
    queue.addKey(13);
    queue.addPointer([button('left', 'click')]);
    queue.addKey(90, { mods: 'ctrl' });
    await settle();
    assert.equal(transport.open.length, 1, 'the second waits for the first answer');
    for (let i = 0; i < 4; i++) {
      await transport.answer(200);
      await clock.advance(POINTER_GAP_MS);
    }
    assert.deepEqual(answered(transport), ['text:alpha', 'key:13', 'pointer:button:left,click', 'key:90+ctrl']);
    assert.deepEqual(transport.inputs.map(r => r.params.get('id')), ['p.1', 'p.2', 'p.3', 'p.4']);
    assert.deepEqual(delivered.map(i => i.kind), ['text', 'key', 'key']);
    assert.equal(queue.state, 'connected');
  });

  test('an answer that is lost is asked for again with the same id and body, after a pause', async () => {
    const { clock, transport, queue, states } = setUp();
    queue.addText(['typed once']);
    await settle();
    await transport.answer(0);
    assert.equal(queue.state, 'retrying');
    await clock.advance(RETRY_PAUSES_MS[0] - 1);
    assert.equal(transport.inputs.length, 1, 'not before the pause');
    await clock.advance(1);
    await transport.answer(200);
    const [first, second] = transport.inputs;
    assert.equal(second.body, first.body);
    assert.equal(queue.state, 'connected');
    assert.deepEqual(states, ['connecting', 'sending', 'retrying', 'connected']);
  });

  const stops = [
    ['no answer at all within the wait: "not answering"', null, 'not-answering'],
    ['no network: "unreachable"', 0, 'unreachable'],
    ['a server fault every time: "refused" with its status', 500, 'refused'],
  ];
  for (const [name, status, reason] of stops) {
    test('a text that cannot be delivered stops the queue; ' + name, async () => {
      const { clock, transport, queue } = setUp();
      transport.auto = () => status;
      queue.addText(['kept']);
      queue.addKey(13);
      await clock.advance(ANSWER_WAIT_MS + 2000);
      assert.equal(queue.state, 'stopped');
      assert.equal(queue.stop.reason, reason);
      if (status === 500) assert.equal(queue.stop.status, 500);
      assert.ok(transport.inputs.every(r => r.params.get('id') === 'p.1'), 'only the first item was tried');
      assert.equal(describeWaiting(queue.snapshot().waiting), '1 text and 1 key');
      // Nothing more goes by itself.
      const tries = transport.inputs.length;
      await clock.advance(60_000);
      assert.equal(transport.inputs.length, tries);
      // "Send again": the same ids, in order.
      transport.auto = () => 200;
      queue.resume();
      await clock.advance(100);
      assert.deepEqual(answered(transport), ['text:kept', 'key:13']);
      assert.deepEqual(transport.inputs.slice(tries).map(r => r.params.get('id')), ['p.1', 'p.2']);
    });
  }

  test('a refusal other than the token stops at once; a refused token expires the link for good', async () => {
    const { transport, queue, dropped } = setUp();
    queue.addKey(13);
    await settle();
    await transport.answer(400);
    assert.equal(queue.state, 'stopped');
    assert.deepEqual(queue.stop, { reason: 'refused', status: 400, back: false });
    queue.addText(['more']);
    queue.resume();
    await settle();
    await transport.answer(403);
    assert.equal(queue.state, 'expired');
    assert.equal(queue.lost, '1 text and 1 key');
    assert.deepEqual(dropped.map(i => i.kind).sort(), ['key', 'text']);
    queue.addText(['after']);
    queue.addKey(9);
    queue.addPointer([button('left', 'click')]);
    await settle();
    assert.equal(transport.open.length, 0, 'nothing more is sent');
  });

  test('the status says "waiting" once a request is older than the slow mark, touchpad requests too', async () => {
    const { clock, transport, queue } = setUp();
    queue.addPointer([move(5, 5)]);
    await settle();
    assert.equal(queue.state, 'connecting');
    await transport.answer(200);
    queue.addPointer([move(5, 5)]);
    await clock.advance(POINTER_GAP_MS);
    await clock.advance(SLOW_AFTER_MS - 1);
    assert.equal(queue.state, 'connected', 'touchpad requests in flight keep the status calm');
    await clock.advance(1);
    assert.equal(queue.state, 'waiting');
    await transport.answer(200);
    assert.equal(queue.state, 'connected');
    queue.addKey(13);
    await clock.advance(SLOW_AFTER_MS);
    assert.equal(queue.state, 'waiting');
  });

  test('each try of a touchpad request waits at most the touchpad try time', async () => {
    const { clock, transport, queue } = setUp();
    queue.addPointer([button('left', 'down')]);
    queue.addPointer([move(3, 0)]);
    queue.addPointer([button('left', 'up')]);
    await settle();
    await clock.advance(POINTER_TRY_MS - 1);
    assert.equal(transport.open.length, 1, 'still waiting');
    await clock.advance(1);
    assert.equal(transport.inputs[0].status, 0, 'given up after the try time');
  });

  test('on a slow link moves merge into the next request; clicks and wheel turns all arrive, in order', async () => {
    const { clock, transport, queue } = setUp();
    queue.addPointer([move(1, 0)]);
    await settle();
    // While the first request waits for its answer:
    for (let i = 0; i < 10; i++) queue.addPointer([move(3, 1)]);
    queue.addPointer([button('left', 'click')]);
    queue.addPointer([wheel(-1)]);
    queue.addPointer([wheel(-2)]);
    for (let i = 0; i < 5; i++) queue.addPointer([move(0, 2)]);
    queue.addPointer([button('left', 'click')]);
    await clock.advance(100);
    await transport.answer(200);
    await clock.advance(100);
    await transport.answer(200);
    assert.deepEqual(answered(transport), ['pointer:move:1,0',
      'pointer:move:30,10 button:left,click wheel:-3 move:0,10 button:left,click']);
  });

  test('touchpad requests leave at most one each pacing gap, however fast the finger and the answers', async () => {
    const { clock, transport, queue } = setUp();
    transport.auto = () => 200;
    for (let t = 0; t < 200; t += 2) {
      queue.addPointer([move(1, 1)]);
      await clock.advance(2);
    }
    await clock.advance(100);
    const starts = transport.inputs.map(r => r.at);
    assert.ok(starts.length >= 8, 'requests: ' + starts.length);
    for (let i = 1; i < starts.length; i++) assert.ok(starts[i] - starts[i - 1] >= POINTER_GAP_MS, 'starts ' + starts);
    const moved = transport.inputs.flatMap(r => r.params.getAll('ev')).map(e => Number(e.split(':')[1].split(',')[0]));
    assert.equal(moved.reduce((a, b) => a + b), 100, 'nothing lost');
  });

  test('after an outage "Send again" delivers the texts and button-ups that waited, no move, click or scroll', async () => {
    const { clock, transport, queue } = setUp();
    transport.auto = () => 200;
    queue.addPointer([move(2, 2)]);
    await clock.advance(100);
    transport.auto = () => 0;  // the link breaks
    // A swipe and a tap, to "wake it up"; a text; a drag's end; another swipe and a double click.
    for (let i = 0; i < 10; i++) { queue.addPointer([move(20, 10)]); await clock.advance(16); }
    queue.addPointer([button('left', 'click')]);
    await clock.advance(500);
    queue.addText(['kept']);
    queue.addPointer([button('left', 'up')]);
    for (let i = 0; i < 10; i++) { queue.addPointer([move(-20, 10)]); await clock.advance(16); }
    queue.addPointer([button('left', 'click')]);
    queue.addPointer([button('left', 'click')]);
    queue.addPointer([wheel(3)]);
    await clock.advance(ANSWER_WAIT_MS + 2000);
    assert.equal(queue.state, 'stopped');
    assert.equal(describeWaiting(queue.snapshot().waiting), '1 text');
    transport.auto = () => 200;
    queue.resume();
    await clock.advance(1000);
    assert.deepEqual(answered(transport), ['pointer:move:2,2', 'text:kept', 'pointer:button:left,up']);
  });

  test('a touchpad request whose try failed is not sent again, except its button-ups (same id)', async () => {
    const { clock, transport, queue } = setUp();
    queue.addKey(13);
    await settle();
    queue.addPointer([move(5, 0)]);
    queue.addPointer([button('left', 'click')]);
    queue.addPointer([button('right', 'up')]);
    await transport.answer(200);
    await clock.advance(POINTER_TRY_MS);  // no answer
    assert.equal(queue.state, 'retrying');
    transport.auto = () => 200;
    await clock.advance(RETRY_PAUSES_MS[0]);
    const [, first, second] = transport.inputs;
    assert.equal(what(first), 'pointer:move:5,0 button:left,click button:right,up');
    assert.equal(what(second), 'pointer:button:right,up');
    assert.equal(second.params.get('id'), first.params.get('id'));
    assert.equal(queue.state, 'connected');
  });

  test('while the queue retries or stopped, touchpad input is dropped except button-ups', async () => {
    const { clock, transport, queue } = setUp();
    queue.addText(['x']);
    await settle();
    await transport.answer(0);
    assert.equal(queue.state, 'retrying');
    assert.equal(queue.addPointer([move(5, 5)]), false);
    assert.equal(queue.addPointer([button('left', 'click')]), false);
    assert.equal(queue.addPointer([wheel(1)]), false);
    assert.equal(queue.addPointer([button('left', 'down')]), false);
    assert.equal(queue.addPointer([button('left', 'up')]), true);
    assert.deepEqual(queue.snapshot().waiting, { texts: 1, keys: 0, buttonUps: 1, touchpad: 0 });
  });

  test('"Discard" throws away texts and keys but never a button-up, which goes once the PC answers', async () => {
    const { clock, transport, queue, dropped } = setUp();
    transport.auto = () => 0;
    queue.addText(['gone']);
    queue.addPointer([button('left', 'up')]);
    queue.addKey(13);
    await clock.advance(ANSWER_WAIT_MS + 2000);
    assert.equal(queue.state, 'stopped');
    queue.discard();
    assert.deepEqual(dropped.map(i => i.kind), ['text', 'key']);
    assert.deepEqual(queue.snapshot().waiting, { texts: 0, keys: 0, buttonUps: 1, touchpad: 0 });
    await clock.advance(ANSWER_WAIT_MS + 2000);
    assert.equal(queue.state, 'unreachable', 'a button-up alone asks the user nothing');
    // The PC is back: the next probe finds it, and the button-up goes by itself.
    transport.auto = () => 200;
    await queue.probe();
    await clock.advance(100);
    assert.deepEqual(answered(transport), ['pointer:button:left,up']);
    assert.equal(queue.state, 'connected');
  });

  test('a button-up owed when the page goes away leaves at once with keepalive and its id', async () => {
    const { clock, transport, queue } = setUp();
    queue.addPointer([move(4, 0)]);
    await settle();  // on its way, no answer yet
    queue.addPointer([move(4, 0)]);
    queue.addPointer([button('left', 'up')]);
    queue.sendOwedNow();
    await settle();
    const owed = transport.inputs[1];
    assert.equal(what(owed), 'pointer:move:4,0 button:left,up');
    assert.equal(owed.options.keepalive, true);
    await transport.answer(200, owed);
    await transport.answer(200, transport.inputs[0]);
    await clock.advance(100);
    assert.equal(transport.inputs.length, 2, 'delivered by the keepalive request: not sent again');
  });

  test('the probe finds the PC gone, back, or the link expired', async () => {
    const { transport, queue } = setUp();
    transport.auto = () => 0;
    queue.probe();
    await settle();
    assert.equal(queue.state, 'unreachable');
    transport.auto = () => 400;
    queue.probe();
    await settle();
    assert.equal(queue.state, 'connected');
    transport.auto = () => 403;
    queue.probe();
    await settle();
    assert.equal(queue.state, 'expired');
    assert.ok(transport.requests.every(r => r.path === '/key' && r.params.get('probe') === '1' && !r.params.has('vk')));
  });

  test('a stopped queue learns that the PC is back, and sends only when told', async () => {
    const { clock, transport, queue } = setUp();
    transport.auto = () => 0;
    queue.addText(['t']);
    await clock.advance(ANSWER_WAIT_MS + 2000);
    transport.auto = () => 400;
    queue.probe();
    await settle();
    assert.equal(queue.state, 'stopped');
    assert.equal(queue.stop.back, true);
    assert.equal(transport.inputs.filter(r => r.status === 400).length, 0);
  });

  test('Backspace presses for a long selection go as few requests as the PC takes', () => {
    const { transport, queue } = setUp();
    transport.auto = () => 200;
    queue.addKey(8, { repeat: 300 });
    return settle().then(async () => {
      assert.deepEqual(answered(transport), ['key:8×300']);
      queue.addKey(8, { repeat: 2500 });
      for (let i = 0; i < 5; i++) await settle();
      assert.deepEqual(answered(transport), ['key:8×300', 'key:8×1000', 'key:8×1000', 'key:8×500']);
    });
  });

  test('modifiers go with the buttons and wheel turns they were held for; moves join any request', async () => {
    const { clock, transport, queue } = setUp();
    queue.addPointer([move(1, 1)]);
    await settle();
    queue.addPointer([move(2, 0)]);
    queue.addPointer([button('left', 'down', 'ctrl')]);
    queue.addPointer([move(5, 0)]);
    queue.addPointer([button('left', 'up', 'ctrl')]);
    queue.addPointer([wheel(-1, 'ctrl,shift')]);
    queue.addPointer([button('left', 'click')]);
    transport.auto = () => 200;
    await transport.answer(200);
    await clock.advance(200);
    assert.deepEqual(answered(transport), ['pointer:move:1,1',
      'pointer:[ctrl] move:2,0 button:left,down move:5,0 button:left,up',
      'pointer:[ctrl,shift] wheel:-1', 'pointer:button:left,click']);
  });

  test('moves and wheel turns beyond what the PC takes in one event are cut; requests hold at most 60 events', async () => {
    const { clock, transport, queue } = setUp();
    queue.addKey(13);
    queue.addPointer([move(4500, -10)]);
    queue.addPointer([wheel(45)]);
    for (let i = 0; i < 70; i++) queue.addPointer([button('left', 'click')]);
    transport.auto = () => 200;
    await transport.answer(200);
    await clock.advance(200);
    const events = transport.inputs.slice(1).map(r => r.params.getAll('ev'));
    assert.deepEqual(events.flat().slice(0, 6), ['move:2000,-10', 'move:2000,0', 'move:500,0', 'wheel:20', 'wheel:20', 'wheel:5']);
    assert.ok(events.every(e => e.length <= 60));
    assert.equal(events.flat().filter(e => e === 'button:left,click').length, 70);
  });

  // A reload is a new queue on the same session storage.
  test('what waits is kept over a reload with what is known of it: a text tried too long ago comes back, not sent again', async () => {
    const clock = new FakeClock();
    const transport = new FakeTransport(clock);
    const store = { value: null, load() { return this.value; }, save(value) { this.value = structuredClone(value); } };
    const before = new SendQueue({ wire: transport, clock, idBase: 'p', store });
    before.addPointer([move(1, 1)]);
    before.addText(['hi']);
    assert.deepEqual(store.value.map(item => [item.text, item.sent]), [['hi', false]]);
    await transport.answer(200);  // the touchpad request: now the text goes out
    assert.equal(transport.open.length, 1);
    assert.deepEqual(store.value.map(item => [item.text, item.sent, item.firstSentAt]), [['hi', true, clock.wall()]],
                     'the store knows that it went out, and when');

    clock.wallOffset = RESEND_WITHIN_MS + 1;
    const after = new SendQueue({ wire: transport, clock, idBase: 'q', store });
    const back = [];
    after.subscribe((snapshot, news) => { for (const each of news) if (each.type === 'returned') back.push(...each.items); });
    after.restoreKept();
    await settle();
    assert.equal(transport.requests.filter(r => r.params.get('id') === 'p.2').length, 1, 'not sent a second time');
    assert.deepEqual(back.map(item => [item.text, item.mayHaveArrived]), [['hi', true]]);
    assert.deepEqual(store.value, [], 'nothing is kept once it is back in the box');
  });

  test('a private text says so to the PC and is kept nowhere, also while it waits; it comes back marked private', async () => {
    const clock = new FakeClock();
    const transport = new FakeTransport(clock);
    const store = { value: null, load() { return this.value; }, save(value) { this.value = structuredClone(value); } };
    const queue = new SendQueue({ wire: transport, clock, idBase: 'p', store });
    const back = [];
    queue.subscribe((snapshot, news) => { for (const each of news) if (each.type === 'returned') back.push(...each.items); });
    queue.addText(['hunter2'], null, { private: true });
    queue.addText(['plain']);
    assert.deepEqual(store.value.map(item => item.text), ['plain'], 'only the plain text is kept for a reload');
    assert.equal(transport.requests[0].body, 'text=hunter2&private=1&id=p.1');
    await transport.answer(403);  // the link expired: both come back, the private one still marked
    assert.deepEqual(back.map(item => [item.text, !!item.private]), [['hunter2', true], ['plain', false]]);
    assert.ok(!JSON.stringify(store.value ?? []).includes('hunter2'));
  });

  test('what a listener adds while a change is told goes in the order it was added', async () => {
    const { clock, transport, queue } = setUp();
    queue.subscribe((snapshot, news) => {
      if (news.some(each => each.type === 'delivered' && each.item.vk === 1)) { queue.addKey(2); queue.addKey(3); }
    });
    transport.auto = () => 200;
    queue.addKey(1);
    await clock.advance(100);
    assert.deepEqual(answered(transport), ['key:1', 'key:2', 'key:3']);
  });
});
