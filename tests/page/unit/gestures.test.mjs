// The touchpad's gesture machine: finger events with their times in, the PC's pointer events out.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DOUBLE_TAP_MS, GAIN, GestureMachine } from '../../../webroot/js/gestures.js';
import { pointerEventText } from '../../../webroot/js/wire.js';

// Runs steps through a machine as the touchpad view does: before each step, a tap whose deadline has
// passed is clicked (the view's timer), and at the end the clock runs on for a second.
//   ['down', id, x, y, ms, 'strip'?]  ['move', id, x, y, ms]  ['up', id, ms]  ['cancel', id, ms]
//   ['reset', ms]  ['check', ms, (machine) => {...}]
// Returns the pointer events as the PC gets them ("move:3,4"), adjacent moves and wheel turns added up.
function run(steps, options) {
  const machine = new GestureMachine(options);
  const out = [];
  const take = events => out.push(...events.map(pointerEventText));
  let latest = 0;
  const timer = ms => {
    latest = Math.max(latest, ms);
    if (machine.deadline !== null && machine.deadline <= ms) take(machine.tick(machine.deadline));
  };
  for (const [kind, ...args] of steps) {
    switch (kind) {
      case 'down': {
        const [id, x, y, time, where] = args;
        timer(time);
        take(machine.down({ id, x, y, time, inStrip: where === 'strip' }));
        break;
      }
      case 'move': {
        const [id, x, y, time] = args;
        timer(time);
        take(machine.move({ id, x, y, time }));
        break;
      }
      case 'up':
      case 'cancel': {
        const [id, time] = args;
        timer(time);
        take(machine[kind]({ id, time }));
        break;
      }
      case 'reset':
        timer(args[0]);
        take(machine.reset());
        break;
      case 'check':
        timer(args[0]);
        args[1](machine, condense(out));
        break;
      default:
        throw new Error(kind);
    }
  }
  timer(latest + 1000);
  return condense(out);
}

function condense(events) {
  const out = [];
  for (const e of events) {
    const [kind, args] = e.split(':');
    const last = out[out.length - 1];
    if (kind === 'move' && last?.startsWith('move:')) {
      const [a, b] = last.slice(5).split(',').map(Number);
      const [c, d] = args.split(',').map(Number);
      out[out.length - 1] = 'move:' + (a + c) + ',' + (b + d);
    } else if ((kind === 'wheel' || kind === 'hwheel') && last?.startsWith(kind + ':')) {
      out[out.length - 1] = kind + ':' + (Number(last.split(':')[1]) + Number(args));
    } else {
      out.push(e);
    }
  }
  return out;
}

// One finger from (x, y) by (dx, dy) per step, `steps` steps `ms` apart, starting at time t.
function stroke(id, x, y, steps, dx, dy, ms, t = 0, { where, lift = true } = {}) {
  const out = [['down', id, x, y, t, where]];
  for (let i = 1; i <= steps; i++) out.push(['move', id, x + dx * i, y + dy * i, t + ms * i]);
  if (lift) out.push(['up', id, t + ms * (steps + 1)]);
  return out;
}
const tap = (id, x, y, t, where) => [['down', id, x, y, t, where], ['up', id, t + 80]];
// Two fingers together, each from its own point by (dx, dy) per step.
function twoFingers(steps, dx, dy, ms, t = 0, lift = true) {
  const out = [['down', 1, 100, 200, t], ['down', 2, 150, 200, t]];
  for (let i = 1; i <= steps; i++) {
    out.push(['move', 1, 100 + dx * i, 200 + dy * i, t + ms * i], ['move', 2, 150 + dx * i, 200 + dy * i, t + ms * i]);
  }
  if (lift) out.push(['up', 1, t + ms * (steps + 1)], ['up', 2, t + ms * (steps + 1)]);
  return out;
}

const slow = 'move:' + 120 * GAIN + ',' + 60 * GAIN;

