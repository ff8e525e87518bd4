// The wire: what a request's fields become on the way to the PC, and what each answer means.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createWire, encodeFields, fieldsOf, outcomeOf } from '../../../webroot/js/wire.js';

describe('wire', () => {
  test('each answer is one of the fixed outcomes', () => {
    const table = [
      ['text', 200, 'delivered'], ['key', 204, 'delivered'], ['pointer', 200, 'delivered'],
      ['probe', 400, 'delivered'],  // a PC that is there refuses the empty key and takes the link
      ['text', 403, 'expired'], ['probe', 403, 'expired'],
      ['text', 400, 'refused'], ['key', 413, 'refused'],
      ['text', 500, 'retry'], ['pointer', 503, 'retry'],
      ['text', 0, 'noAnswer'], ['probe', 0, 'noAnswer'],
    ];
    for (const [route, status, kind] of table) assert.equal(outcomeOf(route, status).kind, kind, route + ' ' + status);
  });

  test('fields in order, the id last; repeated names for a touchpad batch; a probe carries no key code', () => {
    assert.deepEqual(fieldsOf({ kind: 'text', text: 'a&b', id: 'x.1' }), [['text', 'a&b'], ['id', 'x.1']]);
    assert.deepEqual(fieldsOf({ kind: 'key', vk: 8, mods: 'ctrl', repeat: 3, id: 'x.2' }),
                     [['vk', '8'], ['mods', 'ctrl'], ['repeat', '3'], ['id', 'x.2']]);
    assert.equal(encodeFields(fieldsOf({ kind: 'pointer', mods: '', id: 'x.3',
      events: [{ type: 'move', dx: 1, dy: -2 }, { type: 'button', button: 'left', action: 'click' }] })),
      'ev=move%3A1%2C-2&ev=button%3Aleft%2Cclick&id=x.3');
    assert.deepEqual(fieldsOf({ kind: 'probe' }), [['probe', '1']]);
  });

  test('a POST with the token, no cookie and no referrer; a network failure or an abort is no answer', async () => {
    const calls = [];
    const wire = createWire({ token: 'T0', fetch: async (url, init) => {
      calls.push({ url, init });
      if (init.body.includes('fail')) throw new TypeError('network');
      return { status: 200, arrayBuffer: async () => new ArrayBuffer(0) };
    } });
    assert.deepEqual(await wire.send('text', [['text', 'hi'], ['id', 'a.1']], { keepalive: true }), { kind: 'delivered', status: 200 });
    assert.equal(calls[0].url, '/input?token=T0');
    assert.equal(calls[0].init.method, 'POST');
    assert.equal(calls[0].init.credentials, 'omit');
    assert.equal(calls[0].init.referrerPolicy, 'no-referrer');
    assert.equal(calls[0].init.keepalive, true);
    assert.equal(calls[0].init.body, 'text=hi&id=a.1');
    assert.deepEqual(await wire.send('text', [['text', 'fail']]), { kind: 'noAnswer', status: 0 });
  });
});