describe('touchpad gestures', () => {
  const cases = [
    ['a tap is a left click', tap(1, 50, 50, 0), ['button:left,click']],
    ['a touch held longer than a tap clicks nothing', [['down', 1, 50, 50, 0], ['up', 1, 300]], []],
    ['a touch that moves further than the slop moves, and does not click',
      stroke(1, 50, 50, 4, 3, 0, 40), ['move:' + 12 * GAIN + ',0']],
    ['a touch that stays within the slop is still a tap', [['down', 1, 50, 50, 0], ['move', 1, 56, 55, 40], ['up', 1, 90]],
      ['button:left,click']],
    ['a slow drag moves by its path times the gain', stroke(1, 40, 60, 30, 4, 2, 50), [slow]],
    ['a double tap is a double click', [...tap(1, 50, 50, 0), ...tap(1, 52, 50, 150)],
      ['button:left,click', 'button:left,click']],
    ['two taps further apart than the double-tap time are two single clicks',
      [...tap(1, 50, 50, 0), ...tap(1, 50, 50, 80 + DOUBLE_TAP_MS + 50)], ['button:left,click', 'button:left,click']],
    ['double-tap and drag holds the left button for the drag and clicks nothing',
      [...tap(1, 60, 60, 0), ...stroke(1, 60, 60, 10, 5, 0, 50, 150)],
      ['button:left,down', 'move:' + 50 * GAIN + ',0', 'button:left,up']],
    ['a second touch held long after a tap leaves the first click alone',
      [...tap(1, 50, 50, 0), ['down', 1, 50, 50, 150], ['up', 1, 700]], ['button:left,click']],
    ['two fingers that lift at once right-click', [['down', 1, 100, 200, 0], ['down', 2, 150, 200, 10], ['up', 1, 90], ['up', 2, 95]],
      ['button:right,click']],
    ['two fingers held too long click nothing', [['down', 1, 100, 200, 0], ['down', 2, 150, 200, 10], ['up', 1, 600], ['up', 2, 600]], []],
    ['two fingers that move up scroll down, 24 CSS pixels a notch', twoFingers(12, 0, -10, 16), ['wheel:-5']],
    ['two fingers that move sideways scroll sideways, the content following them', twoFingers(6, -12, 0, 16), ['hwheel:3']],
    ['one finger in the edge strip scrolls', stroke(1, 330, 40, 8, 0, 12, 16, 0, { where: 'strip' }), ['wheel:4']],
    ['a tap in the edge strip clicks like anywhere else', tap(1, 330, 40, 0, 'strip'), ['button:left,click']],
    ['a tap, then a tap in the strip, is a double click', [...tap(1, 50, 50, 0), ...tap(1, 330, 40, 150, 'strip')],
      ['button:left,click', 'button:left,click']],
    ['a tap, then a scroll in the strip, clicks once and scrolls',
      [...tap(1, 50, 50, 0), ...stroke(1, 330, 40, 8, 0, 12, 16, 150, { where: 'strip' })], ['button:left,click', 'wheel:4']],
    ['a cancelled touch clicks nothing', [['down', 1, 50, 50, 0], ['cancel', 1, 60]], []],
    ['a cancelled drag lets its button go',
      [...tap(1, 60, 60, 0), ...stroke(1, 60, 60, 4, 5, 0, 50, 150, { lift: false }), ['cancel', 1, 500]],
      ['button:left,down', 'move:' + 20 * GAIN + ',0', 'button:left,up']],
    ['a second finger during a drag neither moves the pointer nor ends the drag', [
      ...tap(1, 60, 60, 0), ...stroke(1, 60, 60, 4, 5, 0, 50, 150, { lift: false }),
      ['down', 2, 200, 60, 420], ['move', 2, 200, 160, 460], ['move', 1, 90, 60, 470], ['up', 2, 500],
      ['move', 1, 100, 60, 520], ['up', 1, 560]],
      ['button:left,down', 'move:' + 40 * GAIN + ',0', 'button:left,up']],
    ['a finger that lands during a one-finger move is ignored until it lifts', [
      ...stroke(1, 40, 60, 10, 4, 0, 50, 0, { lift: false }),
      ['down', 2, 160, 60, 550], ...Array.from({ length: 10 }, (_, i) => ['move', 2, 160, 70 + 10 * i, 600 + 50 * i]),
      ['up', 2, 1100], ...Array.from({ length: 10 }, (_, i) => ['move', 1, 84 + 4 * i, 60, 1150 + 50 * i]), ['up', 1, 1700]],
      ['move:' + 80 * GAIN + ',0']],
    ['after a two-finger scroll the finger left behind does nothing', [
      ...twoFingers(4, 0, 12, 16, 0, false), ['up', 2, 100], ['move', 1, 100, 300, 150], ['up', 1, 200]], ['wheel:2']],
    ['leaving the page during a drag lets its button go',
      [...tap(1, 60, 60, 0), ...stroke(1, 60, 60, 4, 5, 0, 50, 150, { lift: false }), ['reset', 500]],
      ['button:left,down', 'move:' + 20 * GAIN + ',0', 'button:left,up']],
    ['leaving the page forgets a tap that waited', [...tap(1, 50, 50, 0), ['reset', 100]], []],
  ];
  for (const [name, steps, expected] of cases) test(name, () => assert.deepEqual(run(steps), expected));

  test('the tap waits exactly the double-tap time, and not while a second finger is down', () => {
    run([...tap(1, 50, 50, 0),
      ['check', 80 + DOUBLE_TAP_MS - 1, (m, out) => assert.deepEqual(out, [])],
      ['check', 80 + DOUBLE_TAP_MS, (m, out) => assert.deepEqual(out, ['button:left,click'])]]);
    run([...tap(1, 50, 50, 0), ['down', 1, 50, 50, 150],
      ['check', 2000, (m, out) => { assert.equal(m.deadline, null); assert.deepEqual(out, []); }]]);
  });

  test('a fast swipe goes much further than a slow one, up to the largest gain', () => {
    const [move] = run(stroke(1, 40, 60, 6, 20, 10, 8));
    const [x, y] = move.slice(5).split(',').map(Number);
    assert.ok(x > 4 * 120 && y > 4 * 60 && x <= 6 * 120 + 1, move);
  });

  test('pointer and scroll speed multiply the gain curve and the notches', () => {
    assert.deepEqual(run(stroke(1, 40, 60, 30, 4, 2, 50), { pointerSpeed: 2 }), ['move:' + 240 * GAIN + ',' + 120 * GAIN]);
    assert.deepEqual(run(stroke(1, 40, 60, 30, 4, 2, 50), { pointerSpeed: 0.5 }), ['move:' + 60 * GAIN + ',' + 30 * GAIN]);
    assert.deepEqual(run(twoFingers(12, 0, -10, 16), { scrollSpeed: 2 }), ['wheel:-10']);
    assert.deepEqual(run(stroke(1, 330, 40, 8, 0, 12, 16, 0, { where: 'strip' }), { scrollSpeed: 0.5 }), ['wheel:2']);
  });

  test('the machine tells the page what the fingers do', () => {
    run([...tap(1, 60, 60, 0), ...stroke(1, 60, 60, 4, 5, 0, 50, 150, { lift: false }),
      ['check', 400, m => { assert.equal(m.dragging, true); assert.equal(m.touching, true); }],
      ['up', 1, 450], ['check', 460, m => { assert.equal(m.dragging, false); assert.equal(m.touching, false); }],
      ...stroke(2, 330, 40, 3, 0, 12, 16, 1000, { where: 'strip', lift: false }),
      ['check', 1100, m => assert.equal(m.scrollingInStrip, true)]]);
  });
});
